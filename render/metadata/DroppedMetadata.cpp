// SPDX-License-Identifier: AGPL-3.0-or-later
#include "metadata/DroppedMetadata.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace osmira::render
{
namespace
{
/** Items counted by name, in the order first found: "2 FLAC pictures". */
class Tally
{
public:
    void add (const std::string& singular)
    {
        const auto found = std::find_if (counts.begin(), counts.end(), [&] (const auto& c) { return c.first == singular; });

        if (found == counts.end())
            counts.emplace_back (singular, 1);
        else
            ++found->second;
    }

    std::vector<std::string> named() const
    {
        std::vector<std::string> names;

        for (const auto& [name, count] : counts)
            names.push_back (count == 1 ? name : std::to_string (count) + " " + name + "s");

        return names;
    }

private:
    std::vector<std::pair<std::string, int>> counts;
};

uint32_t littleEndian32 (const unsigned char* bytes)
{
    return (uint32_t) bytes[0] | (uint32_t) bytes[1] << 8 | (uint32_t) bytes[2] << 16 | (uint32_t) bytes[3] << 24;
}

std::string upper (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::toupper (c); });
    return text;
}

/** A chunk id as shown: without the spaces that pad it to four characters. */
std::string shownId (std::string id)
{
    id.erase (id.find_last_not_of (' ') + 1);
    return id;
}

// Chunks that are the file's structure or audio, or whose content libsndfile reads (cue points
// and loops it passes on as such, texts as tags), per family of containers.
const std::set<std::string> riffKnown { "RIFF", "RIFX", "RF64", "ds64", "WAVE", "fmt ", "data", "fact", "PEAK", "bext",
                                        "cue ", "smpl", "JUNK", "junk", "PAD ", "pad ", "FLLR", "LIST" };
const std::set<std::string> aiffKnown { "FORM", "COMM", "SSND", "FVER", "PEAK", "MARK", "INST", "APPL",
                                        "NAME", "AUTH", "(c) ", "ANNO" };
const std::set<std::string> aiffTextChunks { "NAME", "AUTH", "(c) ", "ANNO" };
const std::set<std::string> cafKnown { "caff", "desc", "data", "pakt", "kuki", "free", "info", "peak" };
// The INFO fields libsndfile reads as tags.
const std::set<std::string> infoRead { "ISFT", "ICOP", "INAM", "IART", "ICMT", "ICRD", "IGNR", "IPRD", "ITRK" };
// The FLAC comment fields libsndfile reads as tags (the first of each).
const std::set<std::string> flacFieldsRead { "TITLE", "COPYRIGHT", "SOFTWARE", "ARTIST", "COMMENT",
                                             "DATE", "ALBUM", "LICENSE", "TRACKNUMBER", "GENRE" };

/** The fields of a RIFF LIST chunk that libsndfile does not read. */
void tallyList (const std::string& data, Tally& tally)
{
    const auto type = data.substr (0, 4);

    if (type != "INFO" && type != "adtl")
    {
        tally.add ("LIST " + shownId (type) + " chunk");
        return;
    }

    // libsndfile stops reading an INFO list at a field too long for its 2 KiB buffer.
    bool stopped = false;

    for (size_t at = 4; at + 8 <= data.size();)
    {
        const auto id = data.substr (at, 4);
        const auto size = (size_t) littleEndian32 ((const unsigned char*) data.data() + at + 4);
        const auto padded = size + (size & 1);
        stopped = stopped || (type == "INFO" && padded >= 2048);

        if (type == "adtl" ? id != "labl" : (stopped || infoRead.count (id) == 0))
            tally.add (type + " " + shownId (id) + " field");

        at += 8 + padded;
    }
}

/** A chunk's whole data, when it is of a size worth carrying. */
std::optional<std::string> dataOf (SF_CHUNK_ITERATOR* chunk, unsigned size)
{
    // Anything near the room a header has could not be carried anyway.
    if (size > 1u << 20)
        return std::nullopt;

    SF_CHUNK_INFO info {};
    std::string data (size, '\0');
    info.datalen = size;
    info.data = data.data();
    return sf_get_chunk_data (chunk, &info) == SF_ERR_NO_ERROR ? std::make_optional (data) : std::nullopt;
}

