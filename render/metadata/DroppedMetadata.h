// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "metadata/FileMetadata.h"

#include <sndfile.h>

#include <string>
#include <vector>

namespace osmira::render
{
/** What an input holds besides its audio that libsndfile does not read, and so no render can
    carry, named for the user ("iXML chunk", "INFO IENG field", "2 FLAC pictures", "further
    ARTIST field"): the chunks of a WAV, RF64, AIFF or CAF that `file` (open for reading) lists,
    and the metadata blocks and comment fields of the FLAC at `path`. `hasBroadcast` says
    whether libsndfile read the file's bext chunk (one over 10 KiB it leaves out). The chunks of
    kinds libsndfile neither reads nor writes itself go into `chunks` instead, for the output
    to carry where its container can. */
std::vector<std::string> unreadMetadata (SNDFILE* file, const std::string& path, bool hasBroadcast,
                                         std::vector<RawChunk>& chunks);
} // namespace osmira::render
