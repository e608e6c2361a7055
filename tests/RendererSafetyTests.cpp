// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render replaces only what it was asked to, keeps what the replaced file was, leaves
// nothing behind when a signal ends it, and says what it does with tails and long segments.
#include "output/SafeOutput.h"
#include "support/AsRoot.h"
#include "support/RendererFiles.h"
#include "support/SyscallStop.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

    /** Whether the child writes a file in the folder, with or without a name, holding more than
        `bytes`: any file of the folder it has open but the input. */
    bool renderUnderWay (int pid, std::uintmax_t bytes) const
    {
        std::error_code error;

        for (const auto& opened : fs::directory_iterator ("/proc/" + std::to_string (pid) + "/fd", error))
        {
            const auto path = fs::read_symlink (opened.path(), error);

            if (! error && path.parent_path() == folder && path.filename() != "in.wav" && fs::file_size (opened.path(), error) > bytes
                && ! error)
                return true;
        }

        return false;
    }

    /** Waits until the child has written `bytes` (or a minute has passed, which fails the test). */
    void waitForTheRender (int pid, std::uintmax_t bytes) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (! renderUnderWay (pid, bytes) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        EXPECT_TRUE (renderUnderWay (pid, bytes)) << "the render did not get under way";
    }
};

/** A process limit changed for the children started meanwhile, and put back after. */
class ScopedLimit
{
public:
    ScopedLimit (int resource, rlim_t soft) : which (resource)
    {
        ::getrlimit (which, &previous);
        auto limit = previous;
        limit.rlim_cur = soft;
        ::setrlimit (which, &limit);
    }

    ~ScopedLimit() { ::setrlimit (which, &previous); }

private:
    int which;
    struct rlimit previous {};
};

/** A signal ignored by this process, and so by the children it starts meanwhile, as `nohup`
    or a shell's background job leaves it. */
class ScopedIgnored
{
public:
    explicit ScopedIgnored (int s) : signal (s)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction (signal, &ignore, &previous);
    }

    ~ScopedIgnored() { ::sigaction (signal, &previous, nullptr); }

private:
    int signal;
    struct sigaction previous {};
};

constexpr std::uintmax_t fileSizeLimit = 2 << 20;

class RendererSignals : public RendererSafety, public ::testing::WithParamInterface<int>
{
};
} // namespace

TEST_P (RendererSignals, LeaveNothingBehindAndEndTheRenderByThatSignal)
{
    const int signal = GetParam();
    writeNoise ("in.wav", 120 * 44100);
    std::ofstream (folder / "out.wav") << "keep me";
    std::ofstream (folder / "plot.png") << "keep me too";
    const auto before = snapshot (folder);

    // SIGXFSZ comes from the file size limit, the others from kill(); no core files either way.
    const ScopedLimit noCoreFiles (RLIMIT_CORE, 0);
    const ScopedLimit fileSize (RLIMIT_FSIZE, signal == SIGXFSZ ? fileSizeLimit : RLIM_INFINITY);

    const auto run = runRenderer ({ "--block", "16", "--plot", file ("plot.png"), file ("in.wav"), file ("out.wav") },
                                  [&] (int pid)
                                  {
                                      if (signal == SIGXFSZ)
                                          return;

                                      waitForTheRender (pid, 1 << 20);
                                      EXPECT_EQ (::kill (pid, signal), 0);
                                  },
                                  {}, signal);

    EXPECT_EQ (run.signal, signal) << osmira::test::describeEnd (run) << "\n" << run.output;
    EXPECT_TRUE (snapshot (folder) == before) << "a file was left, or a file changed";
}

INSTANTIATE_TEST_SUITE_P (Signals, RendererSignals,
                          ::testing::Values (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE, SIGALRM, SIGUSR1,
                                             SIGUSR2, SIGKILL),
                          [] (const auto& info) { return std::string (sigabbrev_np (info.param)); });

namespace
{
class RendererIgnoredSignals : public RendererSafety, public ::testing::WithParamInterface<int>
{
};
} // namespace

