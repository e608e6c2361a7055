// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <optional>
#include <string>

namespace osmira::render
{
/** What only libsndfile's log tells of a file's header. libsndfile quietly shortens a WAV, W64,
    RF64 or AIFF whose header declares more audio than the file holds, and takes a pipe writer's
    placeholder size as "to the end"; no query reports the size the header declared, so it is
    read from the log's wording, which a test checks against the libsndfile in use. */
struct HeaderLog
{
    std::optional<long long> dataBytes;  // a RIFF-like data chunk's declared size
    std::optional<long long> aiffFrames; // an AIFF COMM chunk's frame count, when the file holds fewer
    std::optional<long long> rf64Frames; // an RF64 ds64 chunk's frame count, when the file holds fewer
};

/** The log of `file`, just opened. */
std::string logOf (SNDFILE* file);

HeaderLog readHeaderLog (const std::string& log);
} // namespace osmira::render
