// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HostTransport.h"

#include "SegmentTiming.h"

#include <cmath>

namespace
{
/** The tempo a block follows: the host's when it reports a usable one, 120 BPM otherwise.
    Absurd but finite tempi are kept (limited to what a float holds safely); the segment
    length they lead to is bounded. */
float blockTempo (const juce::Optional<double>& hostTempo)
{
    if (! hostTempo.hasValue() || ! std::isfinite (*hostTempo))
        return osmira::timing::defaultHostBpm;

    const auto tempo = static_cast<float> (juce::jlimit (-1.0e9, 1.0e9, *hostTempo));
    return juce::exactlyEqual (tempo, 0.0f) ? osmira::timing::defaultHostBpm : tempo;
}
} // namespace

HostTransport::Block HostTransport::next (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples) noexcept
{
    if (position.hasValue())
        lastReport = Report { blockTempo (position->getBpm()), position->getIsPlaying() };

    const auto report = lastReport.value_or (Report { osmira::timing::defaultHostBpm, true });
    const auto reportedTime = position.hasValue() ? position->getTimeInSamples() : juce::Optional<int64_t>();
    const auto played = report.playing ? (int64_t) juce::jmax (0, numSamples) : 0;

    if (! reportedTime.hasValue())
    {
        // No position with this block: the host's own count goes on as the blocks play.
        if (expectedPosition.has_value())
        {
            lastPosition = expectedPosition;
            *expectedPosition += played;
        }

        return { report.bpm, report.playing, false };
    }

    // A position that stands where the last block's stood is a host that keeps none (it
    // reports one fixed place, or a count-in clamped at 0), never a jump: otherwise every block
    // would start the segments again.
    const int64_t time = *reportedTime;
    const bool jumped = report.playing && expectedPosition.has_value() && time != *expectedPosition
                     && ! (lastPosition.has_value() && time == *lastPosition);

    lastPosition = time;
    expectedPosition = time + played;
    return { report.bpm, report.playing, jumped };
}

void HostTransport::forget() noexcept
{
    lastReport.reset();
    expectedPosition.reset();
    lastPosition.reset();
}