// nohup leaves SIGHUP ignored, and a shell's background job SIGINT: the render goes on.
TEST_P (RendererIgnoredSignals, StayIgnored)
{
    const int signal = GetParam();
    writeNoise ("in.wav", 30 * 44100);
    const ScopedIgnored ignored (signal);

    const auto run = runRenderer ({ "--block", "64", "--tail", "0", file ("in.wav"), file ("out.wav") },
                                  [&] (int pid)
                                  {
                                      waitForTheRender (pid, 1 << 20);
                                      EXPECT_EQ (::kill (pid, signal), 0);
                                  });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NE (run.output.find ("rendered 1323000 frames"), std::string::npos) << run.output;
    EXPECT_EQ (readSamples (file ("out.wav"), true)->info.frames, 30 * 44100);
}

INSTANTIATE_TEST_SUITE_P (Signals, RendererIgnoredSignals, ::testing::Values (SIGHUP, SIGINT),
                          [] (const auto& info) { return std::string (sigabbrev_np (info.param)); });

// Once the first output has been renamed into place, a signal would leave one file replaced
// and the other not, with an exit status that says nothing was done.
TEST_F (RendererSafety, ASignalWhileTheOutputsGoIntoPlaceLetsThemFinish)
{
    writeNoise ("in.wav", 20000);
    std::ofstream (folder / "out.wav") << "old";
    std::ofstream (folder / "plot.png") << "old";
    bool stopped = false;

    const auto run = runRenderer ({ "--tail", "0", "--plot", file ("plot.png"), file ("in.wav"), file ("out.wav") },
                                  [&] (int pid)
                                  {
                                      stopped = osmira::test::atFirstSyscall (pid, { SYS_rename, SYS_renameat, SYS_renameat2 },
                                                                              [pid] { ::kill (pid, SIGTERM); });
                                  });

    ASSERT_TRUE (stopped) << "the renderer ended before renaming anything";
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.signal, 0) << run.output;
    EXPECT_NE (run.output.find ("rendered 20000 frames"), std::string::npos) << run.output;
    ASSERT_TRUE (readSamples (file ("out.wav"), true).has_value());
    EXPECT_EQ (readSamples (file ("out.wav"), true)->info.frames, 20000);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (juce::File (file ("plot.png"))).isValid()) << "the plot was not replaced";
    EXPECT_EQ (std::distance (fs::directory_iterator (folder), fs::directory_iterator()), 3) << "a temporary name was left";
}

// The longest name a folder takes, for the output and the plot, new and replaced.
TEST_F (RendererSafety, WritesNamesOfTheLongestLength)
{
    writeNoise ("in.wav", 2000);
    const auto output = std::string (251, 'o') + ".wav", plot = std::string (251, 'p') + ".png";

    for (const auto* pass : { "new", "replaced" })
    {
        const auto run = runRenderer ({ "--tail", "0", "--plot", file (plot), file ("in.wav"), file (output) });
        EXPECT_EQ (run.exitCode, 0) << pass << ": " << run.output;
    }

    EXPECT_TRUE (readSamples (file (output), true).has_value());
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (juce::File (file (plot))).isValid());
    EXPECT_EQ (std::distance (fs::directory_iterator (folder), fs::directory_iterator()), 3);
}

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

// A setting that the effect does not use as the others stand is named, with the one that would
// make it count; set consistently, nothing is said.
TEST_F (RendererSafety, SaysWhenATimeSettingGoesUnused)
{
    writeNoise ("in.wav", 1000);

    struct Case
    {
        std::vector<std::string> settings;
        const char* warning; // nullptr: no warning
    };

    const Case cases[] = {
        { { "timeFree=350" }, "timeFree=350 is not used while sync is On: add --set sync=Off" },
        { { "sync=On", "timeFree=350" }, "timeFree=350 is not used while sync is On: add --set sync=Off" },
        { { "sync=Off", "timeBpm=1/8 D" }, "timeBpm=1/8 D is not used while sync is Off: add --set sync=On" },
        { { "timeBpm=1/8 D", "sync=0" }, "timeBpm=1/8 D is not used while sync is Off: add --set sync=On" },
        { { "sync=Off", "timeFree=350" }, nullptr },
        { { "timeBpm=1/8 D" }, nullptr },
        { { "sync=On", "timeBpm=1/8 D" }, nullptr },
        { { "mix=50" }, nullptr },
    };

    for (const auto& c : cases)
    {
        std::vector<std::string> arguments { "--tail", "0" };

        for (const auto& setting : c.settings)
            arguments.insert (arguments.end(), { "--set", setting });

        arguments.insert (arguments.end(), { file ("in.wav"), file ("out.wav") });
        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output.find ("is not used while") != std::string::npos, c.warning != nullptr) << run.output;

        if (c.warning != nullptr)
        {
            EXPECT_NE (run.output.find (std::string ("osmira-render: warning: ") + c.warning + "\n"), std::string::npos) << run.output;
            EXPECT_EQ (std::count (run.output.begin(), run.output.end(), '\n'), 2) << "one line, and the summary";
        }
    }
}

