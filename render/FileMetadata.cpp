// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FileMetadata.h"

#include <algorithm>
#include <array>

namespace osmira::render
{
namespace
{
// Carries tags, broadcast data, cue points, instrument data and raw chunks from one open sound
// file to another. readMetadata collects them in a FileMetadata, together with the names of what
// cannot travel. writeMetadata has fitMetadata cut that record to the output's format, sets each
// part on the file, and joins the names from both steps into one line for the user.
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
/** The software string of an AIFF file, read from its chunk. libsndfile keeps it in an APPL
    chunk after its "m3ga" signature, without a terminating zero, and hands it back from a
    buffer it does not terminate: whatever that buffer held after the text comes with it. */
std::optional<std::string> aiffSoftware (SNDFILE* file)
{
    SF_CHUNK_INFO wanted {};
    std::copy_n ("APPL", 4, wanted.id);
    wanted.id_size = 4;

    for (auto* chunk = sf_get_chunk_iterator (file, &wanted); chunk != nullptr; chunk = sf_next_chunk_iterator (chunk))
    {
        SF_CHUNK_INFO info {};

        if (sf_get_chunk_size (chunk, &info) != SF_ERR_NO_ERROR || info.datalen <= 4)
            continue;

        std::string data (info.datalen, '\0');
        info.data = data.data();

        if (sf_get_chunk_data (chunk, &info) != SF_ERR_NO_ERROR || data.compare (0, 4, "m3ga") != 0)
            continue;

        data.erase (0, 4);
        data.erase (std::find (data.begin(), data.end(), '\0'), data.end());
        return data;
    }

    return std::nullopt;
}
} // namespace

FileMetadata readMetadata (SNDFILE* file)
{
    FileMetadata metadata;
    SF_INFO info {};
    sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, (int) sizeof (info));
    const bool isAiff = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF;

    for (const auto kind : stringKinds)
    {
        if (kind == SF_STR_SOFTWARE && isAiff)
        {
            if (const auto software = aiffSoftware (file); software && ! software->empty())
                metadata.strings.emplace_back (kind, *software);

            continue;
        }

        if (const auto* text = sf_get_string (file, kind); text != nullptr && *text != '\0')
            metadata.strings.emplace_back (kind, text);
    }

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
