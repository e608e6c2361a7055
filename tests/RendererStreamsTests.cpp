// SPDX-License-Identifier: AGPL-3.0-or-later
// What osmira-render tells a user or a script: its version, why an input or output cannot be a
// stream, a failed write to standard output, the progress on a terminal, clipped samples, a
// sample rate the container refuses, and where an LV2 plug-in named by its URI is looked for.
#include "support/BundleUnderTest.h"
#include "support/ChildRun.h"
#include "support/RendererFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <pty.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using osmira::test::readSamples;
using osmira::test::runChild;
using osmira::test::runRenderer;
using osmira::test::writeSamples;

namespace
{
class RendererStreams : public ::testing::Test
{
protected:
    osmira::test::TemporaryFolder file;

    void writeNoise (const std::string& name, int frames, int sampleRate = 44100) const
    {
        ASSERT_TRUE (writeSamples (file (name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, sampleRate,
                                   osmira::test::noiseSamples ((size_t) frames, 5, 0xffff0000u, 2), {}));
    }

    /** The renderer with its stdout on `stdoutPath`, through a shell that only redirects. */
    osmira::test::ChildRun runWithStdoutOn (const std::string& stdoutPath, const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command { "/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$OSMIRA_STDOUT\"", OSMIRA_RENDER };
        command.insert (command.end(), arguments.begin(), arguments.end());
        osmira::test::ChildOptions options;
        options.environment.push_back ("OSMIRA_STDOUT=" + stdoutPath);
        return runChild (command, options);
    }
};

/** What a child wrote to the terminal it ran on, and how it ended. */
struct TerminalRun
{
    std::string output;
    int status = 0;
};

/** Runs the renderer with a pseudo-terminal as its stdin, stdout and stderr, as in a shell. */
TerminalRun runOnATerminal (const std::vector<std::string>& arguments)
{
    std::vector<std::string> command { OSMIRA_RENDER };
    command.insert (command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;

    for (auto& word : command)
        argv.push_back (word.data());

    argv.push_back (nullptr);
    int terminal = -1;
    const pid_t pid = ::forkpty (&terminal, nullptr, nullptr, nullptr);

    if (pid == 0)
    {
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    TerminalRun run;

    if (pid < 0)
        return run;

    // Read until the child's side closes (EIO once every copy of it is gone).
    char buffer[4096];

    for (ssize_t n; (n = ::read (terminal, buffer, sizeof (buffer))) > 0;)
        run.output.append (buffer, (size_t) n);

    ::close (terminal);
    ::waitpid (pid, &run.status, 0);
    return run;
}
} // namespace

TEST_F (RendererStreams, GivesItsVersionWithoutFiles)
{
    const auto run = runRenderer ({ "--version" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (std::regex_match (run.output, std::regex ("osmira-render [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << run.output;
}

// A dash would otherwise be taken for a file of that name in the current folder, and a FIFO
// refused as "a FIFO" without saying what the renderer takes instead.
TEST_F (RendererStreams, SaysThatInputAndOutputAreRegularFiles)
{
    writeNoise ("in.wav", 100);
    ASSERT_EQ (::mkfifo (file ("fifo.wav").c_str(), 0600), 0);

    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };

    for (const auto& c : { Case { { "-", file ("out.wav") }, 2, "INPUT must be a regular file: \"-\" (standard input) is not read" },
                           Case { { file ("in.wav"), "-" }, 2, "OUTPUT must be a regular file: \"-\" (standard output) is not written" },
                           Case { { file ("fifo.wav"), file ("out.wav") }, 1,
                                  "cannot read " + file ("fifo.wav") + ": it is a FIFO; the input must be a regular file" } })
    {
        const auto run = runRenderer (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_NE (run.output.find (c.message), std::string::npos) << run.output;
        EXPECT_FALSE (fs::exists (file ("out.wav")));
    }
}

// A script that reads the renderer's report must learn when it could not be written, and then
// nothing may have been replaced.
TEST_F (RendererStreams, AFailedWriteToStandardOutputFailsAndReplacesNothing)
{
    writeNoise ("in.wav", 1000);
    std::ofstream (file ("out.wav")) << "keep";

    const auto help = runWithStdoutOn ("/dev/full", { "--help" });
    EXPECT_EQ (help.exitCode, 1) << help.output;
    EXPECT_NE (help.output.find ("cannot write to standard output: no space left on device"), std::string::npos) << help.output;

    const auto render = runWithStdoutOn ("/dev/full", { "--tail", "0", file ("in.wav"), file ("out.wav") });
    EXPECT_EQ (render.exitCode, 1) << render.output;
    EXPECT_NE (render.output.find ("cannot write to standard output: no space left on device; nothing was replaced"),
               std::string::npos)
        << render.output;
    std::string kept;
    std::getline (std::ifstream (file ("out.wav")), kept);
    EXPECT_EQ (kept, "keep");

    const auto fine = runWithStdoutOn ("/dev/null", { "--tail", "0", file ("in.wav"), file ("out.wav") });
    EXPECT_EQ (fine.exitCode, 0) << fine.output;
}

// On a terminal the progress is redrawn when its percentage moves, from 0 to 100, whatever the
// tail the plug-in adds after the input.
TEST_F (RendererStreams, ShowsItsProgressOnATerminalOncePerPercent)
{
    writeNoise ("in.wav", 6 * 44100);
    const auto run = runOnATerminal ({ "--block", "64", file ("in.wav"), file ("out.wav") });
    ASSERT_TRUE (WIFEXITED (run.status)) << "ended by a signal: " << run.output;
    ASSERT_EQ (WEXITSTATUS (run.status), 0) << run.output;

    std::vector<int> shown;
    const std::regex percent ("\r\\[[# ]{40}\\] *(-?[0-9]+)%");

    for (auto i = std::sregex_iterator (run.output.begin(), run.output.end(), percent); i != std::sregex_iterator(); ++i)
        shown.push_back (std::stoi ((*i)[1]));

    ASSERT_FALSE (shown.empty()) << run.output;
    EXPECT_LE (shown.size(), 101u);
    EXPECT_EQ (shown.back(), 100);

    for (size_t i = 0; i < shown.size(); ++i)
    {
        EXPECT_GE (shown[i], 0) << run.output;
        EXPECT_LE (shown[i], 100) << run.output;

        if (i > 0)
            EXPECT_GT (shown[i], shown[i - 1]) << "redrawn without moving";
    }
}

// Samples beyond an integer output's range are counted, as sox counts them: with the mix at 0
// every input sample passes, so each one of a float input beyond full scale is clipped.
TEST_F (RendererStreams, CountsTheSamplesItClips)
{
    std::vector<double> samples (1000, 0.25);

    for (size_t i = 0; i < 37; ++i)
        samples[i * 20] = i % 2 == 0 ? 1.5 : -2.0;

    ASSERT_TRUE (writeSamples (file ("loud.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, {}, samples));

    const auto clipped = runRenderer ({ "--set", "mix=0", "--tail", "0", "--bits", "16", file ("loud.wav"), file ("out.wav") });
    EXPECT_EQ (clipped.exitCode, 0) << clipped.output;
    EXPECT_NE (clipped.output.find ("osmira-render: 37 samples were louder than full scale and clipped"), std::string::npos)
        << clipped.output;

    const auto kept = runRenderer ({ "--set", "mix=0", "--tail", "0", file ("loud.wav"), file ("out-float.wav") });
    EXPECT_EQ (kept.exitCode, 0) << kept.output;
    EXPECT_EQ (kept.output.find ("clipped"), std::string::npos) << kept.output;
}

// libsndfile's own words for Vorbis at 384 kHz are "Format not recognised."
TEST_F (RendererStreams, NamesASampleRateTheContainerRefuses)
{
    writeNoise ("fast.wav", 1000, 384000);
    const auto run = runRenderer ({ "--tail", "0", file ("fast.wav"), file ("out.ogg") });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_NE (run.output.find ("Ogg Vorbis does not take a sample rate of 384000 Hz"), std::string::npos) << run.output;
    EXPECT_FALSE (fs::exists (file ("out.ogg")));
}

// As every lilv host: LV2_PATH, when set, is where a plug-in named by its URI is looked for,
// instead of ~/.lv2 and the system's folders.
TEST_F (RendererStreams, LooksForAnLv2UriInLv2Path)
{
    writeNoise ("in.wav", 1000);
    const fs::path bundle (OSMIRA_LV2_BUNDLE);
    fs::create_directories (file ("lv2-path"));
    fs::copy (bundle, file ("lv2-path") + "/" + bundle.filename().string(), fs::copy_options::recursive);
    fs::create_directories (file ("empty-home"));
    fs::create_directories (file ("elsewhere"));

    struct Case
    {
        std::string lv2Path;
        int exitCode;
        std::string message;
    };

    for (const auto& c : { Case { file ("lv2-path"), 0, " through the LV2 " + std::string (osmira::test::lv2PluginUri) + "\n" },
                           Case { file ("elsewhere") + ":" + file ("empty-home"), 1,
                                  "no LV2 plug-in with the URI " + std::string (osmira::test::lv2PluginUri) + " is installed in " + file ("elsewhere") + ", "
                                      + file ("empty-home") + " (LV2_PATH)" } })
    {
        osmira::test::ChildOptions options;
        options.environment = { "HOME=" + file ("empty-home"), "LV2_PATH=" + c.lv2Path };
        const auto run = runChild ({ OSMIRA_RENDER, "--plugin", osmira::test::lv2PluginUri, "--tail", "0", file ("in.wav"), file ("out.wav") },
                                   options);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.lv2Path << ": " << run.output;
        EXPECT_NE (run.output.find (c.message), std::string::npos) << run.output;
    }

    EXPECT_EQ (readSamples (file ("out.wav"), true)->info.frames, 1000);
}

// "Bit for bit, pass after pass" holds for integer, float, A-law, µ-law and FLAC; an encoding
// that keeps only an approximation, taken from the input unasked, is named as such, since each
// pass through it loses more (a .ogg is lossy by its name).
TEST_F (RendererStreams, WarnsWhereTheOutputEncodingIsLossy)
{
    struct Case
    {
        int format;
        const char* output;
        bool lossy;
    };

    for (const auto& c : { Case { SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, "ima.wav", true },
                           Case { SF_FORMAT_WAV | SF_FORMAT_GSM610, "gsm.wav", true },
                           Case { SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.ogg", false },
                           Case { SF_FORMAT_WAV | SF_FORMAT_ULAW, "ulaw.wav", false },
                           Case { SF_FORMAT_WAV | SF_FORMAT_PCM_16, "pcm.flac", false } })
    {
        ASSERT_TRUE (writeSamples (file ("in.wav"), c.format, 1, 8000, osmira::test::noiseSamples (800, 3, 0xffff0000u, 2), {}));
        const auto run = runRenderer ({ "--tail", "0", file ("in.wav"), file (c.output) });
        EXPECT_EQ (run.exitCode, 0) << c.output << ": " << run.output;
        EXPECT_EQ (run.output.find ("is a lossy encoding: " + file (c.output) + " will hold an approximation") != std::string::npos,
                   c.lossy)
            << c.output << ": " << run.output;
    }
}
