// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audiofile/AudioFileWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace osmira::render
{
namespace
{
/** A float sample as a left-justified 32-bit integer of `bits` significant bits; `clipped`
    counts it when it lay beyond the integers' range. */
int toInteger (float sample, int bits, juce::int64& clipped)
{
    const double scale = std::ldexp (1.0, bits - 1);
    const double rounded = std::isnan (sample) ? 0.0 : std::nearbyint ((double) sample * scale);
    const bool beyond = rounded < -scale || rounded > scale - 1.0;
    clipped += beyond ? 1 : 0;
    return (int) std::ldexp (beyond ? (rounded < 0.0 ? -scale : scale - 1.0) : rounded, 32 - bits);
}

/** Why a write failed: the system's reason when one was given (a full disk, a size limit),
    which libsndfile words in its own way or, for Ogg, loses; else libsndfile's. */
juce::String failureReason (int systemError, const char* libraryReason)
{
    return systemError != 0 ? juce::String (std::strerror (systemError)) : juce::String (libraryReason);
}
} // namespace

juce::Result AudioFileWriter::open (int descriptor, const juce::String& shownPath, const OutputFormat& format,
                                    int numChannels, double sampleRate, const FileMetadata& metadata,
                                    std::unique_ptr<AudioFileWriter>& writer)
{
    std::unique_ptr<AudioFileWriter> opened (new AudioFileWriter());
    SF_INFO info {};
    info.format = format.format;
    info.channels = numChannels;
    info.samplerate = (int) sampleRate;
    opened->path = shownPath;
    opened->channels = numChannels;
    opened->format = format;
    opened->sampleRate = (int) sampleRate;
    opened->file = sf_open_fd (descriptor, SFM_WRITE, &info, SF_FALSE);

    if (opened->file == nullptr)
        return juce::Result::fail ("cannot write " + shownPath + ": " + juce::String (sf_strerror (nullptr)));

    if (format.wavWhenSmall && sf_command (opened->file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE) != SF_TRUE)
        return juce::Result::fail ("cannot write " + shownPath + ": this libsndfile cannot write RF64 as WAV");

    // A PEAK chunk would carry the time of writing: the same render would give other bytes.
    sf_command (opened->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Before any audio: FLAC and Ogg write their comments with the header.
    auto written = writeMetadata (opened->file, metadata);

    if (! written.notHeld.empty())
        std::fprintf (stderr, "%s\n", written.notHeld.c_str());

    opened->held = std::move (written.held);

    writer = std::move (opened);
    return juce::Result::ok();
}

AudioFileWriter::~AudioFileWriter()
{
    if (file != nullptr)
        sf_close (file);
}

juce::Result AudioFileWriter::write (const juce::AudioBuffer<float>& block, int start, int frames)
{
    // Past the container's end its sizes would wrap round: stop rather than write a corrupt file.
    if (format.mostFrames && framesWritten + frames > *format.mostFrames)
        return juce::Result::fail (tooLongFor (path, format, channels, sampleRate, framesWritten + frames));

    const auto count = (size_t) frames * (size_t) channels;
    sf_count_t written = 0;
    errno = 0;

    if (format.quantiseBits > 0)
    {
        integers.resize (count);

        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < frames; ++s)
                integers[(size_t) s * (size_t) channels + (size_t) c] = toInteger (block.getSample (c, start + s), format.quantiseBits, clipped);

        written = sf_writef_int (file, integers.data(), frames);
    }
    else
    {
        floats.resize (count);

        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < frames; ++s)
                floats[(size_t) s * (size_t) channels + (size_t) c] = block.getSample (c, start + s);

        written = sf_writef_float (file, floats.data(), frames);
    }

    if (written != frames)
        return juce::Result::fail ("cannot write " + path + ": " + failureReason (errno, sf_strerror (file)));

    framesWritten += frames;

    return juce::Result::ok();
}

juce::Result AudioFileWriter::close()
{
    errno = 0;

    // FLAC's header goes out with the first audio: an empty render still gets one, a stream of
    // no frames, rather than a file of no bytes. (Vorbis writes its own at closing: asked
    // twice, its encoder would be set up twice and the first one lost.)
    if (framesWritten == 0 && (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        sf_command (file, SFC_UPDATE_HEADER_NOW, nullptr, 0);

    sf_write_sync (file);
    const int error = sf_close (file);
    const int systemError = errno;
    file = nullptr;

    if (error != 0)
        return juce::Result::fail ("cannot write " + path + ": " + failureReason (systemError, sf_error_number (error)));

    return juce::Result::ok();
}
} // namespace osmira::render
