// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** How long a render a container holds. WAV and AIFF keep their sizes in 32 bits, so that their
    files end at 4 GiB, and a longer one comes out with its sizes wrapped round: corrupt, though
    every sample was written. W64, RF64 and CAF keep 64-bit sizes; FLAC and Ogg count frames. */
namespace osmira::render
{
/** The most frames of `format` (libsndfile's container | encoding) in `channels` channels that
    its container holds, header included; none for a container without such an end. */
std::optional<juce::int64> mostFramesHeld (int format, int channels);

/** The containers with 64-bit sizes that hold this encoding, as the extensions that choose
    them: ".w64, .rf64 or .caf". */
juce::String roomierContainers (int format, int channels, int sampleRate);
} // namespace osmira::render
