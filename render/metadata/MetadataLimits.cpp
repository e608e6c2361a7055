// SPDX-License-Identifier: AGPL-3.0-or-later
#include "metadata/MetadataLimits.h"

#include "text/Utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

namespace osmira::render
{
namespace
{
enum class Family
{
    wav, rf64, aiff, caf, flac, ogg, other
};

Family familyOf (int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: return Family::wav;
        case SF_FORMAT_RF64: return Family::rf64;
        case SF_FORMAT_AIFF: return Family::aiff;
        case SF_FORMAT_CAF: return Family::caf;
        case SF_FORMAT_FLAC: return Family::flac;
        case SF_FORMAT_OGG: return Family::ogg;
        default: return Family::other;
    }
}

constexpr auto unlimited = std::numeric_limits<size_t>::max();

/** libsndfile builds a WAV, RF64 or AIFF header in one buffer that it grows by doubling and
    will not grow past 100 KiB, both writing and reading: a header of up to half that always
    fits, where a longer one may lose a chunk's size and leave the file unreadable. The fixed
    chunks (format, 100 cue points, the sampler chunk) take under 4 KiB of it. */
constexpr size_t headerRoom = 50 * 1024 - 4 * 1024;

/** libsndfile gathers a CAF's info chunk in 16 KiB and leaves out each string that would fill it. */
constexpr size_t cafInfoRoom = 16 * 1024 - 1;

/** A FLAC metadata block's length has 24 bits; the vendor string and the counts take a little. */
constexpr size_t flacCommentRoom = (size_t (1) << 24) - 1 - 1024;

/** libsndfile reads a bext chunk of up to 10 KiB, 602 bytes of it before the coding history,
    and when writing one appends a line of its own, of under 128 bytes, to the history. */
constexpr size_t bextFixedBytes = 602, bextAddedLine = 128;
constexpr size_t longestCodingHistory = 10 * 1024 - bextFixedBytes - bextAddedLine;

/** libsndfile keeps 127 bytes of a software string, after appending its own name to one that
    lacks it. */
constexpr size_t softwareRoom = 127;

/** The key of a tag in CAF's info chunk and FLAC's comments, as libsndfile writes it. */
const char* keyOf (int kind)
{
    switch (kind)
    {
        case SF_STR_TITLE: return "title";
        case SF_STR_COPYRIGHT: return "copyright";
        case SF_STR_SOFTWARE: return "software";
        case SF_STR_ARTIST: return "artist";
        case SF_STR_COMMENT: return "comment";
        case SF_STR_DATE: return "date";
        case SF_STR_ALBUM: return "album";
        case SF_STR_LICENSE: return "license";
        case SF_STR_TRACKNUMBER: return "tracknumber";
        case SF_STR_GENRE: return "genre";
        default: return "";
    }
}

std::string tagName (int kind)
{
    switch (kind)
    {
        case SF_STR_LICENSE: return "licence tag";
        case SF_STR_TRACKNUMBER: return "track number tag";
        default: return std::string (keyOf (kind)) + " tag";
    }
}

bool holdsTag (Family container, int kind)
{
    switch (container)
    {
        case Family::wav: case Family::rf64: return kind != SF_STR_LICENSE;
        case Family::aiff:
            return kind == SF_STR_TITLE || kind == SF_STR_COPYRIGHT || kind == SF_STR_SOFTWARE || kind == SF_STR_ARTIST
                || kind == SF_STR_COMMENT;
        case Family::caf: case Family::flac: case Family::ogg: return true;
        case Family::other: return false;
    }

    return false;
}

/** The longest text of `kind` that the container's reader in libsndfile takes back. */
size_t longestText (Family container, int kind)
{
    switch (container)
    {
        // An INFO entry is read into 2 KiB, with its terminating zero and padding to even.
        case Family::wav: case Family::rf64: return 2045;
        // A text chunk is read into 8 KiB; one of 8 KiB or more (less 2 for a name or an
        // annotation, 1 for an author) makes the whole file unreadable.
        case Family::aiff:
            return kind == SF_STR_COPYRIGHT ? 8191 : kind == SF_STR_ARTIST ? 8190 : 8189;
        default: return unlimited;
    }
}

/** What a text of `length` bytes takes of the container's room, at most. */
size_t textCost (Family container, int kind, size_t length)
{
    switch (container)
    {
        case Family::wav: case Family::rf64: case Family::aiff: return 12 + length + 2;
        case Family::caf: return std::strlen (keyOf (kind)) + length + 2;
        case Family::flac: return 4 + std::strlen (keyOf (kind)) + 1 + length;
        default: return 0;
    }
}

size_t roomOf (Family container)
{
    switch (container)
    {
        case Family::wav: case Family::rf64: case Family::aiff: return headerRoom;
        case Family::caf: return cafInfoRoom;
        case Family::flac: return flacCommentRoom;
        default: return unlimited;
    }
}

/** What libsndfile appends to a software string that does not name it already. */
size_t softwareSuffixLength (const std::string& text)
{
    return text.find ("libsndfile") != std::string::npos ? 0 : std::strlen (" ()") + std::strlen (sf_version_string());
}

std::string shortenedNote (const std::string& what, size_t kept, size_t whole)
{
    return what + " (" + std::to_string (kept) + " of " + std::to_string (whole) + " bytes)";
}

std::string codingHistoryOf (const BroadcastInfo& broadcast)
{
    const auto size = std::min<size_t> (broadcast.coding_history_size, sizeof (broadcast.coding_history));
    return std::string (broadcast.coding_history, ::strnlen (broadcast.coding_history, size));
}

/** The history cut to `bytes`, at the end of a line where one ends in time: its oldest lines,
    those of the recording, matter most, and libsndfile adds this render's line after them. */
std::string shortenHistory (const std::string& history, size_t bytes)
{
    const auto lineEnd = history.rfind ('\n', bytes - 1);
    return lineEnd != std::string::npos ? history.substr (0, lineEnd + 1) : utf8::shortened (history, bytes);
}

std::string joined (const std::vector<std::string>& items)
{
    std::string text;

    for (const auto& item : items)
        text += (text.empty() ? "" : ", ") + item;

    return text;
}
} // namespace

