// SPDX-License-Identifier: AGPL-3.0-or-later
// What osmira-render does with metadata the output cannot hold as it is: texts longer than the
// output's container takes are shortened on a whole character, a long bext coding history
// keeps its chunk, texts come through in their own encoding, and whatever the output will not
// hold is named in one line on stderr rather than lost without a word.
#include "metadata/FileMetadata.h"
#include "support/RendererFiles.h"

#include <gtest/gtest.h>

#include <optional>

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <fstream>
#include <iterator>
#include <sstream>

using osmira::test::runRenderer;
using osmira::test::TemporaryFolder;

namespace
{
/** A chunk for libsndfile to add to a WAV, AIFF or CAF it writes. libsndfile pads it to a
    multiple of 4 bytes, which a list's reader takes for a field: lists here are such multiples. */
struct Chunk
{
    std::string id, data;
};

/** What a fixture holds besides a short stereo tone. */
struct Fixture
{
    std::vector<std::pair<int, std::string>> tags;
    std::string codingHistory; // with a bext chunk when not empty
    std::vector<Chunk> chunks;
    int cuePoints = 0;
};

bool writeFixture (const std::string& path, int format, const Fixture& fixture)
{
    SF_INFO info {};
    info.format = format;
    info.channels = 2;
    info.samplerate = 44100;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);

    if (file == nullptr)
        return false;

    for (const auto& [kind, text] : fixture.tags)
        sf_set_string (file, kind, text.c_str());

    if (! fixture.codingHistory.empty())
    {
        auto broadcast = std::make_unique<osmira::render::BroadcastInfo>();
        std::strcpy (broadcast->description, "a take of the session");
        std::strcpy (broadcast->originator, "field recorder");
        std::memset (broadcast->umid, 0x5a, sizeof (broadcast->umid));
        broadcast->time_reference_low = 123456789;
        std::copy (fixture.codingHistory.begin(), fixture.codingHistory.end(), broadcast->coding_history);
        broadcast->coding_history_size = (uint32_t) fixture.codingHistory.size();
        sf_command (file, SFC_SET_BROADCAST_INFO, broadcast.get(),
                    (int) (offsetof (osmira::render::BroadcastInfo, coding_history) + fixture.codingHistory.size() + 1));
    }

    if (fixture.cuePoints > 0)
    {
        SF_CUES cues {};
        cues.cue_count = (uint32_t) fixture.cuePoints;

        for (int i = 0; i < fixture.cuePoints; ++i)
        {
            cues.cue_points[i].indx = i + 1;
            cues.cue_points[i].position = cues.cue_points[i].sample_offset = (uint32_t) (100 * (i + 1));
            cues.cue_points[i].fcc_chunk = 0x61746164; // "data"
        }

        sf_command (file, SFC_SET_CUE, &cues, (int) sizeof (cues));
    }

    for (const auto& chunk : fixture.chunks)
    {
        SF_CHUNK_INFO info {};
        std::copy (chunk.id.begin(), chunk.id.end(), info.id);
        info.id_size = (unsigned) chunk.id.size();
        info.datalen = (unsigned) chunk.data.size();
        info.data = const_cast<char*> (chunk.data.data());
        sf_set_chunk (file, &info);
    }

    std::vector<short> samples (2 * 3000, 1000);
    const bool written = sf_writef_short (file, samples.data(), 3000) == 3000;
    return sf_close (file) == 0 && written;
}

std::string little32 (uint32_t value)
{
    return { (char) (value & 0xff), (char) (value >> 8 & 0xff), (char) (value >> 16 & 0xff), (char) (value >> 24) };
}

/** A RIFF list of (id, text) fields, as LIST's data. */
std::string riffList (const std::string& type, const std::vector<std::pair<std::string, std::string>>& fields)
{
    auto data = type;

    for (auto [id, text] : fields)
    {
        text.push_back ('\0');
        data += id + little32 ((uint32_t) text.size()) + text + (text.size() % 2 != 0 ? std::string (1, '\0') : "");
    }

    return data;
}

/** The tags libsndfile reads of a file, through the renderer's own reading. */
std::map<int, std::string> tagsOf (const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);
    std::map<int, std::string> tags;

    if (file == nullptr)
        return tags;

    for (const auto& [kind, text] : osmira::render::readMetadata (file).strings)
        tags[kind] = text;

    sf_close (file);
    return tags;
}

