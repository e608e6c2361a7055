// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <optional>

namespace osmira::render
{
/** What a WAV, RF64 or AIFF header declares of its audio where libsndfile found less. libsndfile
    quietly shortens a file whose header declares more audio than it holds, and takes a pipe
    writer's placeholder size as "to the end"; no query reports the size declared, so it is read
    from the header's own chunks, as the containers lay them out, through libsndfile's chunk
    interface. */
struct HeaderDeclares
{
    std::optional<long long> dataBytes;  // a WAV data chunk's size, when more than the file holds or a placeholder
    std::optional<long long> aiffFrames; // an AIFF COMM chunk's frame count, when the file holds fewer
    std::optional<long long> rf64Frames; // an RF64 ds64 chunk's frame count, when the file holds fewer
};

/** What the header of `file`, just opened with `info`, declares beyond what it holds. */
HeaderDeclares declaredBeyondHeld (SNDFILE* file, const SF_INFO& info);

/** What a WAV's data size is when the writer could not go back to fill it in (sox and ffmpeg
    writing to a pipe): no length at all, which libsndfile takes as "to the end of the file". */
constexpr bool isPlaceholderSize (long long bytes)
{
    return bytes == 0x7ffff000LL || bytes == 0xffffffffLL;
}

/** The bytes a frame takes in an encoding of fixed size (integer and float); 0 for others. */
int bytesPerFrame (const SF_INFO& info);
} // namespace osmira::render
