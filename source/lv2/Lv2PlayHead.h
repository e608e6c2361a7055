// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

namespace osmira::lv2
{
/**
    The host's transport as its time:Position events describe it. Hosts send a position when
    something changes, not every block: what the last one said holds until the next, and a
    position that leaves a key out keeps the value that key had. While the transport rolls,
    the position is counted on by the frames played, as the host counts them, so each block
    reports where it starts and a position the host sends is a jump only when it says so.
    Nothing is known until the first position arrives; the processor then assumes its default
    tempo, playing.

    Audio thread only, apart from construction and forget().
*/
class Lv2PlayHead final : public juce::AudioPlayHead
{
public:
    Lv2PlayHead (const LV2_URID_Map& map, double sampleRate);

    /** Reads every time:Position in a block's event sequence, in order. */
    void read (const LV2_Atom_Sequence& events) noexcept;

    /** After numFrames have played: a rolling transport is that much further on. */
    void advance (uint32_t numFrames) noexcept;

    /** Back to knowing nothing, for a new activation. */
    void forget() noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

private:
    /** A position that applies from the given frame of the block on. */
    void readPosition (const LV2_Atom_Object& position, int64_t eventFrame) noexcept;

    struct Uris
    {
        explicit Uris (const LV2_URID_Map& map);

        LV2_URID atomBlank, atomObject, atomFloat, atomDouble, atomInt, atomLong;
        LV2_URID position, frame, speed, bar, beat, beatUnit, beatsPerBar, beatsPerMinute;
    };

    /** A number atom of any of the four numeric types. */
    juce::Optional<double> number (const LV2_Atom* atom) const noexcept;

    const Uris uris;
    const double sampleRate;
    juce::Optional<PositionInfo> info;
};
} // namespace osmira::lv2