FittedMetadata fitMetadata (const FileMetadata& metadata, int format)
{
    const auto container = familyOf (format);
    FittedMetadata fitted;
    auto& out = fitted.metadata;
    auto room = roomOf (container);

    if (metadata.broadcast)
    {
        if (container == Family::wav || container == Family::rf64)
        {
            out.broadcast = metadata.broadcast;
            const auto history = codingHistoryOf (*metadata.broadcast);
            auto kept = history;

            if (history.size() > longestCodingHistory)
            {
                kept = shortenHistory (history, longestCodingHistory);
                fitted.shortened.push_back (shortenedNote ("bext coding history", kept.size(), history.size()));
            }

            std::fill (std::begin (out.broadcast->coding_history), std::end (out.broadcast->coding_history), '\0');
            std::copy (kept.begin(), kept.end(), out.broadcast->coding_history);
            out.broadcast->coding_history_size = (uint32_t) kept.size();
            room -= 8 + bextFixedBytes + kept.size() + bextAddedLine;
        }
    }

    std::vector<size_t> order;

    for (size_t i = 0; i < metadata.strings.size(); ++i)
    {
        if (holdsTag (container, metadata.strings[i].first))
            order.push_back (i);
        else
            fitted.leftOut.push_back (tagName (metadata.strings[i].first));
    }

    if (metadata.broadcast && ! out.broadcast)
        fitted.leftOut.push_back ("bext chunk");

    // The shortest first, so that one long text cannot crowd the others out of the room.
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b)
                      { return metadata.strings[a].second.size() < metadata.strings[b].second.size(); });
    std::vector<std::optional<std::string>> kept (metadata.strings.size());

    for (const auto index : order)
    {
        const auto& [kind, text] = metadata.strings[index];
        const auto suffix = kind == SF_STR_SOFTWARE ? softwareSuffixLength (text) : 0;
        auto longest = longestText (container, kind);

        if (kind == SF_STR_SOFTWARE)
            longest = std::min (longest, softwareRoom - suffix);

        const auto overhead = textCost (container, kind, suffix);
        longest = std::min (longest, room > overhead ? room - overhead : 0);
        const auto fitting = utf8::shortened (text, longest);

        if (fitting.empty())
        {
            fitted.leftOut.push_back (tagName (kind));
            continue;
        }

        if (fitting.size() < text.size())
            fitted.shortened.push_back (shortenedNote (tagName (kind), fitting.size(), text.size()));

        if (room != unlimited)
            room -= textCost (container, kind, fitting.size() + suffix);

        kept[index] = fitting;
    }

    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i])
            out.strings.emplace_back (metadata.strings[i].first, *kept[i]);

    const bool wav = container == Family::wav;

    if (metadata.cues)
    {
        if (wav)
            out.cues = metadata.cues;
        else
            fitted.leftOut.push_back ("cue points");
    }

    if (metadata.instrument)
    {
        if (wav)
            out.instrument = metadata.instrument;
        else
            fitted.leftOut.push_back ("instrument (sampler) chunk");
    }

    // Chunks libsndfile does not read go as they are into a container of their own kind, in
    // the header's room the texts left (in CAF's header, what its info chunk does not take).
    // libsndfile pads each chunk it writes to four bytes: only those it writes exactly go.
    const bool sameKind = metadata.chunksFrom == (container == Family::rf64 ? SF_FORMAT_WAV : format & SF_FORMAT_TYPEMASK)
                       && (container == Family::wav || container == Family::rf64 || container == Family::aiff
                           || container == Family::caf);
    auto chunkRoom = container == Family::caf ? headerRoom - cafInfoRoom : room;

    for (const auto& chunk : metadata.chunks)
    {
        const auto cost = 8 + chunk.data.size() + (chunk.data.size() & 1);

        if (sameKind && chunk.data.size() % 4 == 0 && cost <= chunkRoom)
        {
            out.chunks.push_back (chunk);
            chunkRoom -= cost;
        }
        else
        {
            fitted.leftOut.push_back (chunk.id.substr (0, chunk.id.find_last_not_of (' ') + 1) + " chunk");
        }
    }

    return fitted;
}

std::string notHeldLine (const std::vector<std::string>& leftOut, const std::vector<std::string>& shortened)
{
    std::string line;

    if (! leftOut.empty())
        line = "the output will not hold the input's " + joined (leftOut);

    if (! shortened.empty())
        line += (line.empty() ? "shortened to fit the output: " : "; shortened to fit it: ") + joined (shortened);

    return line.empty() ? line : "osmira-render: " + line;
}
} // namespace osmira::render
