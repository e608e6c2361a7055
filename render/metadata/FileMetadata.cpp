// SPDX-License-Identifier: AGPL-3.0-or-later
#include "metadata/FileMetadata.h"

#include "metadata/AiffText.h"
#include "metadata/DroppedMetadata.h"
#include "metadata/MetadataLimits.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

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

/** How many cue points carry a name: libsndfile writes the points without them. */
int namedCues (const SF_CUES& cues)
{
    const auto end = cues.cue_points + std::min<uint32_t> (cues.cue_count, 100);
    return (int) std::count_if (cues.cue_points, end, [] (const auto& cue) { return cue.name[0] != '\0'; });
}
} // namespace

FileMetadata readMetadata (SNDFILE* file, const std::string& path)
{
    FileMetadata metadata;
    SF_INFO info {};
    sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, (int) sizeof (info));

    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF)
    {
        metadata.strings = aiffTexts (file);
    }
    else
    {
        for (const auto kind : stringKinds)
            if (const auto* text = sf_get_string (file, kind); text != nullptr && *text != '\0')
                metadata.strings.emplace_back (kind, text);
    }

    metadata.broadcast = chunkOf<BroadcastInfo> (file, SFC_GET_BROADCAST_INFO);
    metadata.cues = chunkOf<SF_CUES> (file, SFC_GET_CUE);
    metadata.instrument = chunkOf<SF_INSTRUMENT> (file, SFC_GET_INSTRUMENT);

    // libsndfile 1.2 answers for WAV with an empty record whether or not the chunk held
    // anything: an empty one is not worth a chunk in the output.
    if (metadata.cues && metadata.cues->cue_count == 0)
        metadata.cues.reset();

    if (metadata.instrument && metadata.instrument->basenote == 0 && metadata.instrument->loop_count == 0)
        metadata.instrument.reset();

    metadata.unread = unreadMetadata (file, path, metadata.broadcast.has_value(), metadata.chunks);
    metadata.chunksFrom = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX
                              ? SF_FORMAT_WAV
                              : info.format & SF_FORMAT_TYPEMASK;

    if (metadata.cues)
    {
        if (const auto named = namedCues (*metadata.cues); named > 0)
            metadata.unread.push_back (named == 1 ? "marker name" : std::to_string (named) + " marker names");

        // SF_CUES has room for 100 points.
        if (uint32_t count = 0; sf_command (file, SFC_GET_CUE_COUNT, &count, (int) sizeof (count)) == SF_TRUE && count > 100)
            metadata.unread.push_back (std::to_string (count - 100) + " cue points past the 100th");
    }

    return metadata;
}

std::string writeMetadata (SNDFILE* file, const FileMetadata& metadata)
{
    SF_INFO info {};
    sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, (int) sizeof (info));
    auto fitted = fitMetadata (metadata, info.format);
    const auto& held = fitted.metadata;

    for (const auto& [kind, text] : held.strings)
        sf_set_string (file, kind, text.c_str());

    if (auto broadcast = held.broadcast)
        sf_command (file, SFC_SET_BROADCAST_INFO, &*broadcast,
                    (int) (offsetof (BroadcastInfo, coding_history) + broadcast->coding_history_size + 1));

    if (auto cues = held.cues)
        sf_command (file, SFC_SET_CUE, &*cues, (int) sizeof (*cues));

    if (auto instrument = held.instrument)
        sf_command (file, SFC_SET_INSTRUMENT, &*instrument, (int) sizeof (*instrument));

    for (auto chunk : held.chunks)
    {
        SF_CHUNK_INFO info {};
        std::copy_n (chunk.id.data(), 4, info.id);
        info.id_size = 4;
        info.datalen = (unsigned) chunk.data.size();
        info.data = chunk.data.data();

        if (sf_set_chunk (file, &info) != SF_ERR_NO_ERROR)
            fitted.leftOut.push_back (chunk.id.substr (0, chunk.id.find_last_not_of (' ') + 1) + " chunk");
    }

    fitted.leftOut.insert (fitted.leftOut.end(), metadata.unread.begin(), metadata.unread.end());
    return notHeldLine (fitted.leftOut, fitted.shortened);
}
} // namespace osmira::render
