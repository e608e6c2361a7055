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
// Moves tags, broadcast data, cue points, sampler data and raw chunks between open libsndfile
// handles and a FileMetadata. readMetadata collects them from an input, writeMetadata cuts them to
// the output's container through fitMetadata and returns what the file was given, and
// metadataDifference compares that with a later reading of the same file. fitMetadata finds its
// text limits by calling readMetadata on small files in memory, so a change to how strings are
// read here also moves those limits.
constexpr std::array<int, 10> stringKinds { SF_STR_TITLE,   SF_STR_COPYRIGHT, SF_STR_SOFTWARE,    SF_STR_ARTIST,
                                            SF_STR_COMMENT, SF_STR_DATE,      SF_STR_ALBUM,       SF_STR_LICENSE,
                                            SF_STR_TRACKNUMBER, SF_STR_GENRE };

/** The chunk `get` fills, when the file has one. */
template <typename Chunk>
std::optional<Chunk> chunkOf (SNDFILE* file, int get)
{
    // The whole record's size goes to libsndfile, so a BroadcastInfo offers its full 16 KiB of
    // history.
    Chunk chunk {};

    if (sf_command (file, get, &chunk, (int) sizeof (chunk)) != SF_TRUE)
        return std::nullopt;

    return chunk;
}

/** How many cue points carry a name: libsndfile writes the points without them. */
int namedCues (const SF_CUES& cues)
{
    // The count comes from the record and may pass the array's 100 entries: a count of 130 still
    // scans only 100.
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
        // Empty texts are skipped, so on this path a kind is listed at most once and only with
        // text.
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

    // Either a base note or a loop keeps the record: base note 0 with one loop stays.
    if (metadata.instrument && metadata.instrument->basenote == 0 && metadata.instrument->loop_count == 0)
        metadata.instrument.reset();

    // Has to follow the broadcast query, whose result tells unreadMetadata whether the bext chunk
    // was read.
    metadata.unread = unreadMetadata (file, path, metadata.broadcast.has_value(), metadata.chunks);
    // An RF64 input is stored as SF_FORMAT_WAV, which fitMetadata matches for both WAV and RF64
    // outputs.
    metadata.chunksFrom = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX
                              ? SF_FORMAT_WAV
                              : info.format & SF_FORMAT_TYPEMASK;

    // The points themselves are still carried; only their names and those beyond 100 are reported.
    // With 130 points the note says 30, and the test for more than 100 keeps the unsigned
    // subtraction from wrapping.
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

WrittenMetadata writeMetadata (SNDFILE* file, const FileMetadata& metadata)
{
    SF_INFO info {};
    sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, (int) sizeof (info));
    // The format comes from the open handle, so the limits are those of the container being
    // written. `held` refers into `fitted`: chunks erased below vanish from the returned record
    // too.
    auto fitted = fitMetadata (metadata, info.format);
    auto& held = fitted.metadata;

    for (const auto& [kind, text] : held.strings)
        sf_set_string (file, kind, text.c_str());

    // The size covers the history in use plus its terminating zero: 100 bytes of history pass the
    // offset plus 101. fitMetadata zero-fills the buffer and caps the history well below 16 KiB,
    // so this stays inside the record.
    if (auto broadcast = held.broadcast)
        sf_command (file, SFC_SET_BROADCAST_INFO, &*broadcast,
                    (int) (offsetof (BroadcastInfo, coding_history) + broadcast->coding_history_size + 1));

    if (auto cues = held.cues)
        sf_command (file, SFC_SET_CUE, &*cues, (int) sizeof (*cues));

    if (auto instrument = held.instrument)
        sf_command (file, SFC_SET_INSTRUMENT, &*instrument, (int) sizeof (*instrument));

    // A refused chunk moves from `held` to the left-out names, so metadataDifference will not look
    // for it. Exactly four bytes of the id are copied, so an id must have at least four.
    const auto refused = std::remove_if (held.chunks.begin(), held.chunks.end(), [&] (RawChunk& chunk)
    {
        SF_CHUNK_INFO info {};
        std::copy_n (chunk.id.data(), 4, info.id);
        info.id_size = 4;
        info.datalen = (unsigned) chunk.data.size();
        info.data = chunk.data.data();

        if (sf_set_chunk (file, &info) == SF_ERR_NO_ERROR)
            return false;

        // Drops the padding of short ids: "id3 " is named "id3 chunk".
        fitted.leftOut.push_back (chunk.id.substr (0, chunk.id.find_last_not_of (' ') + 1) + " chunk");
        return true;
    });
    held.chunks.erase (refused, held.chunks.end());

    // Taken from the input's record, because fitMetadata does not copy `unread` into its result.
    fitted.leftOut.insert (fitted.leftOut.end(), metadata.unread.begin(), metadata.unread.end());
    return { std::move (held), notHeldLine (fitted.leftOut, fitted.shortened) };
}

