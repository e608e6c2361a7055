// SPDX-License-Identifier: AGPL-3.0-or-later
// How long a render each container holds: a WAV or AIFF ends at 4 GiB, where its 32-bit sizes
// would wrap round, and the renderer refuses such a render before it starts (or writes a .wav
// as RF64) instead of writing a corrupt file. The rule is checked against the headers and
// sample sizes libsndfile really writes.
#include "audiofile/AudioFileWriter.h"
#include "audiofile/OutputFormat.h"
#include "support/RendererFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using osmira::test::readSamples;
using osmira::test::runRenderer;
using osmira::test::TemporaryFolder;
using osmira::test::writeSamples;
using namespace osmira::render;

namespace
{
constexpr double thirtyTwoBitSizes = 4294967295.0;

struct Layout
{
    const char* name;
    int format;
    int channels;
    bool packed; // a compressed encoding, whose bound is loose by design
};

void PrintTo (const Layout& c, std::ostream* os) { *os << c.name; }

/** The bytes libsndfile writes around the audio, and per frame, in this layout. */
std::pair<double, double> measure (const Layout& c)
{
    const TemporaryFolder folder;
    const int frames = 65536;
    const auto sizeWith = [&] (int count)
    {
        const auto path = folder ("f" + std::to_string (count));
        EXPECT_TRUE (writeSamples (path, c.format, c.channels, 44100, std::vector<int> ((size_t) (count * c.channels), 1 << 24), {}));
        return (double) fs::file_size (path);
    };
    // Two lengths, as a file without audio may get a header of another size.
    const double shorter = sizeWith (frames / 16), perFrame = (sizeWith (frames) - shorter) / (frames - frames / 16);
    return { shorter - perFrame * (frames / 16), perFrame };
}

class RendererContainerEnd : public ::testing::TestWithParam<Layout>
{
};
} // namespace

