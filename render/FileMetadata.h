// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace osmira::render
{
/** What libsndfile carries of a file besides its audio: the string tags, a WAV's broadcast
    (bext) chunk, cue points and the instrument (sampler) chunk. A render changes the audio,
    not what it is, who made it or where its loops are, so these go from input to output. */
struct FileMetadata
{
    std::vector<std::pair<int, std::string>> strings; // SF_STR_* and its text
    std::optional<SF_BROADCAST_INFO> broadcast;
    std::optional<SF_CUES> cues;
    std::optional<SF_INSTRUMENT> instrument;
};

/** What `file`, open for reading, carries. */
FileMetadata readMetadata (SNDFILE* file);

/** Gives `file`, open for writing with no audio written yet, what its container can hold of
    `metadata`: libsndfile refuses the rest (no bext in AIFF, no cues in FLAC), and that is no error. */
void writeMetadata (SNDFILE* file, const FileMetadata& metadata);
} // namespace osmira::render
