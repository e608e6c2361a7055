// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FileMetadata.h"

#include <array>

namespace osmira::render
{
namespace
{
constexpr std::array<int, 10> stringKinds { SF_STR_TITLE,   SF_STR_COPYRIGHT, SF_STR_SOFTWARE,    SF_STR_ARTIST,
                                            SF_STR_COMMENT, SF_STR_DATE,      SF_STR_ALBUM,       SF_STR_LICENSE,
                                            SF_STR_TRACKNUMBER, SF_STR_GENRE };

/** The chunk `get` fills, when the file has one. */
template <typename Chunk>
std::optional<Chunk> chunkOf (SNDFILE* file, int get)
{
    Chunk chunk {};

    if (sf_command (file, get, &chunk, (int) sizeof (chunk)) != SF_TRUE)
        return std::nullopt;

    return chunk;
}
} // namespace

FileMetadata readMetadata (SNDFILE* file)
{
    FileMetadata metadata;

    for (const auto kind : stringKinds)
        if (const auto* text = sf_get_string (file, kind); text != nullptr && *text != '\0')
            metadata.strings.emplace_back (kind, text);

    metadata.broadcast = chunkOf<SF_BROADCAST_INFO> (file, SFC_GET_BROADCAST_INFO);
    metadata.cues = chunkOf<SF_CUES> (file, SFC_GET_CUE);
    metadata.instrument = chunkOf<SF_INSTRUMENT> (file, SFC_GET_INSTRUMENT);

    // libsndfile 1.2 answers for WAV with an empty record whether or not the chunk held
    // anything: an empty one is not worth a chunk in the output.
    if (metadata.cues && metadata.cues->cue_count == 0)
        metadata.cues.reset();

    if (metadata.instrument && metadata.instrument->basenote == 0 && metadata.instrument->loop_count == 0)
        metadata.instrument.reset();

    return metadata;
}

void writeMetadata (SNDFILE* file, const FileMetadata& metadata)
{
    // Each call fails where the container has no place for the item; the rest still go in.
    for (const auto& [kind, text] : metadata.strings)
        sf_set_string (file, kind, text.c_str());

    if (auto broadcast = metadata.broadcast)
        sf_command (file, SFC_SET_BROADCAST_INFO, &*broadcast, (int) sizeof (*broadcast));

    if (auto cues = metadata.cues)
        sf_command (file, SFC_SET_CUE, &*cues, (int) sizeof (*cues));

    if (auto instrument = metadata.instrument)
        sf_command (file, SFC_SET_INSTRUMENT, &*instrument, (int) sizeof (*instrument));
}
} // namespace osmira::render