// A write the system refuses is reported with the system's reason, whatever the container's
// library makes of it; the file size limit stands in for a full disk, deterministically.
TEST_F (RendererSafety, AFailedWriteGivesTheSystemsReason)
{
    writeNoise ("in.wav", 10 * 44100);
    const ScopedIgnored ignored (SIGXFSZ);
    const ScopedLimit noCoreFiles (RLIMIT_CORE, 0);

    for (const auto* output : { "out.wav", "out.flac", "out.ogg", "out.caf" })
    {
        SCOPED_TRACE (output);
        const auto before = snapshot (folder);
        const auto run = [&]
        {
            const ScopedLimit fileSize (RLIMIT_FSIZE, 64 << 10);
            return runRenderer ({ file ("in.wav"), file (output) });
        }();

        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (run.output, std::string ("osmira-render: cannot write ") + file (output) + ": " + std::strerror (EFBIG) + "\n");
        EXPECT_TRUE (snapshot (folder) == before) << "a file was left behind";
    }
}

// Where a file system has no unnamed files, the output is written under a hidden name beside
// it, which must fit wherever the output's own name does, and not cut a character in two.
TEST_F (RendererSafety, AHiddenNameFitsBesideTheLongestName)
{
    std::string accented;

    while (accented.size() < 254)
        accented += "\xc3\xa9"; // é

    for (const auto& name : { std::string (251, 'n') + ".wav", "x" + accented, std::string ("out.wav") })
    {
        auto pattern = osmira::render::temporaryNameBeside (file (name));
        const auto hidden = fs::path (pattern).filename().string();
        EXPECT_EQ (fs::path (pattern).parent_path(), folder);
        EXPECT_EQ (hidden.front(), '.');
        EXPECT_EQ (hidden.substr (1, 3), name.substr (0, 3));
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (hidden.c_str(), (int) hidden.size())) << hidden;

        const int fd = ::mkstemp (pattern.data());
        EXPECT_GE (fd, 0) << hidden.size() << " bytes: " << std::strerror (errno);
        ::close (fd);
        ::unlink (pattern.c_str());
    }
}

namespace
{
/** An existing output or plot that the renderer, run as nobody, must refuse to replace. */
struct ForeignFile
{
    const char* name;
    fs::perms folderMode;
    const char* file; // owned by root
    fs::perms fileMode;
    const char* message;
};

void PrintTo (const ForeignFile& c, std::ostream* os) { *os << c.name; }

/** The renderer and the plug-in where another user can reach them, wherever the clone is:
    linked, or copied where links cannot go, into a folder anyone may read. */
class RendererForNobody
{
public:
    RendererForNobody()
    {
        fs::permissions (tools.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                           | fs::perms::others_read | fs::perms::others_exec);
        share (OSMIRA_RENDER, "osmira-render");
        share (OSMIRA_VST3_BUNDLE, "Osmira Reverse Effect.vst3");
        shareLeakSuppressions();
    }

