// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <filesystem>
#include <optional>

namespace osmira::render
{
/** How the output is written: the container its name asks for, and the input's sample format
    unless --float or --bits chose another. */
struct OutputFormat
{
    int format = 0;        // libsndfile's container | encoding
    int quantiseBits = 0;  // the integer depth samples are rounded to; 0 for float encodings
    bool wavWhenSmall = false; // RF64 for a .wav, which libsndfile writes as RIFF WAV if it stays small
    std::optional<juce::int64> mostFrames; // where the container ends, for one with 32-bit sizes
};

/** The output's format, or why it cannot be written: a name whose extension names no container
    the renderer writes, or a sample format the container cannot hold (with the flags that would
    work). Checked before anything is rendered. */
juce::Result chooseOutputFormat (const std::filesystem::path& output, const SF_INFO& input, std::optional<int> bits,
                                 bool floatSamples, OutputFormat& chosen);

/** Settles the container once the render's length is known, before it starts: `expectedFrames`
    with the tail the plug-in reports, `longestFrames` with the longest tail it could take. A
    .wav that could pass 4 GiB is written as RF64, which libsndfile writes as plain RIFF WAV
    after all if it stays small; an AIFF, or a WAV in an encoding RF64 does not hold, that would
    pass it is refused, naming the containers that hold it. */
juce::Result fitRenderLength (const juce::String& shownOutput, int channels, int sampleRate, juce::int64 expectedFrames,
                              juce::int64 longestFrames, OutputFormat& format);

/** Why `frames` frames do not fit the output's container, for the refusal and for the writer,
    which stops at the container's end rather than wrap its sizes round. */
juce::String tooLongFor (const juce::String& shownOutput, const OutputFormat& format, int channels, int sampleRate,
                         juce::int64 frames);

/** How long a render a container holds. WAV and AIFF keep their sizes in 32 bits, so that their
    files end at 4 GiB, and a longer one comes out with its sizes wrapped round: corrupt, though
    every sample was written. W64, RF64 and CAF keep 64-bit sizes; FLAC and Ogg count frames.
    These are the most frames of `format` (libsndfile's container | encoding) in `channels`
    channels that its container holds, header included; none for a container without such an end. */
std::optional<juce::int64> mostFramesHeld (int format, int channels);

/** The containers with 64-bit sizes that hold this encoding, as the extensions that choose
    them: ".w64, .rf64 or .caf". */
juce::String roomierContainers (int format, int channels, int sampleRate);

/** Whether an encoding keeps only an approximation of the samples (ADPCM, GSM, Vorbis, ...),
    so that each pass through it loses a little more; integer, float, A-law, µ-law, FLAC and
    ALAC give back what was written. */
bool isLossy (int format);

/** The encoding as a user names it: "16-bit integer", "32-bit float", "A-law", ... */
juce::String describeEncoding (int format);
} // namespace osmira::render
