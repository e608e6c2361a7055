// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render refuses what it cannot do faithfully, names the reason, and leaves every file
// in the folder as it was, with no temporary file behind.
#include "support/AsRoot.h"
#include "support/RendererFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <pwd.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using osmira::test::runRenderer;
using osmira::test::snapshot;
using osmira::test::writeSamples;

namespace
{
std::vector<int> noise (size_t count)
{
    return osmira::test::noiseSamples (count, 5, 0xffff0000u);
}

void makeSocket (const std::string& path)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", path.c_str());
    ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::close (fd);
}

/** A device node like /dev/null, made in the folder when allowed (as root), else a symlink to it. */
void makeDevice (const std::string& path)
{
    if (::mknod (path.c_str(), S_IFCHR | 0666, makedev (1, 3)) != 0)
        fs::create_symlink ("/dev/null", path);
}

void writeNoise (const fs::path& folder, const std::string& name, int format)
{
    ASSERT_TRUE (writeSamples ((folder / name).string(), format, 2, 44100, noise (2 * 4410), {})) << name;
}

/** `link` in the folder's sticky subfolder `shared`, which anyone may write to, pointing at
    `target`, as another user (nobody) could plant it there. */
void plantLink (const fs::path& folder, const std::string& link, const std::string& target)
{
    fs::create_directories (folder / "shared");
    fs::permissions (folder / "shared", fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink (target, folder / "shared" / link);
    const auto* nobody = ::getpwnam ("nobody");
    ASSERT_EQ (::lchown ((folder / "shared" / link).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
}

void cutShort (const std::string& path)
{
    fs::resize_file (path, fs::file_size (path) / 2);
}

void damage (const std::string& path)
{
    std::fstream file (path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp ((std::streamoff) fs::file_size (path) / 2);
    const std::string junk (400, '\x55');
    file.write (junk.data(), (std::streamsize) junk.size());
}

struct Refusal
{
    const char* name;
    std::function<void (const fs::path&)> prepare; // beyond in.wav, in.flac, in.aiff, in.rf64, float.wav, old.wav, plot.png
    std::vector<std::string> arguments;            // names in the folder start with '@'
    int exitCode;
    const char* message;
    bool needsRoot = false; // it plants another user's file
};

void PrintTo (const Refusal& c, std::ostream* os) { *os << c.name; }

std::string path (const fs::path& folder, const std::string& name) { return (folder / name).string(); }

class RendererRefuses : public ::testing::TestWithParam<Refusal>
{
protected:
    osmira::test::TemporaryFolder temporary;
    const fs::path& folder = temporary.path();

    void SetUp() override
    {
        const auto samples = noise (2 * 44100);

        for (const auto& [file, format] : { std::pair ("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16),
                                            std::pair ("in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16),
                                            std::pair ("in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16),
                                            std::pair ("in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16),
                                            std::pair ("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT) })
            ASSERT_TRUE (writeSamples (path (folder, file), format, 2, 44100, samples, {}));

        for (const auto* file : { "old.wav", "plot.png" })
        {
            std::ofstream (folder / file) << "keep me";
            fs::permissions (folder / file, fs::perms::owner_read | fs::perms::owner_write);
        }
    }
};
} // namespace

TEST_P (RendererRefuses, AndLeavesEveryFileAlone)
{
    const auto& c = GetParam();

    if (c.needsRoot && ! osmira::test::goesOnAsRoot())
        return;

    if (c.prepare)
        c.prepare (folder);

    std::vector<std::string> arguments;

    for (const auto& argument : c.arguments)
        arguments.push_back (argument.front() == '@' ? path (folder, argument.substr (1)) : argument);

    const auto before = snapshot (folder);
    const auto run = runRenderer (arguments);

    EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ (run.output.rfind ("osmira-render: ", 0), 0u) << run.output;
    EXPECT_NE (run.output.find (c.message), std::string::npos) << run.output;
    EXPECT_EQ (std::count (run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_TRUE (snapshot (folder) == before) << "a file changed, appeared or vanished";
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RendererRefuses,
    ::testing::Values (
        // Files that must not be replaced.
        Refusal { "PlotOverTheOutput", {}, { "--plot", "@old.wav", "@in.wav", "@old.wav" }, 1, "would replace the output" },
        Refusal { "PlotOverTheInput", {}, { "--plot", "@in.wav", "@in.wav", "@old.wav" }, 1, "would replace the input" },
        Refusal { "PlotOverTheOutputThroughALink", [] (const fs::path& f) { fs::create_symlink ("old.wav", f / "link.png"); },
                  { "--plot", "@link.png", "@in.wav", "@old.wav" }, 1, "would replace the output" },
        Refusal { "OutputIsADirectory", [] (const fs::path& f) { fs::create_directory (f / "dir.wav"); },
                  { "@in.wav", "@dir.wav" }, 1, "is a directory" },
        Refusal { "OutputIsAFifo", [] (const fs::path& f) { ::mkfifo ((f / "fifo.wav").c_str(), 0644); },
                  { "@in.wav", "@fifo.wav" }, 1, "is a FIFO" },
        Refusal { "OutputIsADevice", [] (const fs::path& f) { makeDevice (path (f, "null.wav")); },
                  { "@in.wav", "@null.wav" }, 1, "is a device" },
        Refusal { "OutputIsASocket", [] (const fs::path& f) { makeSocket (path (f, "socket.wav")); },
                  { "@in.wav", "@socket.wav" }, 1, "is a socket" },
        Refusal { "PlotIsADirectory", [] (const fs::path& f) { fs::create_directory (f / "dir.png"); },
                  { "--plot", "@dir.png", "@in.wav", "@old.wav" }, 1, "is a directory" },
        Refusal { "PlotInAFormatItCannotWrite", {}, { "--plot", "@plot.gif", "@in.wav", "@old.wav" }, 1,
                  "name it .png, .jpg or .jpeg" },
        // A rename would leave the other hard links holding the old file.
        Refusal { "OutputWithAnotherHardLink", [] (const fs::path& f) { fs::create_hard_link (f / "old.wav", f / "other.wav"); },
                  { "@in.wav", "@old.wav" }, 1,
                  "old.wav: it has 1 other hard link, which would keep the old file: give --break-hard-links to replace "
                  "this name alone, or write elsewhere" },
        Refusal { "PlotWithOtherHardLinks",
                  [] (const fs::path& f)
                  {
                      fs::create_hard_link (f / "plot.png", f / "other.png");
                      fs::create_hard_link (f / "plot.png", f / "third.png");
                  },
                  { "--plot", "@plot.png", "@in.wav", "@new.wav" }, 1, "plot.png: it has 2 other hard links" },
        // Links that another user may have planted, which the kernel would not follow either
        // (protected_symlinks): root would replace a file of the link's target's choosing.
        Refusal { "OutputThroughAnotherUsersLinkInASharedFolder", [] (const fs::path& f) { plantLink (f, "out.wav", "../old.wav"); },
                  { "@in.wav", "@shared/out.wav" }, 1,
                  "shared/out.wav: it is a symlink that another user made in a sticky folder anyone may write to, and is "
                  "not followed", true },
        Refusal { "PlotThroughAnotherUsersLinkInASharedFolder", [] (const fs::path& f) { plantLink (f, "plot.png", "../plot.png"); },
                  { "--plot", "@shared/plot.png", "@in.wav", "@new.wav" }, 1, "is a symlink that another user made", true },
        Refusal { "PlotInAMissingFolder", {}, { "--plot", "@missing/p.png", "@in.wav", "@old.wav" }, 1, "no such folder" },
        // Outputs it cannot write as asked.
        Refusal { "UnknownExtension", {}, { "@in.wav", "@old.mp3" }, 1, "name it .wav" },
        Refusal { "NoExtension", {}, { "@in.wav", "@old" }, 1, "name it .wav" },
        Refusal { "FloatIntoFlac", {}, { "--float", "@in.wav", "@old.flac" }, 1, "use --bits 24 or --bits 16" },
        Refusal { "FloatInputIntoFlac", {}, { "@float.wav", "@old.flac" }, 1, "use --bits 24 or --bits 16" },
        Refusal { "ThirtyTwoBitsIntoFlac", {}, { "--bits", "32", "@in.wav", "@old.flac" }, 1, "use --bits 24" },
        Refusal { "BitsForOgg", {}, { "--bits", "16", "@in.wav", "@old.ogg" }, 1, "takes neither --bits nor --float" },
        // An input whose encoding the output's container cannot keep: the message names that
        // encoding, not a sample format a flag would then write after all.
        Refusal { "AlacIntoWav", [] (const fs::path& f) { writeNoise (f, "alac.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16); },
                  { "@alac.caf", "@old.wav" }, 1, "cannot keep the input's 16-bit ALAC in WAV: use --bits 24 or --bits 16" },
        Refusal { "Mp3IntoWav", [] (const fs::path& f) { writeNoise (f, "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III); },
                  { "@in.mp3", "@old.wav" }, 1, "cannot keep the input's MPEG Layer III in WAV: use --bits 24 or --bits 16" },
        Refusal { "MuLawIntoFlac", [] (const fs::path& f) { writeNoise (f, "mulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW); },
                  { "@mulaw.wav", "@old.flac" }, 1, "cannot keep the input's \u00b5-law in FLAC: use --bits 24 or --bits 16" },
        // Inputs that are not what they say.
        Refusal { "TruncatedWav", [] (const fs::path& f) { cutShort (path (f, "in.wav")); }, { "@in.wav", "@old.wav" }, 1,
                  "header declares 44100 frames and it holds" },
        Refusal { "TruncatedAiff", [] (const fs::path& f) { cutShort (path (f, "in.aiff")); }, { "@in.aiff", "@old.wav" }, 1,
                  "header declares 44100 frames and it holds" },
        Refusal { "TruncatedRf64", [] (const fs::path& f) { cutShort (path (f, "in.rf64")); }, { "@in.rf64", "@old.wav" }, 1,
                  "header declares 44100 frames and it holds" },
        Refusal { "TruncatedFlac", [] (const fs::path& f) { cutShort (path (f, "in.flac")); }, { "@in.flac", "@old.wav" }, 1,
                  "it declares 44100 frames and only" },
        Refusal { "DamagedFlac", [] (const fs::path& f) { damage (path (f, "in.flac")); }, { "@in.flac", "@old.wav" }, 1,
                  "it declares 44100 frames and only" },
        Refusal { "InputIsADirectory", [] (const fs::path& f) { fs::create_directory (f / "dir.wav"); },
                  { "@dir.wav", "@old.wav" }, 1, "is a directory" },
        Refusal { "InputIsAFifo", [] (const fs::path& f) { ::mkfifo ((f / "fifo.wav").c_str(), 0644); },
                  { "@fifo.wav", "@old.wav" }, 1, "is a FIFO" },
        Refusal { "InputIsText", [] (const fs::path& f) { std::ofstream (f / "text.wav") << "not audio at all"; },
                  { "@text.wav", "@old.wav" }, 1, "cannot read" },
        // Parameter texts the plug-in's own rule would read only in part, or clamp.
        Refusal { "SiPrefixAlone", {}, { "--set", "filter=2.5k", "@in.wav", "@old.wav" }, 1, "cannot read \"2.5k\"" },
        Refusal { "DecimalComma", {}, { "--set", "filter=2,5 kHz", "@in.wav", "@old.wav" }, 1, "cannot read \"2,5 kHz\"" },
        Refusal { "UnitItDoesNotShow", {}, { "--set", "timeFree=0.1 s", "@in.wav", "@old.wav" }, 1, "write a plain number" },
        Refusal { "HexNumber", {}, { "--set", "mix=0x10", "@in.wav", "@old.wav" }, 1, "cannot read \"0x10\"" },
        Refusal { "StepPositionReadInPart", {}, { "--set", "timeBpm=1-2", "@in.wav", "@old.wav" }, 1, "cannot read \"1-2\"" },
        Refusal { "StepPositionWithABareExponent", {}, { "--set", "timeBpm=5e", "@in.wav", "@old.wav" }, 1, "cannot read \"5e\"" },
        Refusal { "NumberBeyondDouble", {}, { "--set", "mix=1e400", "@in.wav", "@old.wav" }, 1, "outside the range, from 0 to 100.00" },
        Refusal { "NegativeNumberBeyondDouble", {}, { "--set", "filter=-1e400", "@in.wav", "@old.wav" }, 1, "outside the range" },
        Refusal { "MixAboveItsRange", {}, { "--set", "mix=250", "@in.wav", "@old.wav" }, 1, "outside the range, from 0 to 100.00" },
        Refusal { "TimeBelowItsRange", {}, { "--set", "timeFree=5", "@in.wav", "@old.wav" }, 1, "from 20.00 to 2000.00" },
        Refusal { "FilterAboveItsRange", {}, { "--set", "filter=25 kHz", "@in.wav", "@old.wav" }, 1, "outside the range" },
        // Command lines.
        Refusal { "BitsItCannotWrite", {}, { "--bits", "20", "@in.wav", "@old.wav" }, 2, "--bits: expects 16, 24 or 32, got \"20\"" },
        Refusal { "BitsAndFloat", {}, { "--bits", "16", "--float", "@in.wav", "@old.wav" }, 2, "give one of them" },
        Refusal { "EmptyTempo", {}, { "--bpm", "", "@in.wav", "@old.wav" }, 2, "--bpm: expects a tempo from 1 to 999, got \"\"" },
        Refusal { "TempoNotANumber", {}, { "--bpm", "nan", "@in.wav", "@old.wav" }, 2, "--bpm: expects a tempo from 1 to 999" },
        Refusal { "TailNotANumber", {}, { "--tail", "nan", "@in.wav", "@old.wav" }, 2, "--tail: expects seconds from 0 to 600" },
        Refusal { "BlockNotAWholeNumber", {}, { "--block", "1.5", "@in.wav", "@old.wav" }, 2, "--block: expects a size from 1 to 65536" },
        Refusal { "UnknownShortOption", {}, { "-x", "@in.wav", "@old.wav" }, 2, "unknown option -x" },
        Refusal { "UnknownLongOption", {}, { "--fast", "@in.wav", "@old.wav" }, 2, "unknown option --fast" },
        Refusal { "ThreeFiles", {}, { "@in.wav", "@old.wav", "@in.flac" }, 2, "expects an INPUT and an OUTPUT" }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
struct Accepted
{
    const char* name;
    const char* setting;
};

void PrintTo (const Accepted& c, std::ostream* os) { *os << c.name; }

class RendererReadsTexts : public ::testing::TestWithParam<Accepted>
{
};
} // namespace

TEST_P (RendererReadsTexts, ThatTheParameterShows)
{
    const osmira::test::TemporaryFolder folder;
    ASSERT_TRUE (writeSamples (folder ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise (2000), {}));

    const auto run = runRenderer ({ "--set", GetParam().setting, folder ("in.wav"), folder ("out.wav") });
    EXPECT_EQ (run.exitCode, 0) << run.output;
}

INSTANTIATE_TEST_SUITE_P (
    Texts, RendererReadsTexts,
    ::testing::Values (Accepted { "Kilohertz", "filter=2.5 kHz" }, Accepted { "Hertz", "filter=350 Hz" },
                       Accepted { "BareNumber", "filter=350" }, Accepted { "ItsOwnWord", "filter=OFF" },
                       Accepted { "TopOfTheRange", "filter=20 kHz" }, Accepted { "MixTop", "mix=100" },
                       Accepted { "MixBottom", "mix=0" }, Accepted { "TimeTop", "timeFree=2000" },
                       Accepted { "TimeBottom", "timeFree=20" }, Accepted { "Exponent", "mix=5e1" },
                       Accepted { "Division", "timeBpm=1/8 D" }, Accepted { "DivisionPosition", "timeBpm=13" },
                       Accepted { "BelowDoublesSmallest", "mix=1e-400" }),
    [] (const auto& info) { return std::string (info.param.name); });