/** The lines of a run's output that say what the output does not hold (whole). */
std::vector<std::string> notHeldLines (const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in (output);

    for (std::string line; std::getline (in, line);)
        if (line.rfind ("osmira-render: the output will not hold", 0) == 0 || line.rfind ("osmira-render: shortened", 0) == 0)
            lines.push_back (line);

    return lines;
}

bool endsOnWholeCharacter (const std::string& text)
{
    return juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size());
}

struct LongComment
{
    const char* name;
    const char* outputExtension;
    size_t commentBytes;
    bool shortened;
};

void PrintTo (const LongComment& c, std::ostream* os) { *os << c.name; }

class RendererLongComment : public ::testing::TestWithParam<LongComment>
{
};
} // namespace

TEST_P (RendererLongComment, IsShortenedOnACharacterWithANote)
{
    // "ü" (two bytes) after one "a": a cut at an even byte count would split a character.
    const auto& c = GetParam();
    std::string comment = "a";

    while (comment.size() < c.commentBytes)
        comment += "\xc3\xbc";

    TemporaryFolder folder;
    const auto input = folder ("in.flac"), output = folder (std::string ("out.") + c.outputExtension),
               again = folder (std::string ("again.") + c.outputExtension);
    ASSERT_TRUE (writeFixture (input, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                               { { { SF_STR_TITLE, "Field" }, { SF_STR_COMMENT, comment }, { SF_STR_ARTIST, "Ann" } } }));

    const auto run = runRenderer ({ "--stopped", "--tail", "0", input, output });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto tags = tagsOf (output);
    ASSERT_EQ (tags.count (SF_STR_COMMENT), 1u) << run.output;
    const auto& kept = tags.at (SF_STR_COMMENT);

    EXPECT_EQ (tags.at (SF_STR_TITLE), "Field");
    EXPECT_EQ (tags.at (SF_STR_ARTIST), "Ann");
    EXPECT_EQ (comment.compare (0, kept.size(), kept), 0);
    EXPECT_TRUE (endsOnWholeCharacter (kept));

    if (c.shortened)
    {
        EXPECT_LT (kept.size(), comment.size());
        // Shortened to what the container takes, not to nothing or to some small round figure.
        EXPECT_GT (kept.size(), 2000u);
        EXPECT_EQ (notHeldLines (run.output),
                   std::vector<std::string> { "osmira-render: shortened to fit the output: comment tag (" + std::to_string (kept.size())
                                              + " of " + std::to_string (comment.size()) + " bytes)" });
    }
    else
    {
        EXPECT_EQ (kept, comment);
        EXPECT_TRUE (notHeldLines (run.output).empty()) << run.output;
    }

    // The output is whole: the renderer reads it again, and it holds all it held.
    const auto second = runRenderer ({ "--stopped", "--tail", "0", output, again });
    ASSERT_EQ (second.exitCode, 0) << second.output;
    EXPECT_EQ (tagsOf (again), tags);
    EXPECT_TRUE (notHeldLines (second.output).empty()) << second.output;
}

