// SPDX-License-Identifier: AGPL-3.0-or-later
// The host's position, through both built bundles as a DAW drives them: a play from one place
// gives the same samples whatever the host did before (a stop it ran no block in, a
// relocation, a loop's return), whether the host reports its position every block (VST3, most
// LV2 hosts) or only when it changes (jalv), and a host without a position plays as before.
#include "support/AutomationSequences.h"
#include "support/BundleLoader.h"
#include "support/ReferenceRender.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

using namespace osmira::test;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

/** A format and how its host reports the transport. */
struct HostKind
{
    const char* name;
    BundleFormat format;
    bool reportsOnlyChanges;
};

void PrintTo (const HostKind& kind, std::ostream* os)
{
    *os << kind.name;
}

const HostKind hostKinds[] = {
    { "VST3", BundleFormat::vst3, false },
    { "LV2", BundleFormat::lv2, false },
    { "LV2ReportingOnlyChanges", BundleFormat::lv2, true },
};

/** Noise long enough for every play here, the same for every instance. */
const Signal& noiseInput()
{
    static const auto input = []
    {
        juce::Random random (37);
        Signal channels (2, std::vector<float> (20 * 48000));

        for (auto& channel : channels)
            for (auto& sample : channel)
                sample = random.nextFloat() - 0.5f;

        return channels;
    }();

    return input;
}

/** One instance of a bundle in a host whose timeline the test moves. */
class TimelineHost
{
public:
    explicit TimelineHost (const HostKind& kind) : instance (loadBundle (kind.format, hostRate, hostBlock))
    {
        if (instance == nullptr)
            return;

        head.position = 0;
        head.reportsOnlyChanges = kind.reportsOnlyChanges;
        instance->setPlayHead (&head);
        instance->prepareToPlay (hostRate, hostBlock);
    }

    ~TimelineHost()
    {
        if (instance != nullptr)
        {
            instance->releaseResources();
            instance->setPlayHead (nullptr);
        }
    }

    bool loaded() const { return instance != nullptr; }

    /** Plays numBlocks from where the timeline stands, each block's input taken from the noise
        at the timeline's own position, as a DAW reads a track (without a timeline, from where
        the last block ended); returns the output. */
    Signal play (int numBlocks)
    {
        Signal output (2);
        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;
        const auto& input = noiseInput();

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto from = (size_t) head.position.value_or (samplesPlayed);

            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < hostBlock; ++s)
                    buffer.setSample (c, s, input[(size_t) c][from + (size_t) s]);

            instance->processBlock (buffer, midi);
            head.played (hostBlock);
            samplesPlayed = (juce::int64) from + hostBlock;

            for (int c = 0; c < 2; ++c)
                output[(size_t) c].insert (output[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + hostBlock);
        }

        return output;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    TestPlayHead head;
    juce::int64 samplesPlayed = 0;
};

/** What a fresh instance plays from a place of the timeline. */
Signal freshPlay (const HostKind& kind, juce::int64 from, int numBlocks)
{
    TimelineHost fresh (kind);
    fresh.head.position = from;
    return fresh.play (numBlocks);
}

class HostPositionTest : public ::testing::TestWithParam<HostKind>
{
};
} // namespace

TEST_P (HostPositionTest, APlayFromOnePlaceGivesTheSameSamplesWhateverTheHostDidBefore)
{
    const auto& kind = GetParam();
    constexpr int blocksPerSecond = 48000 / hostBlock;

    // A stop that the host runs no block in (Qtractor skips idle tracks) shows the plug-in only
    // the next play's position, as a relocation while rolling does.
    struct Case
    {
        const char* name;
        int blocksBefore;   // played from 0 before the host moves
        juce::int64 to;     // where the timeline then stands, rolling
    };

    const Case cases[] = {
        { "a second play from 0 after a stop with no block in between", 3 * blocksPerSecond, 0 },
        { "a play from 5 s after a stop with no block in between", 2 * blocksPerSecond, 5 * 48000 },
        { "a jump back to 0 at 1.6 s while rolling", 150, 0 },
        { "a jump forward to 7.3 s while rolling", 100, 350400 },
        { "a jump back by less than a segment", 160, 160 * hostBlock - 3000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TimelineHost host (kind);
        ASSERT_TRUE (host.loaded());
        host.play (c.blocksBefore);
        host.head.position = c.to;
        const auto afterTheMove = host.play (3 * blocksPerSecond);
        const auto expected = freshPlay (kind, c.to, 3 * blocksPerSecond);
        EXPECT_EQ (firstDifference (afterTheMove, expected), -1);

        // The reversed signal really plays from the second segment on (1/4 at 120 BPM).
        EXPECT_NE (afterTheMove[0][24000 + 1000], 0.0f);
    }
}

TEST_P (HostPositionTest, ALoopPlaysTheSameEveryTimeItReturns)
{
    const auto& kind = GetParam();
    TimelineHost host (kind);
    ASSERT_TRUE (host.loaded());

    // A loop from 0.5 s of 40 blocks (about 0.43 s, so a segment of 1/16 fits in it more than
    // once), returning three times.
    setPlainValue (*host.instance, timeBpmIndex, 7.0f);
    const juce::int64 loopStart = 24000;
    host.head.position = loopStart;
    const auto firstPass = host.play (40);

    for (int pass = 1; pass <= 3; ++pass)
    {
        SCOPED_TRACE (testing::Message() << "return " << pass);
        host.head.position = loopStart;
        EXPECT_EQ (firstDifference (host.play (40), firstPass), -1);
    }
}

TEST_P (HostPositionTest, RollingOnWithoutAJumpRestartsNothing)
{
    const auto& kind = GetParam();

    // One play of 8 s, as a reference, and the same play with the host's reports: every block
    // (VST3), or only at the start (jalv's way) with the position counted on in between.
    TimelineHost host (kind);
    ASSERT_TRUE (host.loaded());
    const auto played = host.play (750);
    EXPECT_LE (host.head.reportsGiven(), kind.reportsOnlyChanges ? 1 : 750);

    // Without any position at all (an LV2 host without a transport; for a VST3 host, a
    // position that never moves from 0), the plug-in plays as it always has, rolling at 120
    // BPM: the same samples as a host that reports its position and never jumps.
    TimelineHost withoutPosition (kind);
    ASSERT_TRUE (withoutPosition.loaded());
    withoutPosition.head.position.reset();

    if (kind.format == BundleFormat::lv2)
        withoutPosition.head.hasPosition = false;

    EXPECT_EQ (firstDifference (withoutPosition.play (750), played), -1);

    // And the plays are the reversed signal, not something that restarted along the way: the
    // last segment of the play is reversed audio.
    EXPECT_NE (played[0][(size_t) (750 * hostBlock - 2000)], 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Hosts, HostPositionTest, ::testing::ValuesIn (hostKinds),
                          [] (const auto& info) { return std::string (info.param.name); });
