// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render keeps what a file says about itself: its tags and its broadcast (bext) chunk go
// from input to output wherever the output's container has a place for them.
#include "metadata/FileMetadata.h"
#include "support/RendererFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

using osmira::test::runRenderer;
using osmira::test::TemporaryFolder;

namespace
{
constexpr std::array<int, 10> tagKinds { SF_STR_TITLE,   SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST,      SF_STR_COMMENT,
                                         SF_STR_DATE,    SF_STR_ALBUM,     SF_STR_LICENSE,  SF_STR_TRACKNUMBER, SF_STR_GENRE };

/** What a file reads back as: its tags, and its bext description and time reference. */
struct Described
{
    std::map<int, std::string> tags;
    std::optional<std::string> broadcast;
};

/** A short stereo file carrying every tag, a bext chunk, cues and a loop, as far as its
    container takes them. */
bool writeTagged (const std::string& path, int format)
{
    SF_INFO info {};
    info.format = format;
    info.channels = 2;
    info.samplerate = 44100;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);

    if (file == nullptr)
        return false;

    for (const auto kind : tagKinds)
        sf_set_string (file, kind, ("tag " + std::to_string (kind)).c_str());

    SF_BROADCAST_INFO broadcast {};
    std::strcpy (broadcast.description, "a take of the session");
    std::strcpy (broadcast.originator, "field recorder");
    broadcast.time_reference_low = 123456789;
    sf_command (file, SFC_SET_BROADCAST_INFO, &broadcast, sizeof (broadcast));

    std::vector<short> samples (2 * 3000, 1000);
    const bool written = sf_writef_short (file, samples.data(), 3000) == 3000;
    return sf_close (file) == 0 && written;
}

std::optional<Described> describe (const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);

    if (file == nullptr)
        return std::nullopt;

    Described described;

    // Through the renderer's own reading: libsndfile's sf_get_string can add stray bytes to an
    // AIFF's software string.
    for (const auto& [kind, text] : osmira::render::readMetadata (file).strings)
        if (std::find (tagKinds.begin(), tagKinds.end(), kind) != tagKinds.end())
            described.tags[kind] = text;

    if (SF_BROADCAST_INFO broadcast {}; sf_command (file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof (broadcast)) == SF_TRUE)
        described.broadcast = std::string (broadcast.description) + " / " + broadcast.originator + " / "
                            + std::to_string (broadcast.time_reference_low);

    sf_close (file);
    return described;
}

struct Pair
{
    const char* name;
    const char* inputExtension;
    int inputFormat;
    const char* outputExtension;
    std::set<int> outputTags; // what the output's container holds (this libsndfile's reading of it)
    bool outputBroadcast;
};

void PrintTo (const Pair& p, std::ostream* os) { *os << p.name; }

const std::set<int> allTags (tagKinds.begin(), tagKinds.end());
const std::set<int> riffTags { SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST, SF_STR_COMMENT,
                               SF_STR_DATE,  SF_STR_ALBUM,     SF_STR_TRACKNUMBER, SF_STR_GENRE };
const std::set<int> aiffTags { SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST, SF_STR_COMMENT };

class RendererMetadata : public ::testing::TestWithParam<Pair>
{
};
} // namespace

TEST_P (RendererMetadata, KeepsWhatTheOutputCanHold)
{
    const auto& p = GetParam();
    TemporaryFolder file;
    const auto input = file (std::string ("in.") + p.inputExtension), output = file (std::string ("out.") + p.outputExtension);
    ASSERT_TRUE (writeTagged (input, p.inputFormat));
    const auto source = describe (input);
    ASSERT_TRUE (source.has_value());
    ASSERT_FALSE (source->tags.empty());

    const auto run = runRenderer ({ "--stopped", "--tail", "0", input, output });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto rendered = describe (output);
    ASSERT_TRUE (rendered.has_value());

    std::map<int, std::string> expected;

    for (const auto& [kind, text] : source->tags)
        if (p.outputTags.count (kind) != 0)
            expected[kind] = text;

    EXPECT_EQ (rendered->tags, expected);
    EXPECT_EQ (rendered->broadcast, p.outputBroadcast ? source->broadcast : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P (
    Containers, RendererMetadata,
    ::testing::Values (Pair { "WavToWav", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", riffTags, true },
                       Pair { "WavToRf64", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "rf64", riffTags, true },
                       Pair { "Rf64ToWav", "rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, "wav", riffTags, true },
                       Pair { "WavToAiff", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "aiff", aiffTags, false },
                       Pair { "WavToFlac", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "flac", allTags, false },
                       Pair { "WavToW64", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "w64", {}, false },
                       Pair { "FlacToWav", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "wav", riffTags, false },
                       Pair { "FlacToCaf", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "caf", allTags, false },
                       Pair { "AiffToFlac", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "flac", allTags, false },
                       Pair { "CafToOgg", "caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, "ogg", allTags, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (RendererMetadataAiff, SoftwareStringsOfEveryLengthComeBackExactly)
{
    // libsndfile stores the software string of an AIFF unterminated, and its own reader hands
    // it back from a buffer it does not terminate either: what is left there after the text,
    // for instance from a longer string read before by a handle since closed, comes with it.
    TemporaryFolder folder;

    const auto write = [&folder] (const std::string& name, const std::string& text)
    {
        SF_INFO info {};
        info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        info.channels = 1;
        info.samplerate = 44100;
        SNDFILE* file = sf_open (folder (name).c_str(), SFM_WRITE, &info);
        EXPECT_NE (file, nullptr);
        sf_set_string (file, SF_STR_SOFTWARE, text.c_str());
        const short samples[4] {};
        sf_writef_short (file, samples, 4);
        sf_close (file);
    };

    const auto read = [&folder] (const std::string& name)
    {
        SF_INFO info {};
        SNDFILE* file = sf_open (folder (name).c_str(), SFM_READ, &info);
        EXPECT_NE (file, nullptr);
        const auto strings = osmira::render::readMetadata (file).strings;
        sf_close (file);
        return strings;
    };

    write ("long.aiff", std::string (200, 'x'));

    for (const std::string text : { "a", "ab", "abc", "tag 3", "a longer name of the software that wrote it" })
    {
        SCOPED_TRACE (text);
        write ("tagged.aiff", text);
        read ("long.aiff");
        const auto strings = read ("tagged.aiff");

        ASSERT_EQ (strings.size(), 1u);
        EXPECT_EQ (strings[0].first, SF_STR_SOFTWARE);
        EXPECT_EQ (strings[0].second, text + " (" + sf_version_string() + ")");
    }
}
