// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ClapPlayHead.h"

#include <clap/fixedpoint.h>

#include <cmath>

namespace osmira::clap
{
void ClapPlayHead::set (const clap_event_transport_t* transport, double sampleRate) noexcept
{
    if (transport == nullptr)
    {
        // Also forgets the previous block's position, which would otherwise be reported again.
        info = juce::nullopt;
        return;
    }

    // Starts empty, so a field whose flag is missing now is not carried over from the block
    // before.
    PositionInfo next;
    next.setIsPlaying ((transport->flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    next.setIsRecording ((transport->flags & CLAP_TRANSPORT_IS_RECORDING) != 0);

    if ((transport->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && std::isfinite (transport->tempo))
        next.setBpm (transport->tempo);

    // Seconds in fixed point, to the frame: exact for any position a host counts in frames.
    if ((transport->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
    {
        const double seconds = (double) transport->song_pos_seconds / (double) CLAP_SECTIME_FACTOR;
        // At 48 kHz, 1.5 seconds give frame 72000; rounding absorbs the small error of the
        // fixed-point steps.
        const double frames = std::round (seconds * sampleRate);

        // An int64_t ends near 9.22e18, and casting a double beyond it is undefined.
        if (std::isfinite (frames) && std::abs (frames) < 9.0e18)
        {
            next.setTimeInSamples ((int64_t) frames);
        }
    }

    if ((transport->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
        next.setPpqPosition ((double) transport->song_pos_beats / (double) CLAP_BEATTIME_FACTOR);

    // A zero or negative part is left out, as a reader may divide by it.
    if ((transport->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && transport->tsig_num > 0 && transport->tsig_denom > 0)
        next.setTimeSignature (TimeSignature { transport->tsig_num, transport->tsig_denom });

    info = next;
}

void ClapPlayHead::advance (uint32_t numFrames) noexcept
{
    if (! info.hasValue() || ! info->getIsPlaying())
        return;

    // Without a position from the host there is nothing to count from. From 72000, 512 frames lead
    // to 72512.
    if (const auto samples = info->getTimeInSamples())
        info->setTimeInSamples (*samples + (int64_t) numFrames);
}
} // namespace osmira::clap
