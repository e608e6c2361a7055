// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audiofile/DeclaredHeader.h"

#include "audiofile/SndfileChunks.h"

#include <cstdint>
#include <string>

namespace osmira::render
{
namespace
{
/** An unsigned number of `bytes` bytes at `at`, in the byte order given. */
long long numberAt (const std::string& data, size_t at, size_t bytes, bool bigEndian)
{
    unsigned long long value = 0;

    for (size_t i = 0; i < bytes; ++i)
        value |= (unsigned long long) (unsigned char) data[at + i] << (8 * (bigEndian ? bytes - 1 - i : i));

    return (long long) (value & 0x7fffffffffffffffULL);
}

/** The declared count, when it is more than libsndfile found. */
std::optional<long long> beyond (long long declared, long long held)
{
    return declared > held ? std::make_optional (declared) : std::nullopt;
}
} // namespace

int bytesPerFrame (const SF_INFO& info)
{
    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return info.channels;
        case SF_FORMAT_PCM_16: return 2 * info.channels;
        case SF_FORMAT_PCM_24: return 3 * info.channels;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4 * info.channels;
        case SF_FORMAT_DOUBLE: return 8 * info.channels;
        default: return 0;
    }
}

HeaderDeclares declaredBeyondHeld (SNDFILE* file, const SF_INFO& info)
{
    HeaderDeclares header;
    const long long held = info.frames;

    switch (info.format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV: case SF_FORMAT_WAVEX:
            // The data chunk's size, compared where frames have a size of their own.
            if (const auto bytes = chunkSize (file, "data"))
                if (isPlaceholderSize (*bytes) || (bytesPerFrame (info) > 0 && *bytes > held * bytesPerFrame (info)))
                    header.dataBytes = *bytes;

            break;

        case SF_FORMAT_AIFF:
            // COMM: the channels in 16 bits, then the frames in 32, big-endian.
            if (const auto comm = chunkData (file, "COMM"); ! comm.empty() && comm.front().size() >= 6)
                header.aiffFrames = beyond (numberAt (comm.front(), 2, 4, true), held);

            break;

        case SF_FORMAT_RF64:
            // ds64: the RIFF size, the data size and the frames, 64 bits each, little-endian.
            if (const auto ds64 = chunkData (file, "ds64"); ! ds64.empty() && ds64.front().size() >= 24)
                header.rf64Frames = beyond (numberAt (ds64.front(), 16, 8, false), held);

            break;

        default:
            break;
    }

    return header;
}
} // namespace osmira::render
