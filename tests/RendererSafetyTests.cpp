// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render replaces only what it was asked to, keeps what the replaced file was, leaves
// nothing behind when a signal ends it, and says what it does with tails and long segments.
#include "support/RendererFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using osmira::test::readSamples;
using osmira::test::runRenderer;
using osmira::test::snapshot;
using osmira::test::writeSamples;

namespace
{
class RendererSafety : public ::testing::Test
{
protected:
    osmira::test::TemporaryFolder file;
    const fs::path& folder = file.path();

    void writeNoise (const std::string& name, int frames, int sampleRate = 44100) const
    {
        std::vector<int> samples ((size_t) frames * 2);

        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (int) ((i * 2654435761u) & 0x7fff0000u) - 0x40000000;

        ASSERT_TRUE (writeSamples (file (name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, sampleRate, samples, {}));
    }

    /** Whether a temporary file of the renderer's, holding more than `bytes`, is in the folder. */
    bool renderUnderWay (std::uintmax_t bytes) const
    {
        for (const auto& entry : fs::directory_iterator (folder))
            if (entry.path().filename().string().find (".osmira-") != std::string::npos && entry.is_regular_file()
                && entry.file_size() > bytes)
                return true;

        return false;
    }
};

class RendererSignals : public RendererSafety, public ::testing::WithParamInterface<int>
{
};
} // namespace

TEST_P (RendererSignals, LeaveNothingBehindAndEndTheRenderByThatSignal)
{
    const int signal = GetParam();
    writeNoise ("in.wav", 120 * 44100);
    std::ofstream (folder / "out.wav") << "keep me";
    const auto before = snapshot (folder);
    bool sent = false;

    const auto run = runRenderer ({ "--block", "16", "--plot", file ("plot.png"), file ("in.wav"), file ("out.wav") },
                                  [&] (int pid)
                                  {
                                      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

                                      while (! renderUnderWay (1 << 20) && std::chrono::steady_clock::now() < deadline)
                                          std::this_thread::sleep_for (std::chrono::milliseconds (5));

                                      sent = ::kill (pid, signal) == 0;
                                  },
                                  {}, signal);

    ASSERT_TRUE (sent);
    EXPECT_EQ (run.signal, signal) << osmira::test::describeEnd (run) << "\n" << run.output;
    EXPECT_TRUE (snapshot (folder) == before) << "a temporary file was left, or a file changed";
}

INSTANTIATE_TEST_SUITE_P (Signals, RendererSignals, ::testing::Values (SIGINT, SIGTERM, SIGHUP),
                          [] (const auto& info) { return std::string (sigabbrev_np (info.param)); });

TEST_F (RendererSafety, AReplacedFileKeepsItsModeAndALinkItsTarget)
{
    writeNoise ("in.wav", 2000);
    std::ofstream (folder / "private.wav") << "old";
    fs::permissions (folder / "private.wav", fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream (folder / "target.wav") << "old";
    fs::permissions (folder / "target.wav", fs::perms::owner_all | fs::perms::group_read);
    fs::create_symlink ("target.wav", folder / "link.wav");

    for (const auto* output : { "private.wav", "link.wav", "new.wav" })
        ASSERT_EQ (runRenderer ({ "--tail", "0", file ("in.wav"), file (output) }).exitCode, 0) << output;

    EXPECT_EQ (fs::status (folder / "private.wav").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE (fs::is_symlink (folder / "link.wav"));
    EXPECT_EQ (fs::read_symlink (folder / "link.wav"), "target.wav");
    EXPECT_EQ (fs::status (folder / "target.wav").permissions(), fs::perms::owner_all | fs::perms::group_read);
    EXPECT_TRUE (readSamples (file ("target.wav"), true).has_value()) << "the link's target holds the render";

    const auto mask = ::umask (0);
    ::umask (mask);
    EXPECT_EQ ((int) fs::status (folder / "new.wav").permissions(), 0666 & ~(int) mask);
    EXPECT_EQ (std::distance (fs::directory_iterator (folder), fs::directory_iterator()), 5) << "nothing else appears";
}

TEST_F (RendererSafety, TheInputCanBeTheOutput)
{
    writeNoise ("in.wav", 3000);
    const auto original = readSamples (file ("in.wav"), true);
    const auto run = runRenderer ({ "--stopped", "--tail", "0", file ("in.wav"), file ("in.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (*readSamples (file ("in.wav"), true) == *original);
}

namespace
{
struct EmptyInput
{
    const char* name;
    std::vector<std::string> arguments;
    long frames;
};

void PrintTo (const EmptyInput& c, std::ostream* os) { *os << c.name; }

class RendererEmptyInput : public RendererSafety, public ::testing::WithParamInterface<EmptyInput>
{
};
} // namespace

TEST_P (RendererEmptyInput, RendersTheTailTheSettingsGive)
{
    writeNoise ("empty.wav", 0, 48000);
    auto arguments = GetParam().arguments;
    arguments.insert (arguments.end(), { file ("empty.wav"), file ("out.wav") });
    const auto run = runRenderer (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto out = readSamples (file ("out.wav"), true);
    ASSERT_TRUE (out.has_value());
    EXPECT_EQ (out->info.frames, GetParam().frames);
    EXPECT_TRUE (std::all_of (out->integers.begin(), out->integers.end(), [] (int s) { return s == 0; }));
}

// Two segments: synced quarter notes are 60 / BPM seconds at 48 kHz.
INSTANTIATE_TEST_SUITE_P (
    Tails, RendererEmptyInput,
    ::testing::Values (EmptyInput { "At90Bpm", { "--bpm", "90" }, 2 * 32000 },
                       EmptyInput { "At60Bpm", { "--bpm", "60" }, 2 * 48000 },
                       EmptyInput { "At120Bpm", {}, 2 * 24000 },
                       EmptyInput { "FreeTime", { "--set", "sync=Off", "--set", "timeFree=150" }, 2 * 7200 },
                       EmptyInput { "GivenTail", { "--tail", "0.5" }, 24000 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (RendererSafety, SaysWhenASegmentWouldBeLongerThanTheEffectHolds)
{
    writeNoise ("in.wav", 1000);

    struct Case
    {
        std::vector<std::string> arguments;
        bool warns;
    };

    const Case cases[] = {
        { { "--bpm", "1" }, true },                          // a quarter at 1 BPM is 60 s
        { { "--bpm", "9", "--set", "timeBpm=1 BAR" }, true }, // 26.7 s
        { { "--bpm", "10", "--set", "timeBpm=1 BAR" }, false },
        { { "--bpm", "1", "--stopped" }, false },
        { { "--bpm", "1", "--set", "sync=Off" }, false },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.insert (arguments.end(), { "--tail", "0", file ("in.wav"), file ("out.wav") });
        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output.find ("holds at most 24 s") != std::string::npos, c.warns) << run.output;
    }
}