TEST_P (RendererContainerEnd, IsWhereTheSizesWouldWrap)
{
    const auto& c = GetParam();
    const auto most = mostFramesHeld (c.format, c.channels);
    ASSERT_TRUE (most.has_value());
    const auto [header, perFrame] = measure (c);

    // The longest render allowed fits, header and all...
    EXPECT_LE (header + (double) *most * perFrame, thirtyTwoBitSizes);

    // ... and one that fits is refused only within a few KiB of the end.
    if (! c.packed)
    {
        EXPECT_GT (header + (double) (*most + 1) * perFrame, thirtyTwoBitSizes - 8192.0);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Layouts, RendererContainerEnd,
    ::testing::Values (Layout { "Aiff16Stereo", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, false },
                       Layout { "Aiff24Mono", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, false },
                       Layout { "Aiff8Mono", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, false },
                       Layout { "AifcFloatStereo", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, false },
                       Layout { "AifcDoubleStereo", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 2, false },
                       Layout { "AifcMuLawMono", SF_FORMAT_AIFF | SF_FORMAT_ULAW, 1, false },
                       Layout { "Wav16Stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, false },
                       Layout { "Wav8Mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, false },
                       Layout { "WavFloatStereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, false },
                       Layout { "Wav32Six", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 6, false },
                       Layout { "WavImaAdpcmStereo", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, true },
                       Layout { "WavMsAdpcmMono", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1, true },
                       Layout { "WavGsmMono", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (RendererContainerSize, SixtyFourBitSizesAndFrameCountsHaveNoEnd)
{
    for (const int format : { SF_FORMAT_W64 | SF_FORMAT_PCM_16, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, SF_FORMAT_CAF | SF_FORMAT_PCM_16,
                              SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS })
        EXPECT_FALSE (mostFramesHeld (format, 2).has_value()) << std::hex << format;
}

namespace
{
struct Fitting
{
    const char* name;
    int format;
    double expectedGiB, longestGiB; // of 16-bit stereo
    int writtenFormat;              // 0 when refused
    bool wavWhenSmall;
    const char* refusal;
};

void PrintTo (const Fitting& c, std::ostream* os) { *os << c.name; }

class RendererFitsTheLength : public ::testing::TestWithParam<Fitting>
{
};
} // namespace

TEST_P (RendererFitsTheLength, OrNamesTheContainersThatHoldIt)
{
    const auto& c = GetParam();
    const auto frames = [] (double gib) { return (juce::int64) (gib * 1073741824.0 / 4.0); };
    OutputFormat format;
    format.format = c.format;
    const auto result = fitRenderLength ("/tmp/out", 2, 44100, frames (c.expectedGiB), frames (c.longestGiB), format);

    if (c.writtenFormat == 0)
    {
        EXPECT_TRUE (result.failed());
        EXPECT_NE (result.getErrorMessage().indexOf (c.refusal), -1) << result.getErrorMessage();
        return;
    }

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (format.format, c.writtenFormat);
    EXPECT_EQ (format.wavWhenSmall, c.wavWhenSmall);
    // Where the container ends, the writer stops rather than wrap the sizes round.
    EXPECT_EQ (format.mostFrames, mostFramesHeld (format.format, 2));
}

INSTANTIATE_TEST_SUITE_P (
    Lengths, RendererFitsTheLength,
    ::testing::Values (
        Fitting { "SmallWavStaysWav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3.0, 3.9, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, "" },
        Fitting { "WavThatCouldPassIsRf64", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3.99, 4.1, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, true, "" },
        Fitting { "LongWavIsRf64", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6.0, 6.1, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, true, "" },
        Fitting { "LongAdpcmWavIsRefused", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 9.0, 9.1, 0, false, "holds: name it .w64" },
        Fitting { "SmallAiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 3.0, 3.9, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false, "" },
        Fitting { "AiffWhoseTailCouldPass", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 3.99, 4.1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false, "" },
        Fitting { "LongAiffIsRefused", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 4.0, 4.1, 0, false,
                  "pass the 4 GiB that AIFF holds: name it .w64, .rf64 or .caf" },
        Fitting { "LongFlac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 40.0, 40.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false, "" }),
    [] (const auto& info) { return std::string (info.param.name); });

// libsndfile writes an RF64 that stays small as plain RIFF WAV when asked to.
TEST (RendererContainerSize, AnRf64ThatStaysSmallIsWrittenAsWav)
{
    const TemporaryFolder folder;

    for (const bool wavWhenSmall : { true, false })
    {
        const auto path = folder (wavWhenSmall ? "small.wav" : "small.rf64");
        const int fd = ::open (path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
        ASSERT_GE (fd, 0);
        OutputFormat format;
        format.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
        format.quantiseBits = 16;
        format.wavWhenSmall = wavWhenSmall;
        std::unique_ptr<AudioFileWriter> writer;
        ASSERT_TRUE (AudioFileWriter::open (fd, path, format, 2, 44100.0, {}, writer).wasOk());
        juce::AudioBuffer<float> block (2, 1000);
        block.clear();
        block.setSample (0, 10, 0.5f);
        ASSERT_TRUE (writer->write (block, 0, 1000).wasOk());
        ASSERT_TRUE (writer->close().wasOk());
        ::close (fd);

        std::string magic (4, '\0');
        std::ifstream (path, std::ios::binary).read (magic.data(), 4);
        EXPECT_EQ (magic, wavWhenSmall ? "RIFF" : "RF64");
        const auto samples = readSamples (path, true);
        ASSERT_TRUE (samples.has_value());
        EXPECT_EQ (samples->info.frames, 1000);
        EXPECT_EQ (samples->integers[20], 1 << 30);
    }
}

namespace
{
/** A W64 of `frames` frames of 16-bit stereo silence that takes no room on the disk: the data
    chunk holds every byte it declares, as a hole the file system reads as zeros. */
void writeSilentW64 (const std::string& path, juce::int64 frames)
{
    ASSERT_TRUE (writeSamples (path, SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 44100, std::vector<int> (2, 0), {}));
    std::fstream file (path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes ((size_t) fs::file_size (path), '\0');
    file.read (bytes.data(), (std::streamsize) bytes.size());

    const std::string dataGuid ("data\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a", 16);
    const auto data = bytes.find (dataGuid);
    ASSERT_NE (data, std::string::npos);
    const auto dataBytes = (uint64_t) frames * 4;
    const uint64_t chunkSize = 24 + dataBytes, fileSize = data + chunkSize;

    file.seekp (16); // the riff chunk's size: the whole file
    file.write (reinterpret_cast<const char*> (&fileSize), 8);
    file.seekp ((std::streamoff) data + 16);
    file.write (reinterpret_cast<const char*> (&chunkSize), 8);
    file.close();
    fs::resize_file (path, fileSize);
}
} // namespace

TEST (RendererContainerSize, RefusesAnAiffPastFourGibibytesBeforeRendering)
{
    const TemporaryFolder folder;
    const juce::int64 frames = (juce::int64) 1 << 30; // 4 GiB of 16-bit stereo, over 6 hours at 44.1 kHz
    writeSilentW64 (folder ("in.w64"), frames);

    // libsndfile reads it as what it is, to its last frame.
    SF_INFO info {};
    SNDFILE* input = sf_open (folder ("in.w64").c_str(), SFM_READ, &info);
    ASSERT_NE (input, nullptr);
    EXPECT_EQ (info.frames, frames);
    short last[2] = { 1, 1 };
    EXPECT_EQ (sf_seek (input, frames - 1, SEEK_SET), frames - 1);
    EXPECT_EQ (sf_readf_short (input, last, 1), 1);
    EXPECT_EQ (last[0], 0);
    sf_close (input);

    const auto run = runRenderer ({ folder ("in.w64"), folder ("out.aiff") });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.output.rfind ("osmira-render: cannot write " + folder ("out.aiff") + ": 10738", 0), 0u) << run.output;
    EXPECT_NE (run.output.find ("pass the 4 GiB that AIFF holds: name it .w64, .rf64 or .caf"), std::string::npos) << run.output;
    EXPECT_EQ (std::distance (fs::directory_iterator (folder.path()), fs::directory_iterator()), 1) << "a file appeared";
}

// A .wav that stays small is the plain WAV it always was: RIFF, PCM format tag, no RF64 in sight.
TEST (RendererContainerSize, ASmallWavIsPlainWav)
{
    const TemporaryFolder folder;
    ASSERT_TRUE (writeSamples (folder ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, std::vector<int> (4000, 1 << 20), {}));
    const auto run = runRenderer ({ "--stopped", folder ("in.wav"), folder ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    std::string header (22, '\0');
    std::ifstream (folder ("out.wav"), std::ios::binary).read (header.data(), (std::streamsize) header.size());
    EXPECT_EQ (header.substr (0, 4), "RIFF");
    EXPECT_EQ (header.substr (8, 8), "WAVEfmt ");
    EXPECT_EQ (header.substr (20, 2), std::string ("\x01\x00", 2)) << "the format tag is PCM's";
    EXPECT_EQ (readSamples (folder ("out.wav"), true)->info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}
