// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render's command line as its documents show it: every example in the manual page and
// in --help runs as written, and names that look like options are files after "--".
#include "support/BundleUnderTest.h"
#include "support/ChildRun.h"
#include "support/RendererFiles.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace fs = std::filesystem;
using osmira::test::runRenderer;
using osmira::test::writeSamples;

namespace
{
std::vector<int> commandLineNoise (size_t count)
{
    return osmira::test::noiseSamples (count, 17, 0xffff0000u, 2);
}

/** What a command prints (stdout and stderr); a command that fails or crashes fails the test. */
std::string outputOf (const std::vector<std::string>& command)
{
    const auto run = osmira::test::runChild (command);
    EXPECT_EQ (run.exitCode, 0) << osmira::test::describeEnd (run) << "\n" << run.output;
    return run.output;
}

/** The lines that start with the program's name, after their indentation: the examples. */
std::vector<std::string> examplesIn (const std::string& text)
{
    std::vector<std::string> examples;
    std::istringstream lines (text);

    for (std::string line; std::getline (lines, line);)
    {
        const auto start = line.find_first_not_of (' ');

        if (start != std::string::npos && line.compare (start, 14, "osmira-render ") == 0)
            examples.push_back (line.substr (start));
    }

    return examples;
}

/** A line's words as a shell splits them, with double quotes kept together. */
std::vector<std::string> wordsOf (const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;

    for (const char c : line)
    {
        if (c == '"')
            quoted = ! quoted, inWord = true;
        else if (c == ' ' && ! quoted)
        {
            if (inWord)
                words.push_back (word);

            word.clear();
            inWord = false;
        }
        else
            word += c, inWord = true;
    }

    if (inWord)
        words.push_back (word);

    return words;
}

class RendererCommandLine : public ::testing::Test
{
protected:
    osmira::test::TemporaryFolder folder;

    void SetUp() override
    {
        for (const auto& [name, format] : { std::pair ("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16),
                                            std::pair ("in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16),
                                            std::pair ("-in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16) })
            ASSERT_TRUE (writeSamples (folder (name), format, 2, 44100, commandLineNoise (2 * 4410), {}));

        // The LV2 installed where hosts look, for the examples that name it by its URI.
        const fs::path lv2 (osmira::test::bundleUnderTest (osmira::test::BundleFormat::lv2));
        fs::create_directories (folder.path() / "home" / ".lv2" / lv2.filename());
        fs::copy (lv2, folder.path() / "home" / ".lv2" / lv2.filename(), fs::copy_options::recursive);
    }

    /** Runs a command line as a user types it in the folder, where its files are. */
    osmira::test::RenderRun runHere (std::vector<std::string> arguments) const
    {
        return runRenderer (arguments, {}, folder ("home"), 0, { "/usr/bin/env", "-C", folder.path().string() });
    }

    void expectEachRuns (const std::vector<std::string>& examples) const
    {
        for (const auto& example : examples)
        {
            SCOPED_TRACE (example);
            auto words = wordsOf (example);
            words.erase (words.begin());
            const auto run = runHere (words);
            EXPECT_EQ (run.exitCode, 0) << run.output;
        }
    }
};
} // namespace

TEST_F (RendererCommandLine, EveryExampleInTheManualRunsAsWritten)
{
    // As man shows it: roff's own rendering, where a misplaced macro loses a space.
    const auto page = outputOf ({ "/usr/bin/groff", "-man", "-Tutf8", "-P-cbou", "-rLL=200n", OSMIRA_RENDER_MANUAL });
    const auto examples = examplesIn (page.substr (page.find ("\nEXAMPLE")));
    ASSERT_GE (examples.size(), 3u) << page;
    EXPECT_NE (page.find ("\"1/8 D\""), std::string::npos) << "a text with a space lost it";
    expectEachRuns (examples);
}

TEST_F (RendererCommandLine, EveryExampleInTheHelpRunsAsWritten)
{
    const auto run = runRenderer ({ "--help" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto examples = examplesIn (run.output);
    ASSERT_GE (examples.size(), 3u) << run.output;
    expectEachRuns (examples);
}

TEST_F (RendererCommandLine, NamesAfterTheEndOfOptionsAreFiles)
{
    for (const auto& arguments : { std::vector<std::string> { "--", "-in.wav", "-out.wav" },
                                   std::vector<std::string> { "--tail", "0", "--", "-in.wav", "-out.wav" } })
    {
        fs::remove (folder ("-out.wav"));
        const auto run = runHere (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (fs::exists (folder ("-out.wav"))) << run.output;
    }
}
