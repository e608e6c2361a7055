// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ContainerSize.h"

#include <sndfile.h>

namespace osmira::render
{
namespace
{
/** What libsndfile writes before and around the audio of a WAV or AIFF (a few dozen bytes,
    more with a fact or FVER chunk), with room to spare. */
constexpr juce::int64 headerBytes = 4096;
constexpr juce::int64 thirtyTwoBitSizes = 0xffffffffLL;

/** Bytes a sample takes at most: exactly for PCM and float; the compressed encodings (ADPCM,
    GSM and the like) pack one into less than a byte, block headers included. */
juce::int64 bytesPerSample (int encoding)
{
    switch (encoding)
    {
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 1;
    }
}
} // namespace

std::optional<juce::int64> mostFramesHeld (int format, int channels)
{
    const int container = format & SF_FORMAT_TYPEMASK;

    if (container != SF_FORMAT_WAV && container != SF_FORMAT_AIFF)
        return std::nullopt;

    return (thirtyTwoBitSizes - headerBytes) / (bytesPerSample (format & SF_FORMAT_SUBMASK) * channels);
}

juce::String roomierContainers (int format, int channels, int sampleRate)
{
    juce::StringArray names;

    for (const auto& [container, extension] : { std::pair (SF_FORMAT_W64, ".w64"), std::pair (SF_FORMAT_RF64, ".rf64"),
                                                std::pair (SF_FORMAT_CAF, ".caf") })
    {
        SF_INFO info {};
        info.format = container | (format & SF_FORMAT_SUBMASK);
        info.channels = channels;
        info.samplerate = sampleRate;

        if (sf_format_check (&info) != 0)
            names.add (extension);
    }

    if (names.size() < 2)
        return names.joinIntoString ("");

    return names.joinIntoString (", ", 0, names.size() - 1) + " or " + names[names.size() - 1];
}
} // namespace osmira::render
