// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "audiofile/OutputFormat.h"
#include "metadata/FileMetadata.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace osmira::render
{
/** Writes audio block by block through libsndfile into an open file. Integer encodings get
    each sample rounded at the factor 2^(bits-1), the reader's, so that what was read comes back
    unchanged; only samples the processing made louder than full scale are clipped. */
class AudioFileWriter
{
public:
    /** Starts writing into `descriptor` (which stays open); `shownPath` names it in errors. The
        file gets what its container can hold of `metadata`. */
    static juce::Result open (int descriptor, const juce::String& shownPath, const OutputFormat& format,
                              int numChannels, double sampleRate, const FileMetadata& metadata,
                              std::unique_ptr<AudioFileWriter>& writer);

    ~AudioFileWriter();
    AudioFileWriter (const AudioFileWriter&) = delete;
    AudioFileWriter& operator= (const AudioFileWriter&) = delete;

    juce::Result write (const juce::AudioBuffer<float>& block, int start, int frames);

    /** Completes the file's header; nothing may be written after. */
    juce::Result close();

    juce::int64 framesDone() const noexcept { return framesWritten; }

    /** Samples beyond an integer encoding's range, written as its largest value. */
    juce::int64 clippedSamples() const noexcept { return clipped; }

    /** The metadata the file was given, which it must read back as holding. */
    const FileMetadata& metadataHeld() const noexcept { return held; }

private:
    AudioFileWriter() = default;

    juce::String path;
    SNDFILE* file = nullptr;
    OutputFormat format;
    int channels = 0, sampleRate = 0;
    juce::int64 framesWritten = 0, clipped = 0;
    FileMetadata held;
    std::vector<int> integers;
    std::vector<float> floats;
};
} // namespace osmira::render
