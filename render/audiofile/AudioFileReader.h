// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "metadata/FileMetadata.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace osmira::render
{
/** Reads an audio file block by block through libsndfile, as float samples. Integer samples
    are scaled by 2^-(bits-1), the inverse of the writer's factor, so that they come back
    unchanged; float samples are taken as they are. */
class AudioFileReader
{
public:
    /** Opens `file`, or says why it cannot: missing, not a regular file, no permission, a format
        or encoding libsndfile does not read, or a header that declares more audio than the
        file holds. */
    static juce::Result open (const std::filesystem::path& file, std::unique_ptr<AudioFileReader>& reader);

    ~AudioFileReader();
    AudioFileReader (const AudioFileReader&) = delete;
    AudioFileReader& operator= (const AudioFileReader&) = delete;

    const SF_INFO& info() const noexcept { return fileInfo; }
    int numChannels() const noexcept { return fileInfo.channels; }
    double sampleRate() const noexcept { return (double) fileInfo.samplerate; }

    /** The tags and chunks the file carries besides its audio. */
    FileMetadata metadata() const { return readMetadata (file, location.native()); }

    /** The frames the file holds; unknown for a file written through a pipe whose header could
        not be given its length (a FLAC's total of 0), until read to its end. */
    std::optional<juce::int64> length() const noexcept;

    /** Reads the next `frames` frames into the start of `block`; fails, naming the frames
        declared and found, when the file ends early or its data is damaged. Of a file of
        unknown length it reads what there is, and `read` says how much: then the length is known. */
    juce::Result read (juce::AudioBuffer<float>& block, int frames, int& read);

private:
    AudioFileReader() = default;

    std::filesystem::path location;
    juce::String path; // as messages show it
    SNDFILE* file = nullptr;
    SF_INFO fileInfo {};
    bool integerSamples = true, lengthKnown = true;
    juce::int64 position = 0;
    std::vector<int> integers;
    std::vector<float> floats;
};

/** Whether a libsndfile encoding holds integers (read and written as left-justified ints)
    rather than float or lossy data. */
bool isIntegerEncoding (int format);
} // namespace osmira::render
