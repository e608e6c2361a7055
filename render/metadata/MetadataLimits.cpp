// SPDX-License-Identifier: AGPL-3.0-or-later
#include "metadata/MetadataLimits.h"

#include "audiofile/MemoryFile.h"
#include "text/Utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>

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

/** What of a tag of `kind` comes back, through the renderer's own reading, from a file of
    `format` that libsndfile wrote with `text` as that tag; nothing when the file does not read. */
std::optional<std::string> readBack (int format, int kind, const std::string& text)
{
    MemoryFile memory;
    SF_INFO info {};
    info.format = format;
    info.channels = 1;
    info.samplerate = 44100;
    auto* written = memory.open (SFM_WRITE, info);

    if (written == nullptr)
        return std::nullopt;

    sf_set_string (written, kind, text.c_str());
    const short silence = 0;
    sf_writef_short (written, &silence, 1);
    sf_close (written);

    SF_INFO readInfo {};
    auto* read = memory.open (SFM_READ, readInfo);

    if (read == nullptr)
        return std::nullopt;

    std::optional<std::string> found;

    for (auto& [readKind, readText] : readMetadata (read).strings)
        if (readKind == kind)
            found = std::move (readText);

    sf_close (read);
    return found;
}

/** What libsndfile adds to a software string that does not name it, in bytes: what comes back
    of a short one beyond it. */
size_t softwareAddition (int format)
{
    const auto back = readBack (format, SF_STR_SOFTWARE, "a");
    return back && back->size() > 1 && (*back)[0] == 'a' ? back->size() - 1 : 0;
}

/** What libsndfile appends to a software string that does not name it already. */
size_t softwareSuffixLength (int format, const std::string& text)
{
    return text.find ("libsndfile") != std::string::npos ? 0 : softwareAddition (format);
}

/** The longest text of `kind` that a file of the container libsndfile writes and reads back
    gives back whole, with what libsndfile adds to a software string; found once per container
    and kind by trying texts in memory, so that it holds for the libsndfile in use. A text past
    a reader's buffer comes back cut, or leaves the whole file unreadable (an AIFF's). */
size_t longestText (Family container, int format, int kind)
{
    if (container != Family::wav && container != Family::rf64 && container != Family::aiff && container != Family::caf)
        return unlimited;

    static std::map<std::pair<int, int>, size_t> found;
    const auto probeFormat = (format & SF_FORMAT_TYPEMASK) | SF_FORMAT_PCM_16;
    const auto key = std::pair (probeFormat, kind);

    if (const auto known = found.find (key); known != found.end())
        return known->second;

    const auto added = kind == SF_STR_SOFTWARE ? softwareAddition (probeFormat) : 0;
    const auto whole = [&] (size_t length)
    {
        const std::string text (length, 'a');
        const auto back = readBack (probeFormat, kind, text);
        return back && back->size() == length + added && back->compare (0, length, text) == 0;
    };

    // The longest that comes back whole, short of the room the header has for all texts.
    size_t good = 0, bad = roomOf (container) + 1;

    while (bad - good > 1)
    {
        const auto middle = good + (bad - good) / 2;
        (whole (middle) ? good : bad) = middle;
    }

    return found[key] = good + added;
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

std::string tagName (int kind)
{
    switch (kind)
    {
        case SF_STR_LICENSE: return "licence tag";
        case SF_STR_TRACKNUMBER: return "track number tag";
        default: return std::string (keyOf (kind)) + " tag";
    }
}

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
        const auto suffix = kind == SF_STR_SOFTWARE ? softwareSuffixLength (format, text) : 0;
        // The longest text comes back whole with its suffix; a text that needs none may be longer by as much.
        auto longest = longestText (container, format, kind);

        if (longest != unlimited)
            longest -= std::min (longest, suffix);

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