INSTANTIATE_TEST_SUITE_P (
    Containers, RendererLongComment,
    ::testing::Values (LongComment { "AiffPastItsHeader", "aiff", 60001, true },
                       LongComment { "AiffPastItsReader", "aiff", 9001, true },
                       LongComment { "WavPastItsReader", "wav", 51197, true },
                       LongComment { "WavThatFits", "wav", 2001, false },
                       LongComment { "Rf64PastItsReader", "rf64", 4001, true },
                       LongComment { "CafPastItsInfo", "caf", 16375, true },
                       LongComment { "CafThatFits", "caf", 16001, false },
                       LongComment { "FlacHoldsIt", "flac", 60001, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (RendererBroadcast, KeepsItsChunkWhateverTheCodingHistory)
{
    // A coding history grows by a line each time a file is coded again; libsndfile's fixed
    // SF_BROADCAST_INFO holds 256 bytes of it, and its reader takes a bext chunk of 10 KiB.
    const std::string line = "A=PCM,F=48000,W=24,M=stereo,T=field recorder take\r\n";

    // The last: libsndfile's own line, added when the input was written, takes it past what
    // its reader would take back once this render's line follows.
    for (const auto& [lines, shortened] : std::vector<std::pair<int, bool>> { { 6, false }, { 40, false }, { 186, true } })
    {
        SCOPED_TRACE (lines);
        std::string history;

        for (int i = 0; i < lines; ++i)
            history += line;

        TemporaryFolder folder;
        const auto input = folder ("in.wav"), output = folder ("out.wav");
        ASSERT_TRUE (writeFixture (input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, { {}, history }));

        const auto run = runRenderer ({ "--stopped", "--tail", "0", input, output });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        SF_INFO info {};
        SNDFILE* file = sf_open (output.c_str(), SFM_READ, &info);
        ASSERT_NE (file, nullptr);
        auto broadcast = std::make_unique<osmira::render::BroadcastInfo>();
        const bool has = sf_command (file, SFC_GET_BROADCAST_INFO, broadcast.get(), (int) sizeof (*broadcast)) == SF_TRUE;
        sf_close (file);
        ASSERT_TRUE (has) << run.output;

        EXPECT_STREQ (broadcast->description, "a take of the session");
        EXPECT_STREQ (broadcast->originator, "field recorder");
        EXPECT_EQ (broadcast->time_reference_low, 123456789u);
        EXPECT_EQ (std::string (broadcast->umid, sizeof (broadcast->umid)), std::string (sizeof (broadcast->umid), 0x5a));

        // The input's lines, whole and in order; libsndfile's line for each writing after them
        // (for the input's and this render's, or only this render's when shortened).
        const std::string kept (broadcast->coding_history);
        EXPECT_EQ (kept.compare (0, history.size(), history), 0);
        int coded = 0;

        for (auto at = kept.find ("T=libsndfile", history.size()); at != std::string::npos; at = kept.find ("T=libsndfile", at + 1))
            ++coded;

        EXPECT_EQ (coded, shortened ? 1 : 2) << kept.substr (history.size());

        if (shortened)
            EXPECT_EQ (notHeldLines (run.output), std::vector<std::string> { "osmira-render: shortened to fit the output: bext coding history ("
                                                                             + std::to_string (history.size()) + " of "
                                                                             + std::to_string (history.size() + std::strlen ("A=PCM,F=44100,W=16,M=stereo,T=\r\n") + std::strlen (sf_version_string())) + " bytes)" });
        else
            EXPECT_TRUE (notHeldLines (run.output).empty()) << run.output;
    }
}

// A libsndfile that reads back less of a coding history than it wrote (a library put before it
// stands for one): the output, short of what it was given, replaces nothing, and the user is
// told why, rather than getting a history cut without a word.
TEST (RendererBroadcast, ThatDoesNotReadBackAsWrittenReplacesNothing)
{
    std::string history;

    for (int i = 0; i < 40; ++i)
        history += "A=PCM,F=48000,W=24,M=stereo,T=field recorder take\r\n";

    TemporaryFolder folder;
    const auto input = folder ("in.wav"), output = folder ("out.wav");
    ASSERT_TRUE (writeFixture (input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, { {}, history }));
    std::ofstream (output) << "the old take";
    const auto before = osmira::test::snapshot (folder.path());

    // LD_PRELOAD splits at spaces, which the build tree's path may hold: the library is named
    // through a link in the temporary folder. It loses more than the line libsndfile adds.
    TemporaryFolder library;
    std::filesystem::create_symlink (OSMIRA_SHORTER_SNDFILE_READS, library ("shorter-reads.so"));
    const std::vector<std::string> shorterReads { "/usr/bin/env", "LD_PRELOAD=" + library ("shorter-reads.so"),
                                                  "OSMIRA_TEST_HISTORY_BYTES_LOST=200" };
    const auto run = runRenderer ({ "--stopped", "--tail", "0", input, output }, {}, {}, 0, shorterReads);

    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_NE (run.output.find ("cannot write " + output + ": the file written does not read back as written (its bext coding "
                                "history comes back as "),
               std::string::npos)
        << run.output;
    EXPECT_TRUE (osmira::test::snapshot (folder.path()) == before) << "a file changed or appeared";
}

namespace
{
/** A mono AIFF of a few frames with these chunks before its sound, byte by byte. */
std::string aiffWith (const std::vector<Chunk>& chunks)
{
    const auto big32 = [] (uint32_t v) { return std::string { (char) (v >> 24), (char) (v >> 16 & 0xff), (char) (v >> 8 & 0xff), (char) (v & 0xff) }; };
    // 1 channel, 4 frames, 16 bits, 44100 Hz as an 80-bit float.
    const std::string comm = std::string ("\0\1", 2) + big32 (4) + std::string ("\0\x10\x40\x0e\xac\x44\0\0\0\0\0\0", 12);
    std::string body = "AIFFCOMM" + big32 ((uint32_t) comm.size()) + comm;

    for (const auto& chunk : chunks)
        body += chunk.id + big32 ((uint32_t) chunk.data.size()) + chunk.data + (chunk.data.size() % 2 != 0 ? std::string (1, '\0') : "");

    body += "SSND" + big32 (8 + 8) + std::string (16, '\0');
    return "FORM" + big32 ((uint32_t) body.size()) + body;
}

struct AiffText
{
    const char* name;
    std::string bytes;    // of the chunks
    std::string expected; // the text, in UTF-8
};

void PrintTo (const AiffText& t, std::ostream* os) { *os << t.name; }

class RendererAiffText : public ::testing::TestWithParam<AiffText>
{
};
} // namespace

TEST_P (RendererAiffText, ComesThroughExactly)
{
    const auto& t = GetParam();
    TemporaryFolder folder;
    const auto input = folder ("in.aiff");
    std::ofstream (input, std::ios::binary) << aiffWith ({ { "NAME", t.bytes }, { "(c) ", t.bytes }, { "ANNO", t.bytes } });

    for (const auto* extension : { "flac", "aiff", "caf" })
    {
        SCOPED_TRACE (extension);
        const auto output = folder (std::string ("out.") + extension);
        const auto run = runRenderer ({ "--stopped", "--tail", "0", input, output });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (tagsOf (output), (std::map<int, std::string> { { SF_STR_TITLE, t.expected },
                                                                  { SF_STR_COPYRIGHT, t.expected },
                                                                  { SF_STR_COMMENT, t.expected } }));
    }
}

INSTANTIATE_TEST_SUITE_P (
    Encodings, RendererAiffText,
    ::testing::Values (AiffText { "Ascii", "Aiff Copy", "Aiff Copy" },
                       AiffText { "CountedTerminatingZero", std::string ("Aiff Copy\0", 10), "Aiff Copy" },
                       AiffText { "Utf8", "\xc2\xa9 2026 \xc3\x9cn\xc3\xaf L\xc3\xa4""bel", "\xc2\xa9 2026 \xc3\x9cn\xc3\xaf L\xc3\xa4""bel" },
                       AiffText { "MacRoman", "\xa9 2026 \x86n\x95 L\x8a""bel", "\xc2\xa9 2026 \xc3\x9cn\xc3\xaf L\xc3\xa4""bel" }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
/** A FLAC metadata block: its header (type, and whether it is the last) and data. */
std::string flacBlock (int type, const std::string& data, bool last)
{
    const auto size = (uint32_t) data.size();
    return std::string { (char) (type | (last ? 0x80 : 0)), (char) (size >> 16), (char) (size >> 8 & 0xff), (char) (size & 0xff) } + data;
}

std::string vorbisComments (const std::vector<std::string>& fields)
{
    auto data = little32 (4) + "test" + little32 ((uint32_t) fields.size());

    for (const auto& field : fields)
        data += little32 ((uint32_t) field.size()) + field;

    return data;
}

std::string flacPicture()
{
    const auto big32 = [] (uint32_t v) { return std::string { (char) (v >> 24), (char) (v >> 16 & 0xff), (char) (v >> 8 & 0xff), (char) (v & 0xff) }; };
    return big32 (3) + big32 (9) + "image/png" + big32 (0) + big32 (1) + big32 (1) + big32 (24) + big32 (0) + big32 (4) + "\x89PNG";
}

/** A cue sheet of one track (not a CD's): catalogue, lead-in, flags, then the tracks. */
std::string flacCueSheet()
{
    std::string data (128, '\0');
    data += std::string (8, '\0') + std::string (1 + 258, '\0') + std::string (1, '\2');
    // Track 1 at 0 with one index, then the lead-out (255) at the end with none.
    data += std::string (8, '\0') + "\1" + std::string (12, '\0') + std::string (1 + 13, '\0') + "\1" + std::string (8, '\0')
          + "\1" + std::string (3, '\0');
    const auto end = std::string ("\0\0\0\0\0\0\x0b\xb8", 8); // 3000 frames
    data += end + "\xff" + std::string (12, '\0') + std::string (1 + 13, '\0') + std::string (1, '\0');
    return data;
}

/** The FLAC at `path` with these blocks in place of all but its stream information. */
bool replaceFlacBlocks (const std::string& path, const std::vector<std::pair<int, std::string>>& blocks)
{
    std::ifstream in (path, std::ios::binary);
    const std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    if (bytes.compare (0, 4, "fLaC") != 0)
        return false;

    size_t at = 4;

    for (bool last = false; ! last;)
    {
        last = (bytes[at] & 0x80) != 0;
        at += 4 + ((size_t) (unsigned char) bytes[at + 1] << 16 | (size_t) (unsigned char) bytes[at + 2] << 8 | (unsigned char) bytes[at + 3]);
    }

    auto rebuilt = "fLaC" + flacBlock (0, bytes.substr (8, 34), false);

    for (size_t i = 0; i < blocks.size(); ++i)
        rebuilt += flacBlock (blocks[i].first, blocks[i].second, i + 1 == blocks.size());

    std::ofstream (path, std::ios::binary | std::ios::trunc) << rebuilt << bytes.substr (at);
    return true;
}
} // namespace

TEST (RendererMetadataNotHeld, IsNamedInOneLine)
{
    TemporaryFolder folder;
    const auto run = [&folder] (const std::string& input, const std::string& outputName)
    {
        const auto rendered = runRenderer ({ "--stopped", "--tail", "0", input, folder (outputName) });
        EXPECT_EQ (rendered.exitCode, 0) << rendered.output;
        return notHeldLines (rendered.output);
    };
    using Lines = std::vector<std::string>;

    // Chunks libsndfile does not read (carried into a WAV, not into a FLAC), INFO fields it has
    // no tag for, names of cue points it writes without them.
    const auto wav = folder ("in.wav");
    ASSERT_TRUE (writeFixture (wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                               { { { SF_STR_TITLE, "Field" } }, {},
                                 { { "iXML", "<BWFXML><PROJECT>p</PROJECT></BWFXML>" }, { "id3 ", std::string ("ID3\4\0\0\0\0\0\0", 10) },
                                   { "LIST", riffList ("INFO", { { "IENG", "Eng" }, { "ISRC", "Src" }, { "IKEY", "k" }, { "INAM", "Field" } }) },
                                   { "LIST", riffList ("adtl", { { "labl", std::string ("\1\0\0\0Verse 1", 11) } }) } },
                                 1 }));
    EXPECT_EQ (run (wav, "out.wav"), (Lines { "osmira-render: the output will not hold the input's "
                                              "INFO IENG field, INFO ISRC field, INFO IKEY field, marker name" }));
    EXPECT_EQ (run (wav, "out.flac"), (Lines { "osmira-render: the output will not hold the input's cue points, iXML chunk, "
                                               "id3 chunk, INFO IENG field, INFO ISRC field, INFO IKEY field, marker name" }));

    // Pictures, a cue sheet, a repeated field and one libsndfile has no tag for, in a FLAC.
    const auto flac = folder ("in.flac");
    ASSERT_TRUE (writeFixture (flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {}));
    ASSERT_TRUE (replaceFlacBlocks (flac, { { 4, vorbisComments ({ "ARTIST=Ann", "TITLE=Field", "ARTIST=Bo", "ISRC=XX0000000001" }) },
                                            { 6, flacPicture() }, { 5, flacCueSheet() }, { 6, flacPicture() } }));
    EXPECT_EQ (tagsOf (flac), (std::map<int, std::string> { { SF_STR_TITLE, "Field" }, { SF_STR_ARTIST, "Ann" } }));
    EXPECT_EQ (run (flac, "out.flac"), (Lines { "osmira-render: the output will not hold the input's further ARTIST field, "
                                                "ISRC field, 2 FLAC pictures, FLAC cue sheet" }));

    // Tags and chunks libsndfile reads, in an output whose container has no place for them.
    const auto tagged = folder ("tagged.wav");
    ASSERT_TRUE (writeFixture (tagged, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                               { { { SF_STR_TITLE, "Field" }, { SF_STR_DATE, "2026" } }, "A=PCM,F=48000\r\n" }));
    EXPECT_EQ (run (tagged, "out.aiff"), (Lines { "osmira-render: the output will not hold the input's date tag, bext chunk" }));
    EXPECT_EQ (run (tagged, "out.w64"), (Lines { "osmira-render: the output will not hold the input's title tag, date tag, bext chunk" }));
    EXPECT_EQ (run (tagged, "out.wav"), Lines {});
}

namespace
{
/** The data of the first chunk `id` in the file at `path`, if it has one. */
std::optional<std::string> chunkData (const std::string& path, const std::string& id)
{
    SF_INFO info {};
    auto* file = sf_open (path.c_str(), SFM_READ, &info);

    if (file == nullptr)
        return std::nullopt;

    SF_CHUNK_INFO wanted {};
    std::copy (id.begin(), id.end(), wanted.id);
    wanted.id_size = (unsigned) id.size();
    std::optional<std::string> found;

    if (auto* chunk = sf_get_chunk_iterator (file, &wanted); chunk != nullptr)
    {
        SF_CHUNK_INFO size {};

        if (sf_get_chunk_size (chunk, &size) == SF_ERR_NO_ERROR)
        {
            std::string data (size.datalen, '\0');
            size.data = data.data();

            if (sf_get_chunk_data (chunk, &size) == SF_ERR_NO_ERROR)
                found = data;
        }
    }

    sf_close (file);
    return found;
}
} // namespace

// Chunks libsndfile lists but does not read (iXML, id3, a vendor's own) go byte for byte into an
// output of their own kind of container, as far as the header's room goes; the rest are named.
TEST (RendererMetadataChunks, GoAsTheyAreIntoTheirOwnKindOfContainer)
{
    TemporaryFolder folder;
    const std::string ixml = "<BWFXML><PROJECT>a take</PROJECT></BWFXML>\n\n"; // 48 bytes
    const std::string vendor ("\1\2\3\4\0\0\xff\xfe", 8);
    const std::string large (47 * 1024, 'x'); // past the room the header keeps, short of what libsndfile writes

    struct Case
    {
        int format;
        const char* input;
        const char* output;
        bool carried;
    };

    for (const auto& c : { Case { SF_FORMAT_WAV | SF_FORMAT_PCM_16, "in.wav", "out.wav", true },
                           Case { SF_FORMAT_WAV | SF_FORMAT_PCM_16, "in.wav", "out.rf64", true },
                           Case { SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "in.aiff", "out.aiff", true },
                           Case { SF_FORMAT_CAF | SF_FORMAT_PCM_16, "in.caf", "out.caf", true },
                           Case { SF_FORMAT_WAV | SF_FORMAT_PCM_16, "in.wav", "out.aiff", false },
                           Case { SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "in.aiff", "out.flac", false } })
    {
        ASSERT_TRUE (writeFixture (folder (c.input), c.format, { {}, {}, { { "iXML", ixml }, { "ABCD", vendor }, { "big ", large } } }));
        const auto run = runRenderer ({ "--stopped", "--tail", "0", folder (c.input), folder (c.output) });
        ASSERT_EQ (run.exitCode, 0) << c.output << ": " << run.output;

        if (c.carried)
        {
            EXPECT_EQ (chunkData (folder (c.output), "iXML"), ixml) << c.output;
            EXPECT_EQ (chunkData (folder (c.output), "ABCD"), vendor) << c.output;
            EXPECT_EQ (notHeldLines (run.output), std::vector<std::string> { "osmira-render: the output will not hold the input's big chunk" })
                << c.output;
        }
        else
        {
            EXPECT_EQ (notHeldLines (run.output),
                       std::vector<std::string> { "osmira-render: the output will not hold the input's iXML chunk, ABCD chunk, big chunk" })
                << c.output;
        }
    }
}

// An AIFF's text chunks are read before its other chunks are listed: the listing still finds
// every chunk, whichever text chunk was read last.
TEST (RendererMetadataChunks, AreAllFoundBesideAnAiffsTexts)
{
    TemporaryFolder folder;
    const std::string ixml = "<BWFXML><PROJECT>a take</PROJECT></BWFXML>\n\n";
    ASSERT_TRUE (writeFixture (folder ("in.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                               { { { SF_STR_TITLE, "Field" }, { SF_STR_COMMENT, "a note" } }, {}, { { "iXML", ixml } } }));

    const auto same = runRenderer ({ "--stopped", "--tail", "0", folder ("in.aiff"), folder ("out.aiff") });
    ASSERT_EQ (same.exitCode, 0) << same.output;
    EXPECT_EQ (chunkData (folder ("out.aiff"), "iXML"), ixml);
    EXPECT_EQ (tagsOf (folder ("out.aiff")), (std::map<int, std::string> { { SF_STR_TITLE, "Field" }, { SF_STR_COMMENT, "a note" } }));
    EXPECT_TRUE (notHeldLines (same.output).empty()) << same.output;

    const auto other = runRenderer ({ "--stopped", "--tail", "0", folder ("in.aiff"), folder ("out.wav") });
    ASSERT_EQ (other.exitCode, 0) << other.output;
    EXPECT_EQ (notHeldLines (other.output), std::vector<std::string> { "osmira-render: the output will not hold the input's iXML chunk" });
}
