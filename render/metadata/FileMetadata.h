// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace osmira::render
{
/** A broadcast (bext) chunk with room for any coding history libsndfile reads (it takes bext
    chunks of up to 10 KiB): the fixed SF_BROADCAST_INFO holds 256 bytes of it, and a longer
    one would not fit back into the output at all. */
typedef SF_BROADCAST_INFO_VAR (16 * 1024) BroadcastInfo;

/** A chunk of a WAV, RF64, AIFF or CAF that libsndfile lists but does not read (iXML, id3,
    cart, ...), carried as it is into an output of the same kind of container. */
struct RawChunk
{
    std::string id; // four bytes
    std::string data;
};

/** What libsndfile carries of a file besides its audio: the string tags, a WAV's broadcast
    (bext) chunk, cue points and the instrument (sampler) chunk. A render changes the audio,
    not what it is, who made it or where its loops are, so these go from input to output. */
struct FileMetadata
{
    std::vector<std::pair<int, std::string>> strings; // SF_STR_* and its text, in UTF-8
    std::optional<BroadcastInfo> broadcast;
    std::optional<SF_CUES> cues;
    std::optional<SF_INSTRUMENT> instrument;
    /** Chunks libsndfile does not read, and the container they came from (its SF_FORMAT_ type,
        RF64 and WAVEX as WAV): they fit only a container of the same kind. */
    std::vector<RawChunk> chunks;
    int chunksFrom = 0;
    /** What the file holds that libsndfile does not pass on, named for the user ("iXML chunk",
        "2 FLAC pictures"): whatever the output, it will not hold these. */
    std::vector<std::string> unread;
};

/** What `file`, open for reading, carries; `path` (the same file) lets it name what the file
    holds beyond what libsndfile reads. */
FileMetadata readMetadata (SNDFILE* file, const std::string& path = {});

/** What a file was given of some metadata, and what it will not hold of it. */
struct WrittenMetadata
{
    FileMetadata held;   // what the file should read back as holding
    std::string notHeld; // the line that tells the user what it will not hold or holds only in part; empty when none
};

/** Gives `file`, open for writing with no audio written yet, what its container can hold of
    `metadata`, shortening texts and coding history to what libsndfile writes and reads back
    whole. */
WrittenMetadata writeMetadata (SNDFILE* file, const FileMetadata& metadata);

/** What of `held`, which a file was given, does not come back from `back`, read from that file:
    "its comment tag comes back with 1000 of its 2045 bytes"; empty when all of it does.
    libsndfile's own additions (its name after a software tag, its line after a coding
    history) are no difference. */
std::string metadataDifference (const FileMetadata& held, const FileMetadata& back);
} // namespace osmira::render