    /** The renderer run as nobody, with the shared plug-in unless the arguments name one. */
    osmira::test::ChildRun run (std::vector<std::string> arguments) const
    {
        if (std::find (arguments.begin(), arguments.end(), "--plugin") == arguments.end())
            arguments.insert (arguments.begin(), { "--plugin", tools ("Osmira Reverse Effect.vst3") });

        std::vector<std::string> command { "/usr/bin/env" };

        if (! leakOptions.empty())
            command.push_back ("LSAN_OPTIONS=" + leakOptions);

        command.insert (command.end(), { "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                         tools ("osmira-render") });
        command.insert (command.end(), arguments.begin(), arguments.end());
        return osmira::test::runChild (command);
    }

private:
    osmira::test::TemporaryFolder tools;

    /** LeakSanitizer's options for the child, naming a copy of the suppressions file that
        nobody can read (a sanitizer build's), or empty outside such a build. */
    std::string leakOptions;

    /** A sanitizer build names its suppressions file in the clone, which another user may not
        be able to enter (a clone under root's home): the child reads a copy beside the renderer. */
    void shareLeakSuppressions()
    {
        const char* const options = std::getenv ("LSAN_OPTIONS");
        const std::string key = "suppressions=";

        if (options == nullptr)
            return;

        std::string value = options;
        const auto start = value.find (key);

        if (start == std::string::npos)
            return;

        // A path may be quoted (a clone in a folder whose name has a space).
        const auto valueStart = start + key.size();
        const bool quoted = valueStart < value.size() && (value[valueStart] == '\'' || value[valueStart] == '"');
        const auto pathStart = valueStart + (quoted ? 1 : 0);
        const auto pathEnd = quoted ? value.find (value[valueStart], pathStart) : value.find (':', pathStart);
        const fs::path original = value.substr (pathStart, pathEnd == std::string::npos ? std::string::npos : pathEnd - pathStart);
        const auto valueEnd = pathEnd == std::string::npos ? value.size() : pathEnd + (quoted ? 1 : 0);
        const auto copy = tools ("lsan.supp");
        fs::copy_file (original, copy, fs::copy_options::overwrite_existing);
        fs::permissions (copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        leakOptions = value.replace (valueStart, valueEnd - valueStart, "'" + copy + "'");
    }

    void share (const fs::path& from, const std::string& name) const
    {
        std::error_code error;
        const auto recursive = fs::copy_options::recursive;
        fs::copy (from, tools (name), recursive | fs::copy_options::create_hard_links, error);

        if (error)
            fs::copy (from, tools (name), recursive | fs::copy_options::overwrite_existing);
    }
};
class RendererAsNobody : public RendererSafety
{
protected:
    const RendererForNobody nobody;

    void SetUp() override
    {
        writeNoise ("in.wav", 4000);
        fs::permissions (folder / "in.wav", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                                | fs::perms::others_read);
    }

    /** out.wav, a few bytes of nobody's own, with `mode`. */
    void giveNobodyAnOutput (mode_t mode) const
    {
        std::ofstream (folder / "out.wav") << "nobody's";
        const auto* user = ::getpwnam ("nobody");
        ASSERT_NE (user, nullptr);
        ASSERT_EQ (::chown (file ("out.wav").c_str(), user->pw_uid, user->pw_gid), 0);
        ASSERT_EQ (::chmod (file ("out.wav").c_str(), mode), 0);
    }
};

class RendererForeignFiles : public RendererAsNobody, public ::testing::WithParamInterface<ForeignFile>
{
};

constexpr auto anyone = fs::perms::all;
constexpr auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
} // namespace

// A rename needs only the folder to be writable: without its own check the renderer would
// replace a file the user may not change, or find out after the whole render that it may not.
TEST_P (RendererForeignFiles, AreRefusedBeforeRendering)
{
    if (! osmira::test::goesOnAsRoot())
        return;

    const auto& c = GetParam();
    std::ofstream (folder / c.file) << "root's";
    fs::permissions (folder / c.file, c.fileMode);
    fs::permissions (folder, c.folderMode);
    const auto before = snapshot (folder);

    // The second run names a plug-in that is not there: the file is refused before any is loaded.
    for (const auto& plugin : { std::vector<std::string>(), std::vector<std::string> { "--plugin", file ("missing.vst3") } })
    {
        auto arguments = plugin;
        arguments.insert (arguments.end(), { "--plot", file ("plot.png"), file ("in.wav"), file ("out.wav") });
        const auto run = nobody.run (arguments);

        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_NE (run.output.find ("cannot replace " + file (c.file) + ": " + c.message), std::string::npos) << run.output;
        EXPECT_TRUE (snapshot (folder) == before) << "a file changed or appeared";
    }
}

INSTANTIATE_TEST_SUITE_P (
    AsNobody, RendererForeignFiles,
    ::testing::Values (ForeignFile { "ReadOnlyOutputInAnOpenFolder", anyone, "out.wav", readOnly, "you may not write to it" },
                       ForeignFile { "ReadOnlyPlotInAnOpenFolder", anyone, "plot.png", readOnly, "you may not write to it" },
                       ForeignFile { "WritableOutputInAStickyFolder", anyone | fs::perms::sticky_bit, "out.wav", anyone,
                                     "it belongs to another user, and in this sticky folder only its owner may replace it" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (RendererAsNobody, ReplacesItsOwnFileInAStickyFolder)
{
    if (! osmira::test::goesOnAsRoot())
        return;

    ASSERT_NO_FATAL_FAILURE (giveNobodyAnOutput (0644));
    fs::permissions (folder, anyone | fs::perms::sticky_bit);

    const auto run = nobody.run ({ "--tail", "0", file ("in.wav"), file ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readSamples (file ("out.wav"), true)->info.frames, 4000);
}

// Its ACL and attributes are read through a descriptor of the old file: one its owner may only
// write is still replaced, and keeps its mode.
TEST_F (RendererAsNobody, ReplacesItsOwnFileThatItMayOnlyWrite)
{
    if (! osmira::test::goesOnAsRoot())
        return;

    ASSERT_NO_FATAL_FAILURE (giveNobodyAnOutput (0200));
    fs::permissions (folder, anyone);

    const auto run = nobody.run ({ "--tail", "0", file ("in.wav"), file ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    struct stat replaced {};
    ASSERT_EQ (::stat (file ("out.wav").c_str(), &replaced), 0);
    EXPECT_EQ (replaced.st_mode & 07777, 0200u);
    EXPECT_EQ (readSamples (file ("out.wav"), true)->info.frames, 4000);
}

namespace
{
/** What a file holds besides its bytes, which a replacement must keep: its owner, group,
    mode, ACL (as getfacl shows it) and user.* attributes. */
struct Belongings
{
    uid_t owner = 0;
    gid_t group = 0;
    unsigned mode = 0;
    std::string acl;
    std::map<std::string, std::string> attributes;

    bool operator== (const Belongings& other) const
    {
        return owner == other.owner && group == other.group && mode == other.mode && acl == other.acl
            && attributes == other.attributes;
    }
};

void PrintTo (const Belongings& b, std::ostream* os)
{
    *os << b.owner << ":" << b.group << " " << std::oct << b.mode << std::dec << "\n" << b.acl;

    for (const auto& [name, value] : b.attributes)
        *os << name << "=" << ::testing::PrintToString (value) << "\n";
}

/** Sets ACL entries with setfacl (from Debian's acl), as a user does. */
int setfacl (const std::vector<std::string>& arguments)
{
    std::vector<std::string> command { "/usr/bin/setfacl" };
    command.insert (command.end(), arguments.begin(), arguments.end());
    const auto run = osmira::test::runChild (command);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    return run.exitCode;
}

Belongings belongingsOf (const std::string& path)
{
    Belongings b;
    struct stat info {};
    EXPECT_EQ (::stat (path.c_str(), &info), 0) << path;
    b.owner = info.st_uid;
    b.group = info.st_gid;
    b.mode = info.st_mode & 07777;
    b.acl = osmira::test::runChild ({ "/usr/bin/getfacl", "--omit-header", "--numeric", "--absolute-names", path }).output;

    std::vector<char> names (1 << 16), value (1 << 16);
    const auto length = ::listxattr (path.c_str(), names.data(), names.size());

    for (const char* name = names.data(); length > 0 && name < names.data() + length; name += std::strlen (name) + 1)
        if (std::string (name).rfind ("user.", 0) == 0)
        {
            const auto size = ::getxattr (path.c_str(), name, value.data(), value.size());
            b.attributes[name] = size >= 0 ? std::string (value.data(), (size_t) size) : "(unreadable)";
        }

    return b;
}

uid_t uidOf (const char* user) { return ::getpwnam (user)->pw_uid; }
gid_t gidOf (const char* group) { return ::getgrnam (group)->gr_gid; }

/** The file-creation mask of this process, and so of the children it starts meanwhile. */
class ScopedUmask
{
public:
    explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
    ~ScopedUmask() { ::umask (previous); }

private:
    mode_t previous;
};

constexpr auto sharedFolder = fs::perms::all | fs::perms::sticky_bit;

} // namespace

// Editing a file in place keeps all it has; its replacement does too, for root also its owner.
// Without its ACL the file came out mode 660: the group could write, and daemon lost access.
TEST_F (RendererSafety, AReplacedFileKeepsItsOwnerAclAndAttributes)
{
    if (! osmira::test::goesOnAsRoot())
        return;

    writeNoise ("in.wav", 2000);
    std::map<std::string, Belongings> before;

    for (const auto* name : { "out.wav", "plot.png" })
    {
        std::ofstream (folder / name) << "old";
        ASSERT_EQ (::chown (file (name).c_str(), uidOf ("nobody"), gidOf ("nogroup")), 0);
        ASSERT_EQ (::chmod (file (name).c_str(), 0640), 0);
        ASSERT_EQ (setfacl ({ "-m", "user:daemon:rw-,group::r--", file (name) }), 0);
        ASSERT_EQ (::setxattr (file (name).c_str(), "user.xdg.origin.url", "https://example.org/take1", 25, 0), 0);
        ASSERT_EQ (::setxattr (file (name).c_str(), "user.binary", "\0\1\2", 3, 0), 0);
        before[name] = belongingsOf (file (name));
    }

    const auto run = runRenderer ({ "--tail", "0", "--plot", file ("plot.png"), file ("in.wav"), file ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_TRUE (readSamples (file ("out.wav"), true).has_value()) << "not replaced";

    for (const auto& [name, belongings] : before)
        EXPECT_EQ (belongingsOf (file (name)), belongings) << name;
}

// The kernel gives a new file the folder's default ACL, masked by the mode the file is created
// with; the umask counts only where there is none. A new output gets what any program's does.
TEST_F (RendererSafety, ANewFileTakesTheFoldersDefaultAcl)
{
    writeNoise ("in.wav", 2000);
    fs::create_directory (folder / "shared");
    ASSERT_EQ (setfacl ({ "-d", "-m", "user:daemon:rw-", file ("shared") }), 0);
    const ScopedUmask privateElsewhere (077);
    const int reference = ::open (file ("shared/reference").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
    ASSERT_GE (reference, 0);
    ::close (reference);
    const auto expected = belongingsOf (file ("shared/reference"));
    ASSERT_NE (expected.acl.find ("mask::rw-"), std::string::npos) << expected.acl;

    const auto run = runRenderer ({ "--tail", "0", "--plot", file ("shared/plot.png"), file ("in.wav"), file ("shared/out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (const auto* name : { "shared/out.wav", "shared/plot.png" })
        EXPECT_EQ (belongingsOf (file (name)), expected) << name;
}

TEST_F (RendererSafety, BreakingHardLinksReplacesTheNameAlone)
{
    writeNoise ("in.wav", 2000);
    std::ofstream (folder / "out.wav") << "old";
    fs::create_hard_link (folder / "out.wav", folder / "other.wav");

    const auto run = runRenderer ({ "--tail", "0", "--break-hard-links", file ("in.wav"), file ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readSamples (file ("out.wav"), true)->info.frames, 2000);
    EXPECT_EQ (fs::hard_link_count (folder / "other.wav"), 1u);
    std::stringstream other;
    other << std::ifstream (folder / "other.wav").rdbuf();
    EXPECT_EQ (other.str(), "old");
}

namespace
{
/** An output reached through a symlink `link/out.wav` to `target.wav`: whether the renderer
    follows it by the kernel's protected_symlinks rule (in a sticky folder anyone may write to,
    only a link of the follower's or of the folder's owner). */
struct LinkedOutput
{
    const char* name;
    fs::perms linkFolderMode;
    const char* linkFolderOwner;
    const char* linkOwner;
    bool asNobody;
};

void PrintTo (const LinkedOutput& c, std::ostream* os) { *os << c.name; }

class RendererFollowsLinks : public RendererSafety, public ::testing::WithParamInterface<LinkedOutput>
{
};
} // namespace

TEST_P (RendererFollowsLinks, ThatTheKernelWouldFollow)
{
    if (! osmira::test::goesOnAsRoot())
        return;

    const auto& c = GetParam();
    writeNoise ("in.wav", 2000);
    fs::permissions (folder, fs::perms::all);
    fs::permissions (folder / "in.wav", readOnly);
    std::ofstream (folder / "target.wav") << "old";
    fs::create_directory (folder / "link");
    fs::create_symlink ("../target.wav", folder / "link" / "out.wav");

    ASSERT_EQ (::chown (file ("target.wav").c_str(), uidOf (c.asNobody ? "nobody" : "root"), gidOf (c.asNobody ? "nogroup" : "root")),
               0);
    ASSERT_EQ (::lchown (file ("link/out.wav").c_str(), uidOf (c.linkOwner), (gid_t) -1), 0);
    ASSERT_EQ (::chown (file ("link").c_str(), uidOf (c.linkFolderOwner), (gid_t) -1), 0);
    fs::permissions (folder / "link", c.linkFolderMode);

    const std::vector<std::string> arguments { "--tail", "0", file ("in.wav"), file ("link/out.wav") };
    const auto run = c.asNobody ? RendererForNobody().run (arguments) : runRenderer (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (fs::is_symlink (folder / "link" / "out.wav"));
    EXPECT_EQ (readSamples (file ("target.wav"), true)->info.frames, 2000);
}

INSTANTIATE_TEST_SUITE_P (
    Links, RendererFollowsLinks,
    ::testing::Values (LinkedOutput { "OfTheSharedFoldersOwner", sharedFolder, "nobody", "nobody", false },
                       LinkedOutput { "OfTheUserInASharedFolder", sharedFolder, "root", "nobody", true },
                       LinkedOutput { "OfAnotherUserInAStickyFolderOnlyItsOwnerWrites",
                                      fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec
                                          | fs::perms::sticky_bit,
                                      "root", "nobody", false },
                       LinkedOutput { "OfAnotherUserInAFolderAnyoneWritesWithoutTheStickyBit", fs::perms::all, "root", "nobody",
                                      false }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
/** A file another user replaces in a folder both may write to: what it keeps, or why not. */
struct SharedFile
{
    const char* name;
    fs::perms folderMode;
    const char* owner;
    const char* group;
    const char* refusal; // nullptr: replaced, keeping all it had
};

void PrintTo (const SharedFile& c, std::ostream* os) { *os << c.name; }

class RendererSharedFiles : public RendererSafety, public ::testing::WithParamInterface<SharedFile>
{
};
} // namespace

TEST_P (RendererSharedFiles, KeepTheirOwnerAndGroupOrAreRefused)
{
    if (! osmira::test::goesOnAsRoot())
        return;

    const auto& c = GetParam();
    writeNoise ("in.wav", 2000);
    fs::permissions (folder / "in.wav", readOnly);
    std::ofstream (folder / "out.wav") << "old";
    ASSERT_EQ (::chown (file ("out.wav").c_str(), uidOf (c.owner), gidOf (c.group)), 0);
    ASSERT_EQ (::chmod (file ("out.wav").c_str(), 0666), 0);
    fs::permissions (folder, c.folderMode);
    const auto belongings = belongingsOf (file ("out.wav"));
    const auto before = snapshot (folder);

    const auto run = RendererForNobody().run ({ "--tail", "0", file ("in.wav"), file ("out.wav") });
    EXPECT_EQ (belongingsOf (file ("out.wav")), belongings);

    if (c.refusal == nullptr)
    {
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (readSamples (file ("out.wav"), true)->info.frames, 2000);
        return;
    }

    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.output, "osmira-render: cannot replace " + file ("out.wav") + ": " + c.refusal + "\n");
    EXPECT_TRUE (snapshot (folder) == before) << "a file changed or appeared";
}

// A new file in a set-group-ID folder takes the folder's group; a user may give it back the
// old file's, being one of theirs. Only root may give a file to another user, or to a group
// the user is not in: a rename would otherwise change who may read and change the file.
INSTANTIATE_TEST_SUITE_P (
    AsNobody, RendererSharedFiles,
    ::testing::Values (SharedFile { "ItsOwnInASetGroupIdFolder", fs::perms::all | fs::perms::set_gid, "nobody", "nogroup", nullptr },
                       SharedFile { "AnotherUsers", fs::perms::all, "root", "nogroup",
                                    "it belongs to root, and only root may give the replacement back to them: write elsewhere" },
                       SharedFile { "ItsOwnInAGroupNotItsOwn", fs::perms::all, "nobody", "root",
                                    "its group root is not one of yours, and only root may give the replacement to it: "
                                    "write elsewhere" }),
    [] (const auto& info) { return std::string (info.param.name); });