// Reports the first difference only, and looks one way: whatever `back` holds beyond `held`
// passes.
std::string metadataDifference (const FileMetadata& held, const FileMetadata& back)
{
    for (const auto& [kind, text] : held.strings)
    {
        // Searched from the end, so the last text of a kind counts, as in fitMetadata's own
        // probing.
        const auto found = std::find_if (back.strings.rbegin(), back.strings.rend(), [kind = kind] (const auto& s) { return s.first == kind; });

        if (found == back.strings.rend())
            return "its " + tagName (kind) + " is missing";

        // libsndfile names itself after a software tag that does not.
        const auto& backText = found->second;
        // A prefix is enough for software: "mixer" matches "mixer" followed by libsndfile's
        // addition, but not "mix".
        const bool same = kind == SF_STR_SOFTWARE ? backText.compare (0, text.size(), text) == 0 : backText == text;

        if (! same)
            return "its " + tagName (kind) + " comes back with " + std::to_string (backText.size()) + " bytes, not "
                 + std::to_string (text.size());
    }

    if (held.broadcast)
    {
        if (! back.broadcast)
            return "its bext chunk is missing";

        const auto& a = *held.broadcast;
        const auto& b = *back.broadcast;
        // Stops at the first zero, the stated size or the buffer's end, whichever comes first, so
        // an unterminated history is not overrun.
        const auto history = [] (const BroadcastInfo& info)
        { return std::string (info.coding_history, ::strnlen (info.coding_history, std::min<size_t> (info.coding_history_size, sizeof (info.coding_history)))); };
        const auto heldHistory = history (a), backHistory = history (b);

        // These fields have fixed widths and need no terminating zero, hence memcmp over the full
        // width, padding included.
        if (std::memcmp (a.description, b.description, sizeof (a.description)) != 0
            || std::memcmp (a.originator, b.originator, sizeof (a.originator)) != 0
            || std::memcmp (a.originator_reference, b.originator_reference, sizeof (a.originator_reference)) != 0
            || std::memcmp (a.origination_date, b.origination_date, sizeof (a.origination_date)) != 0
            || std::memcmp (a.origination_time, b.origination_time, sizeof (a.origination_time)) != 0
            || a.time_reference_low != b.time_reference_low || a.time_reference_high != b.time_reference_high)
            return "its bext chunk's fields differ";

        // libsndfile adds a line of its own after the history.
        if (backHistory.compare (0, heldHistory.size(), heldHistory) != 0)
            return "its bext coding history comes back as " + std::to_string (backHistory.size()) + " bytes, short of the "
                 + std::to_string (heldHistory.size()) + " written";
    }

    // Only the number of points is compared, as their names are not written.
    if (held.cues && (! back.cues || back.cues->cue_count != held.cues->cue_count))
        return "its cue points are not all there";

    if (held.instrument && ! back.instrument)
        return "its instrument chunk is missing";

    // Position does not matter, but id and data must match byte for byte. fitMetadata lets through
    // only data in multiples of four bytes, so no padding gets in the way.
    for (const auto& chunk : held.chunks)
        if (std::none_of (back.chunks.begin(), back.chunks.end(), [&] (const RawChunk& c) { return c.id == chunk.id && c.data == chunk.data; }))
            return "its " + chunk.id.substr (0, chunk.id.find_last_not_of (' ') + 1) + " chunk is not as written";

    return {};
}
} // namespace osmira::render