/** The chunks libsndfile lists for a WAV, RF64, AIFF or CAF, tallied where it does not read them. */
void tallyChunks (SNDFILE* file, bool hasBroadcast, Tally& tally, std::vector<RawChunk>& unknown)
{
    SF_INFO info {};
    sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, (int) sizeof (info));
    const auto container = info.format & SF_FORMAT_TYPEMASK;
    const bool aiff = container == SF_FORMAT_AIFF, caf = container == SF_FORMAT_CAF;
    const auto& known = aiff ? aiffKnown : caf ? cafKnown : riffKnown;
    std::set<std::string> textsSeen;
    bool hasLists = false;

    for (auto* chunk = sf_get_chunk_iterator (file, nullptr); chunk != nullptr; chunk = sf_next_chunk_iterator (chunk))
    {
        SF_CHUNK_INFO peek {};

        if (sf_get_chunk_size (chunk, &peek) != SF_ERR_NO_ERROR)
            continue;

        const auto size = peek.datalen;

        // The id comes with the data: a peek at its first bytes (an APPL's signature) serves.
        std::array<char, 4> start {};
        peek.datalen = std::min<unsigned> (peek.datalen, (unsigned) start.size());
        peek.data = start.data();

        if (sf_get_chunk_data (chunk, &peek) != SF_ERR_NO_ERROR)
            continue;

        const auto id = std::string (peek.id, std::min<unsigned> (peek.id_size, 4));
        const auto signature = std::string (start.data(), peek.datalen);

        if (id == "LIST" && ! aiff && ! caf)
            hasLists = true;
        else if (id == "APPL" && signature != "m3ga")
            tally.add ("APPL " + shownId (signature) + " chunk");
        else if (id == "bext" && ! hasBroadcast)
            tally.add ("bext chunk");
        else if (aiff && aiffTextChunks.count (id) != 0 && ! textsSeen.insert (id).second)
            tally.add ("further " + shownId (id) + " chunk");
        else if (known.count (id) == 0)
        {
            if (const auto data = dataOf (chunk, size))
                unknown.push_back ({ id, *data });
            else
                tally.add (shownId (id) + " chunk");
        }
    }

    if (! hasLists)
        return;

    // libsndfile keeps one iterator per file: the lists have a walk of their own.
    SF_CHUNK_INFO wanted {};
    std::copy_n ("LIST", 4, wanted.id);
    wanted.id_size = 4;

    for (auto* chunk = sf_get_chunk_iterator (file, &wanted); chunk != nullptr; chunk = sf_next_chunk_iterator (chunk))
    {
        SF_CHUNK_INFO list {};

        if (sf_get_chunk_size (chunk, &list) != SF_ERR_NO_ERROR)
            continue;

        if (list.datalen < 4 || list.datalen > (1u << 20))
        {
            tally.add ("LIST chunk");
            continue;
        }

        std::string data (list.datalen, '\0');
        list.data = data.data();

        if (sf_get_chunk_data (chunk, &list) == SF_ERR_NO_ERROR)
            tallyList (data, tally);
    }
}

/** The comment fields of a FLAC's Vorbis comment block that libsndfile does not read: those it
    has no tag for, and any after the first of a field it reads. */
void tallyComments (const FLAC__StreamMetadata_VorbisComment& comments, Tally& tally)
{
    std::set<std::string> seen;

    for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
    {
        const auto& entry = comments.comments[i];
        const std::string field ((const char*) entry.entry, entry.length);
        const auto key = upper (field.substr (0, field.find ('=')));

        if (flacFieldsRead.count (key) == 0)
            tally.add (key + " field");
        else if (! seen.insert (key).second)
            tally.add ("further " + key + " field");
    }
}

/** The metadata blocks and comment fields of a FLAC that libsndfile does not read, through
    libFLAC's metadata iterator. */
void tallyFlac (const std::string& path, Tally& tally)
{
    // An ID3v2 tag before the stream, which some taggers add, and libFLAC and libsndfile skip.
    std::array<char, 3> head {};

    if (std::ifstream (path, std::ios::binary).read (head.data(), head.size()) && std::string (head.data(), head.size()) == "ID3")
        tally.add ("ID3v2 tag");

    const std::unique_ptr<FLAC__Metadata_SimpleIterator, void (*) (FLAC__Metadata_SimpleIterator*)>
        blocks (FLAC__metadata_simple_iterator_new(), FLAC__metadata_simple_iterator_delete);

    if (blocks == nullptr || ! FLAC__metadata_simple_iterator_init (blocks.get(), path.c_str(), true, false))
        return;

    do
    {
        switch (FLAC__metadata_simple_iterator_get_block_type (blocks.get()))
        {
            case FLAC__METADATA_TYPE_STREAMINFO: case FLAC__METADATA_TYPE_PADDING: case FLAC__METADATA_TYPE_SEEKTABLE: break;
            case FLAC__METADATA_TYPE_APPLICATION: tally.add ("FLAC application block"); break;
            case FLAC__METADATA_TYPE_CUESHEET: tally.add ("FLAC cue sheet"); break;
            case FLAC__METADATA_TYPE_PICTURE: tally.add ("FLAC picture"); break;
            case FLAC__METADATA_TYPE_VORBIS_COMMENT:
            {
                const std::unique_ptr<FLAC__StreamMetadata, void (*) (FLAC__StreamMetadata*)>
                    block (FLAC__metadata_simple_iterator_get_block (blocks.get()), FLAC__metadata_object_delete);

                if (block != nullptr)
                    tallyComments (block->data.vorbis_comment, tally);

                break;
            }
            default: tally.add ("FLAC metadata block"); break;
        }
    } while (FLAC__metadata_simple_iterator_next (blocks.get()));
}
} // namespace

std::vector<std::string> unreadMetadata (SNDFILE* file, const std::string& path, bool hasBroadcast,
                                         std::vector<RawChunk>& chunks)
{
    SF_INFO info {};
    sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, (int) sizeof (info));
    Tally tally;

    switch (info.format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_RF64: case SF_FORMAT_AIFF: case SF_FORMAT_CAF:
            tallyChunks (file, hasBroadcast, tally, chunks);
            break;
        case SF_FORMAT_FLAC:
            if (! path.empty())
                tallyFlac (path, tally);
            break;
        default:
            break;
    }

    return tally.named();
}
} // namespace osmira::render
