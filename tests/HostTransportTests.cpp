// SPDX-License-Identifier: AGPL-3.0-or-later
// What the effect makes of a host's reports, block by block: its tempo and playing state, and
// which blocks jumped.
#include "HostTransport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
/** One block as a host hands it over: its report (if any) and its length. */
struct HostBlock
{
    bool reported = true;
    // Empty stands for a report that names no position, which differs from no report at all.
    std::optional<juce::int64> time;
    bool playing = true;
    std::optional<double> bpm = 120.0;
    int numSamples = 512;
};

// The braces fill the members in order, so the tempo stays at 120 and the length at 512;
// successive calls roll on when their times differ by 512.
HostBlock at (juce::int64 time, bool playing = true) { return { true, time, playing }; }
HostBlock withoutTime() { return { true, std::nullopt }; }
// Only the first member is given; `jumpsIn` never reads the time, playing state or tempo of such a
// block.
HostBlock unreported() { return { false }; }

// Returns the indices of the blocks flagged as jumps. A single transport takes the blocks in
// order, so each is judged by what the earlier ones left behind.
std::vector<int> jumpsIn (const std::vector<HostBlock>& blocks)
{
    HostTransport transport;
    std::vector<int> jumps;

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        // Made anew for each block, so an unreported block hands over an empty optional and not
        // the report before it.
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;

        if (blocks[b].reported)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setIsPlaying (blocks[b].playing);

            if (blocks[b].time.has_value())
                info.setTimeInSamples (*blocks[b].time);

            if (blocks[b].bpm.has_value())
                info.setBpm (*blocks[b].bpm);

            position = info;
        }

        if (transport.next (position, blocks[b].numSamples).jumped)
            jumps.push_back ((int) b);
    }

    return jumps;
}
} // namespace

TEST (HostTransportTest, AJumpIsAPositionOtherThanWhereTheLastBlockEnded)
{
    struct Case
    {
        const char* name;
        std::vector<HostBlock> blocks;
        std::vector<int> jumps;
    };

    // Blocks last 512 samples unless a length is given. After 512 the next start is 512 + 512 =
    // 1024, so 1025 is a jump at index 2. Three blocks from 0, two of them unreported, end at 3 *
    // 512 = 1536, so a report of 1536 there is no jump, while a report of 0 is one.
    const Case cases[] = {
        { "rolling on", { at (0), at (512), at (1024), at (1536) }, {} },
        { "a relocation back", { at (0), at (512), at (1024), at (0), at (512) }, { 3 } },
        { "a loop's return, twice", { at (1000), at (1512), at (1000), at (1512), at (1000) }, { 2, 4 } },
        { "a jump forward by one sample", { at (0), at (512), at (1025) }, { 2 } },
        { "a new play that no stopped block came before", { at (0), at (512), at (1024), at (0) }, { 3 } },
        { "stopped blocks moved elsewhere, then rolling from there", { at (0), at (512), at (1024, false), at (99, false), at (99), at (611) }, {} },
        { "reported only when it changes: counted on between", { at (0), unreported(), unreported(), at (1536), unreported() }, {} },
        { "reported only when it changes: a jump among them", { at (0), unreported(), unreported(), at (0) }, { 3 } },
        { "positions without a time", { withoutTime(), withoutTime(), withoutTime() }, {} },
        { "no reports at all", { unreported(), unreported(), unreported() }, {} },
        { "a host that stands at one place while rolling", { at (0), at (0), at (0), at (0) }, {} },
        { "a count-in held at 0, then rolling on", { at (0), at (0), at (0), at (512), at (1024) }, {} },
        { "blocks of other lengths", { { true, 0, true, 120.0, 100 }, { true, 100, true, 120.0, 7 }, { true, 107, true, 120.0, 3000 }, at (3107) }, {} },
        { "a block of no samples", { at (0), { true, 512, true, 120.0, 0 }, at (512) }, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (jumpsIn (c.blocks), c.jumps) << c.name;
}

TEST (HostTransportTest, TheLastReportHoldsAndNothingReportedMeansRollingAt120Bpm)
{
    // The steps share this transport, so their order matters: each expectation builds on the
    // reports before it.
    HostTransport transport;
    const auto first = transport.next ({}, 512);
    EXPECT_EQ (first.bpm, 120.0f);
    EXPECT_TRUE (first.playing);

    juce::AudioPlayHead::PositionInfo stopped;
    stopped.setIsPlaying (false);
    stopped.setBpm (93.5);
    transport.next (stopped, 512);

    // An empty report must repeat the stopped state and the tempo given just before. 93.5 has an
    // exact float form, so plain equality holds.
    const auto held = transport.next ({}, 512);
    EXPECT_EQ (held.bpm, 93.5f);
    EXPECT_FALSE (held.playing);

    // Unusable tempi count as the default; a new start forgets everything.
    juce::AudioPlayHead::PositionInfo noTempo;
    noTempo.setIsPlaying (true);
    noTempo.setBpm (0.0);
    EXPECT_EQ (transport.next (noTempo, 512).bpm, 120.0f);

    transport.forget();
    EXPECT_TRUE (transport.next ({}, 512).playing);
}
