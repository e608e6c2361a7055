// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audiofile/AudioFileReader.h"

#include "audiofile/DeclaredHeader.h"
#include "output/SafeOutput.h"
#include "output/ShownPath.h"
#include "text/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace osmira::render
{
namespace
{
/** Whether the header gave the file no length: a FLAC whose total of frames is 0, which
    libsndfile reports as the largest count there is, or a WAV's placeholder data size. */
bool headerGivesNoLength (const HeaderDeclares& header, const SF_INFO& info)
{
    return info.frames == SF_COUNT_MAX || (header.dataBytes && isPlaceholderSize (*header.dataBytes));
}

/** The frames a WAV-like or AIFF header declares, when libsndfile found fewer without a word.
    Other formats declare their length where reading checks it (see read()). */
std::optional<juce::int64> declaredFramesBeyond (const HeaderDeclares& header, const SF_INFO& info)
{
    // The order matters: a frame count stated by the header itself is preferred, and the data size
    // is converted only when there is none.
    if (header.aiffFrames)
        return *header.aiffFrames;

    if (header.rf64Frames)
        return *header.rf64Frames;

    // The size of a frame must be positive to divide by; 1000 bytes at 4 bytes a frame declare 250
    // frames.
    if (header.dataBytes && bytesPerFrame (info) > 0)
        return *header.dataBytes / bytesPerFrame (info);

    return std::nullopt;
}

juce::String whyNotReadable (const std::filesystem::path& file)
{
    const auto& path = file.native();
    const auto shown = shownPath (file);
    struct stat info {};

    // Asked first, because notARegularFile() gives no reason for a path it cannot examine. Other
    // errors of stat() fall through to access(), which reports them.
    if (::stat (path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return "input not found: " + shown;

    if (const auto reason = notARegularFile (path); reason.isNotEmpty())
        return "cannot read " + shown + ": it " + reason + "; the input must be a regular file";

    if (::access (path.c_str(), R_OK) != 0)
        return "cannot read " + shown + ": " + systemReason (errno);

    return {};
}
} // namespace

bool isIntegerEncoding (int format)
{
    // The mask drops the container, so the same encoding gets the same answer in WAV or AIFF.
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I: case SF_FORMAT_MPEG_LAYER_II: case SF_FORMAT_MPEG_LAYER_III:
            return false;
        // Whatever is not listed above counts as integer and is read through the int calls.
        default:
            return true;
    }
}

// `reader` is set only on success; on an early return the destructor closes whatever was opened.
juce::Result AudioFileReader::open (const std::filesystem::path& source, std::unique_ptr<AudioFileReader>& reader)
{
    if (const auto reason = whyNotReadable (source); reason.isNotEmpty())
        return juce::Result::fail (reason);

    std::unique_ptr<AudioFileReader> opened (new AudioFileReader());
    opened->location = source;
    opened->path = shownPath (source);
    opened->file = sf_open (source.c_str(), SFM_READ, &opened->fileInfo);

    // Without a handle, libsndfile keeps the reason for the failed open under a null pointer.
    if (opened->file == nullptr)
        return juce::Result::fail ("cannot read " + opened->path + ": " + juce::String (sf_strerror (nullptr)).trimCharactersAtEnd (".")
                                   + " (libsndfile reads WAV, W64, RF64, AIFF, FLAC, Ogg, CAF and more)");

    const auto& info = opened->fileInfo;

    if (info.channels < 1 || info.samplerate <= 0)
        return juce::Result::fail ("cannot read " + opened->path + ": no audio in it");

    const auto header = declaredBeyondHeld (opened->file, info);

    // Must come before the check for a short file: a placeholder size would be taken for a
    // declared length and the file refused as cut short.
    if (headerGivesNoLength (header, info))
    {
        std::fprintf (stderr, "osmira-render: the header of %s gives no length (as when written through a pipe): "
                              "reading it to its end\n", opened->path.toRawUTF8());
        // A WAV with a placeholder size still has a usable count from libsndfile; only the largest
        // count means that the length is unknown until read() meets the end.
        opened->lengthKnown = info.frames != SF_COUNT_MAX;
    }
    else if (const auto declared = declaredFramesBeyond (header, info); declared && *declared > info.frames)
    {
        return juce::Result::fail ("cannot read " + opened->path + ": it is cut short, its header declares "
                                   + juce::String (*declared) + " frames and it holds " + juce::String ((juce::int64) info.frames));
    }

    opened->integerSamples = isIntegerEncoding (info.format);
    reader = std::move (opened);
    return juce::Result::ok();
}

AudioFileReader::~AudioFileReader()
{
    // Null when sf_open() failed.
    if (file != nullptr)
        sf_close (file);
}

std::optional<juce::int64> AudioFileReader::length() const noexcept
{
    return lengthKnown ? std::optional<juce::int64> ((juce::int64) fileInfo.frames) : std::nullopt;
}

// `block` needs room for `frames` samples in each of the file's channels. When the length is
// known, the caller must shorten the last request to what is left: asking for 512 with 100
// remaining is an error, not a short read.
juce::Result AudioFileReader::read (juce::AudioBuffer<float>& block, int frames, int& read)
{
    const auto channels = (size_t) fileInfo.channels;
    sf_count_t got = 0;

    // A 16-bit sample of 16384 arrives shifted up as 2^30, and times 2^-31 becomes 0.5.
    if (integerSamples)
    {
        // The interleaved buffer is a member, so blocks of equal size reuse its memory.
        integers.resize ((size_t) frames * channels);
        got = sf_readf_int (file, integers.data(), frames);

        // Left-justified in 32 bits: one factor for every bit depth.
        for (sf_count_t s = 0; s < got; ++s)
            for (size_t c = 0; c < channels; ++c)
                block.setSample ((int) c, (int) s, (float) integers[(size_t) s * channels + c] * (1.0f / 2147483648.0f));
    }
    else
    {
        floats.resize ((size_t) frames * channels);
        got = sf_readf_float (file, floats.data(), frames);

        for (sf_count_t s = 0; s < got; ++s)
            for (size_t c = 0; c < channels; ++c)
                block.setSample ((int) c, (int) s, floats[(size_t) s * channels + c]);
    }

    // Counted before the checks below, so their messages and the discovered length include this
    // block.
    position += got;
    read = (int) got;

    // Without a length the end of the data is the end of the file; the decoder's complaint of
    // finding no more of it says nothing more.
    if (! lengthKnown && got < frames)
    {
        // 1000 frames read in blocks of 512 come as 512 and 488, and the length becomes 1000. With
        // 1024 frames it takes a third read, which returns 0, to find the end.
        fileInfo.frames = position;
        lengthKnown = true;
        return juce::Result::ok();
    }

    // A full count is not enough: the decoder can deliver every frame asked for and still report
    // an error.
    if (got != frames || sf_error (file) != SF_ERR_NO_ERROR)
    {
        const auto why = sf_error (file) != SF_ERR_NO_ERROR ? juce::String (sf_strerror (file)).trimCharactersAtEnd (".")
                                                            : juce::String ("the data ends early");

        // Reached when a whole block came back with a decoder error; there is no declared length
        // to quote, so only the position is named.
        if (! lengthKnown)
            return juce::Result::fail ("cannot read " + path + ": its data is damaged after " + juce::String (position)
                                       + " frames (" + why + ")");
        return juce::Result::fail ("cannot read " + path + ": it declares " + juce::String ((juce::int64) fileInfo.frames)
                                   + " frames and only " + juce::String (position) + " could be read (" + why + ")");
    }

    return juce::Result::ok();
}
} // namespace osmira::render
