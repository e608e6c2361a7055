// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <clap/events.h>

namespace osmira::clap
{
/**
    The host's transport as its clap_event_transport describes it, each field read only when
    its flag says it is there. The position is counted on by the frames played between the
    slices of one block. Without a transport (a host that has none) nothing is known, and the
    processor plays as before any position: rolling at its default tempo.

    Audio thread only.
*/
class ClapPlayHead final : public juce::AudioPlayHead
{
public:
    /** The transport for the block that starts now; nullptr: the host gives none. */
    void set (const clap_event_transport_t* transport, double sampleRate) noexcept;

    /** After numFrames have played: a rolling transport is that much further on. */
    void advance (uint32_t numFrames) noexcept;

    juce::Optional<PositionInfo> getPosition() const override { return info; }

private:
    juce::Optional<PositionInfo> info;
};
} // namespace osmira::clap
