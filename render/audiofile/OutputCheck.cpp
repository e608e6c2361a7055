// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audiofile/OutputCheck.h"

#include <sndfile.h>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace osmira::render
{
namespace
{
/** libsndfile reading from a copy of the descriptor, closed with it. */
struct ReadBack
{
    explicit ReadBack (int descriptor)
    {
        // The copy gives libsndfile a descriptor of its own to close, while the caller's stays
        // open. Both share one file offset, so the seek below and the reading move the caller's
        // position too.
        const int copy = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);

        if (copy < 0)
            return;

        if (::lseek (copy, 0, SEEK_SET) != 0)
        {
            ::close (copy);
            return;
        }

        // SF_TRUE hands the copy to the handle, so the sf_close in the destructor closes both.
        file = sf_open_fd (copy, SFM_READ, &info, SF_TRUE);

        if (file == nullptr)
            ::close (copy);
    }

    ~ReadBack()
    {
        if (file != nullptr)
            sf_close (file);
    }

    // A second object with the same handle would close it twice.
    ReadBack (const ReadBack&) = delete;
    ReadBack& operator= (const ReadBack&) = delete;

    SF_INFO info {};
    SNDFILE* file = nullptr;
};

juce::String containerName (int format)
{
    SF_FORMAT_INFO info {};
    info.format = format & SF_FORMAT_TYPEMASK;
    // A container libsndfile has no name for is shown as its number in hexadecimal, so the message
    // still says something.
    return sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, (int) sizeof (info)) == 0 ? juce::String (info.name)
                                                                                      : juce::String::toHexString (info.format);
}

/** libsndfile reads AIFC and AIFF alike: the form type in the first 12 bytes tells them apart. */
bool isAifc (int descriptor)
{
    std::array<char, 12> header {};
    // pread leaves the file offset alone, which matters because the open libsndfile handle shares
    // it. A file shorter than 12 bytes counts as not AIFC.
    return ::pread (descriptor, header.data(), header.size(), 0) == (ssize_t) header.size()
        && std::memcmp (header.data() + 8, "AIFC", 4) == 0;
}

/** Whether a file that gives no length (a FLAC of no frames says 0, read as "unknown") holds none. */
bool holdsNoFrames (SNDFILE* file, int channels)
{
    std::vector<float> frame ((size_t) channels);
    // This uses up the first frame if there is one, so it is asked only when no frames were
    // expected.
    return sf_readf_float (file, frame.data(), 1) == 0;
}
} // namespace

juce::Result checkWrittenOutput (int descriptor, const juce::String& shownPath, const OutputFormat& format,
                                 int channels, int sampleRate, juce::int64 frames, const FileMetadata& held)
{
    const auto fail = [&shownPath] (const juce::String& why)
    {
        return juce::Result::fail ("cannot write " + shownPath + ": the file written does not read back as written (" + why
                                   + "), so nothing was replaced");
    };

    const ReadBack written (descriptor);

    if (written.file == nullptr)
        return fail (juce::String (sf_strerror (nullptr)));

    const auto& info = written.info;
    const int container = format.format & SF_FORMAT_TYPEMASK;
    const int found = info.format & SF_FORMAT_TYPEMASK;

    // An RF64 that stayed small is written as WAV (WAVE_FORMAT_EXTENSIBLE, libsndfile's choice).
    if (found != container && ! (format.wavWhenSmall && (found == SF_FORMAT_WAV || found == SF_FORMAT_WAVEX)))
        return fail ("a " + containerName (found) + " file, not " + containerName (container));

    if ((info.format & SF_FORMAT_SUBMASK) != (format.format & SF_FORMAT_SUBMASK))
        return fail (describeEncoding (info.format) + " samples, not " + describeEncoding (format.format));

    // Big-endian is named only for integers in a .aifc, so a .aif or .aiff output skips this test.
    if (container == SF_FORMAT_AIFF && (format.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG && ! isAifc (descriptor))
        return fail ("a plain AIFF file, not AIFC");

    if (info.channels != channels || info.samplerate != sampleRate)
        return fail (juce::String (info.channels) + " channels at " + juce::String (info.samplerate) + " Hz, not "
                     + juce::String (channels) + " at " + juce::String (sampleRate) + " Hz");

    // SF_COUNT_MAX stands for an unknown length and passes only if 0 frames were written and a
    // trial read finds none. Otherwise the counts must agree exactly: 48000 written and 47999
    // found is a failure.
    const bool framesMatch = info.frames == frames || (frames == 0 && info.frames == SF_COUNT_MAX && holdsNoFrames (written.file, info.channels));

    if (! framesMatch)
        return fail (juce::String (info.frames) + " frames, not " + juce::String (frames));

    // Compared last, through the same handle, once the audio's own properties have matched.
    if (const auto difference = metadataDifference (held, readMetadata (written.file)); ! difference.empty())
        return fail (difference);

    return juce::Result::ok();
}
} // namespace osmira::render
