// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audiofile/SndfileChunks.h"

#include <algorithm>

namespace osmira::render
{
namespace
{
SF_CHUNK_INFO chunkInfo (const char (&id)[5])
{
    SF_CHUNK_INFO wanted {};
    std::copy_n (id, 4, wanted.id);
    wanted.id_size = 4;
    return wanted;
}
} // namespace

std::optional<std::uint32_t> chunkSize (SNDFILE* file, const char (&id)[5])
{
    auto wanted = chunkInfo (id);
    std::optional<std::uint32_t> size;

    // Each listing runs to its end: libsndfile keeps one iterator per file, and only an
    // iterator that has reached its end forgets the id it was asked for, which a listing of
    // every chunk would otherwise go on filtering by.
    for (auto* chunk = sf_get_chunk_iterator (file, &wanted); chunk != nullptr; chunk = sf_next_chunk_iterator (chunk))
        if (SF_CHUNK_INFO info {}; ! size && sf_get_chunk_size (chunk, &info) == SF_ERR_NO_ERROR)
            size = info.datalen;

    return size;
}

std::vector<std::string> chunkData (SNDFILE* file, const char (&id)[5])
{
    auto wanted = chunkInfo (id);
    std::vector<std::string> found;

    for (auto* chunk = sf_get_chunk_iterator (file, &wanted); chunk != nullptr; chunk = sf_next_chunk_iterator (chunk))
    {
        SF_CHUNK_INFO info {};

        if (sf_get_chunk_size (chunk, &info) != SF_ERR_NO_ERROR)
            continue;

        std::string data (info.datalen, '\0');
        info.data = data.data();

        if (info.datalen == 0 || sf_get_chunk_data (chunk, &info) == SF_ERR_NO_ERROR)
            found.push_back (std::move (data));
    }

    return found;
}
} // namespace osmira::render
