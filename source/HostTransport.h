// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>

/**
    The host's transport as the effect follows it from block to block: the tempo, whether it
    plays, and whether its position jumped since the last block.

    A jump is a position, in the host's samples, other than where the last block ended: a
    relocation, a loop's return, or a new play that the host started without running a block
    while it was stopped (hosts skip idle tracks). The segments then start afresh, as at a
    transport start, so that every play from one place gives the same samples whatever the host
    did before. Positions are counted on from the last one reported, so a host that reports only
    when something changes is followed as well as one that reports every block.

    Audio thread only, apart from forget() in prepareToPlay.
*/
class HostTransport
{
public:
    /** What one block follows. */
    struct Block
    {
        float bpm;
        bool playing;
        bool jumped;
    };

    /** The transport for a block of numSamples samples, from the host's report for it (if it
        gives one). Without a report the last one holds, counted on; before the first, the
        default tempo, playing. */
    Block next (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples) noexcept;

    /** Back to knowing nothing of the host, for a new start. */
    void forget() noexcept;

private:
    struct Report
    {
        float bpm;
        bool playing;
    };

    /** What the host last reported, for the blocks in which it reports nothing. */
    std::optional<Report> lastReport;

    /** Where the last block ended, and where it began, in the host's samples. */
    std::optional<int64_t> expectedPosition, lastPosition;
};
