// SPDX-License-Identifier: AGPL-3.0-or-later
// What osmira-render checks before its outputs replace anything: the audio file read back as
// written (container, encoding, channels, rate, frames), a file for an empty render in every
// container, AIFC where the name asks for it, and targets that changed while the render ran.
#include "audiofile/OutputCheck.h"
#include "support/RendererFiles.h"
#include "support/SyscallStop.h"

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <fstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;
using osmira::test::readSamples;
using osmira::test::runRenderer;
using osmira::test::writeSamples;

namespace
{
class RendererCommit : public ::testing::Test
{
protected:
    osmira::test::TemporaryFolder file;

    void writeNoise (const std::string& name, int frames, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) const
    {
        ASSERT_TRUE (writeSamples (file (name), format, 2, 44100,
                                   osmira::test::noiseSamples ((size_t) frames * 2, 9, 0xffffff00u, 2), {}));
    }

    std::string firstLine (const std::string& name) const
    {
        std::string line;
        std::getline (std::ifstream (file (name)), line);
        return line;
    }

    /** The four bytes that name a RIFF or IFF file's form: "WAVE", "AIFF", "AIFC". */
    std::string formType (const std::string& name) const
    {
        std::array<char, 12> header {};
        std::ifstream (file (name), std::ios::binary).read (header.data(), header.size());
        return std::string (header.data() + 8, 4);
    }
};

/** A descriptor open on a file, closed with it. */
struct Descriptor
{
    explicit Descriptor (const std::string& path) : fd (::open (path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~Descriptor() { ::close (fd); }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
    const int fd;
};
} // namespace

// The check that stands between a damaged file and the user's: each way a file can differ from
// what was written is caught, and a file that is what was written passes.
TEST_F (RendererCommit, TheOutputIsReadBackAsWrittenOrReplacesNothing)
{
    writeNoise ("stereo.wav", 500);
    writeNoise ("plain.aiff", 500, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    writeNoise ("cut.wav", 500);
    fs::resize_file (file ("cut.wav"), 30);

    struct Case
    {
        const char* what;
        const char* name;
        int format;
        int channels, sampleRate;
        juce::int64 frames;
        const char* problem; // nullptr: passes
    };

    const Case cases[] {
        { "as written", "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 500, nullptr },
        { "frames missing", "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 501, "500 frames, not 501" },
        { "another encoding", "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 500,
          "16-bit integer samples, not 24-bit integer" },
        { "another container", "stereo.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 500, "not FLAC" },
        { "another layout", "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, 500,
          "2 channels at 44100 Hz, not 1 at 48000 Hz" },
        { "AIFF for AIFC", "plain.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 2, 44100, 500,
          "a plain AIFF file, not AIFC" },
        { "a cut header", "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 500, "does not read back" },
    };

    for (const auto& c : cases)
    {
        const Descriptor written (file (c.name));
        osmira::render::OutputFormat format;
        format.format = c.format;
        const auto result = osmira::render::checkWrittenOutput (written.fd, "out", format, c.channels, c.sampleRate, c.frames);

        if (c.problem == nullptr)
        {
            EXPECT_TRUE (result.wasOk()) << c.what << ": " << result.getErrorMessage();
            continue;
        }

        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().contains (c.problem)) << c.what << ": " << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().endsWith ("nothing was replaced")) << result.getErrorMessage();
    }
}

// An empty input with no tail still gives a file every reader opens: FLAC's header went out
// only with the first audio, which left a file of no bytes.
TEST_F (RendererCommit, AnEmptyRenderGivesAFileInEveryContainer)
{
    writeNoise ("empty.wav", 0);

    for (const auto* name : { "out.wav", "out.w64", "out.rf64", "out.aiff", "out.aifc", "out.flac", "out.caf", "out.ogg" })
    {
        const auto run = runRenderer ({ "--tail", "0", file ("empty.wav"), file (name) });
        EXPECT_EQ (run.exitCode, 0) << name << ": " << run.output;

        // (A FLAC of no frames gives its length as unknown: it is read, not asked.)
        SF_INFO info {};
        auto* written = sf_open (file (name).c_str(), SFM_READ, &info);
        ASSERT_NE (written, nullptr) << name << " does not read back: " << sf_strerror (nullptr);
        std::vector<float> frame ((size_t) info.channels);
        EXPECT_EQ (info.channels, 2) << name;
        EXPECT_EQ (sf_readf_float (written, frame.data(), 1), 0) << name;
        sf_close (written);
    }
}

// libsndfile writes integers into plain AIFF unless the byte order is named: a .aifc gets AIFC's
// header, and every sample through (mix 0) as it was.
TEST_F (RendererCommit, AnAifcNameGivesAifcWithEverySample)
{
    for (const int encoding : { SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32 })
    {
        writeNoise ("in.wav", 3000, SF_FORMAT_WAV | encoding);

        for (const auto* name : { "out.aifc", "out.aiff" })
        {
            const auto run = runRenderer ({ "--set", "mix=0", "--tail", "0", file ("in.wav"), file (name) });
            ASSERT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (formType (name), std::string (name) == "out.aifc" ? "AIFC" : "AIFF") << name;
            EXPECT_EQ (readSamples (file (name), true)->integers, readSamples (file ("in.wav"), true)->integers) << name;
        }
    }
}

namespace
{
/** Where the renderer is stopped while a folder appears at the plot's name. */
struct ChangedTarget
{
    const char* name;
    long syscall;
    const char* message; // after the plot's path
    bool audioReplaced;
};

void PrintTo (const ChangedTarget& c, std::ostream* os) { *os << c.name; }

class RendererChangedTarget : public RendererCommit, public ::testing::WithParamInterface<ChangedTarget>
{
};
} // namespace

// A target checked at the start may have become something else by the end. Caught before the
// commit, nothing is replaced; caught by the plot's own rename after the audio went in, the
// message says exactly which file was replaced.
TEST_P (RendererChangedTarget, IsFoundAndReported)
{
    const auto& c = GetParam();
    writeNoise ("in.wav", 20000);
    std::ofstream (file ("out.wav")) << "old";
    bool stopped = false;

    const auto run = runRenderer ({ "--tail", "0", "--plot", file ("plot.png"), file ("in.wav"), file ("out.wav") },
                                  [&] (int pid)
                                  {
                                      stopped = osmira::test::atFirstSyscall (pid, { c.syscall },
                                                                              [&] { fs::create_directory (file ("plot.png")); });
                                  });

    ASSERT_TRUE (stopped) << "the renderer ended before the point";
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_NE (run.output.find ("osmira-render: cannot " + std::string (c.audioReplaced ? "replace " : "write ") + file ("plot.png")
                                + c.message),
               std::string::npos)
        << run.output;
    EXPECT_TRUE (fs::is_directory (file ("plot.png")));

    if (c.audioReplaced)
        EXPECT_EQ (readSamples (file ("out.wav"), true)->info.frames, 20000);
    else
        EXPECT_EQ (firstLine ("out.wav"), "old");

    EXPECT_EQ (std::distance (fs::directory_iterator (file.path()), fs::directory_iterator()), 3) << "a temporary name was left";
}

INSTANTIATE_TEST_SUITE_P (
    Plot, RendererChangedTarget,
    ::testing::Values (ChangedTarget { "BeforeTheOutputsAreFlushed", SYS_fsync, ": it is a directory now; nothing was replaced", false },
                       ChangedTarget { "AsTheAudioGoesIn", SYS_linkat,
                                       ": is a directory; the audio output ", true }),
    [] (const auto& info) { return std::string (info.param.name); });
