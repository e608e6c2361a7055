// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render as a file tool: every sample format comes back bit for bit where the plug-in
// passes audio through, the output's name chooses its container, and every refused case
// leaves every file as it was, with nothing left behind.
#include "support/RendererFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

using osmira::test::readSamples;
using osmira::test::runRenderer;
using osmira::test::TemporaryFolder;
using osmira::test::writeSamples;

namespace
{
/** Noise over the whole range of a `bits`-deep integer, left-justified, starting with both
    extremes and the values around half scale. A float holds 24 significant bits, and the plug-in
    processes float: 32-bit samples take either their top 24 bits or small values. */
std::vector<int> integerNoise (int bits, size_t count, unsigned seed)
{
    std::mt19937 random (seed);
    const int depth = juce::jmin (bits, 24);
    const int unit = bits == 32 ? 256 : 1 << (32 - bits); // one step of the top `depth` bits
    std::uniform_int_distribution<int> value (-(1 << (depth - 1)), (1 << (depth - 1)) - 1);
    std::vector<int> samples (count);

    for (auto& s : samples)
        s = value (random) * (bits == 32 && random() % 2 == 0 ? 1 : unit);

    const int top = (1 << (depth - 1)) - 1, half = 1 << (depth - 2);
    const std::vector<int> special { top * unit, (-top - 1) * unit, half * unit, (half - 1) * unit, unit, -unit, 0 };
    std::copy (special.begin(), special.end(), samples.begin());
    return samples;
}

std::vector<double> floatNoise (size_t count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<double> samples (count);

    for (auto& s : samples)
        s = (double) uniform (random);

    // Beyond full scale, which float files keep.
    const std::vector<double> special { 1.0, -1.0, 1.5, -2.0, 0.0 };
    std::copy (special.begin(), special.end(), samples.begin());
    return samples;
}

struct RoundTrip
{
    const char* name;
    const char* extension;
    int format;
    int bits; // 0 for float samples
};

void PrintTo (const RoundTrip& c, std::ostream* os) { *os << c.name; }

class RendererRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
};
} // namespace

TEST_P (RendererRoundTrip, GivesEverySampleBackPassAfterPass)
{
    const auto& c = GetParam();
    TemporaryFolder file;
    const auto input = file (std::string ("in.") + c.extension);
    const size_t channels = 2, frames = 3000;
    ASSERT_TRUE (writeSamples (input, c.format, (int) channels, 44100,
                               c.bits > 0 ? integerNoise (c.bits, channels * frames, 1) : std::vector<int>(),
                               c.bits > 0 ? std::vector<double>() : floatNoise (channels * frames, 1)));
    const auto original = readSamples (input, c.bits > 0);
    ASSERT_TRUE (original.has_value());

    // mix 0 while playing, then stopped at mix 100, at mix 0 and at mix 80 (where mixing the
    // input with itself would round), each pass on the last's output.
    const std::vector<std::vector<std::string>> passes { { "--set", "mix=0" }, { "--stopped" }, { "--stopped", "--set", "mix=0" },
                                                         { "--stopped", "--set", "mix=80" } };
    auto source = input;

    for (size_t pass = 0; pass < passes.size(); ++pass)
    {
        SCOPED_TRACE ("pass " + std::to_string (pass + 1));
        const auto target = file ("pass" + std::to_string (pass + 1) + "." + c.extension);
        auto arguments = passes[pass];
        arguments.insert (arguments.end(), { "--tail", "0", source, target });
        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto rendered = readSamples (target, c.bits > 0);
        ASSERT_TRUE (rendered.has_value());
        EXPECT_EQ (rendered->info.format, original->info.format);
        EXPECT_TRUE (*rendered == *original) << "samples changed";
        source = target;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Formats, RendererRoundTrip,
    ::testing::Values (
        RoundTrip { "Wav8", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8 },
        RoundTrip { "Wav16", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16 },
        RoundTrip { "Wav24", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24 },
        RoundTrip { "Wav32", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32 },
        RoundTrip { "WavFloat", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0 },
        RoundTrip { "WavDouble", "wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0 },
        RoundTrip { "WavALaw", "wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 16 },
        RoundTrip { "WavMuLaw", "wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 16 },
        RoundTrip { "Aiff8", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8 },
        RoundTrip { "Aiff16", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16 },
        RoundTrip { "Aiff24", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24 },
        RoundTrip { "Aiff32", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 32 },
        RoundTrip { "AiffFloat", "aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0 },
        RoundTrip { "AiffDouble", "aiff", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 0 },
        RoundTrip { "Flac8", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 8 },
        RoundTrip { "Flac16", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16 },
        RoundTrip { "Flac24", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24 }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
struct Container
{
    const char* name;
    const char* extension;
    int majorFormat;
};

void PrintTo (const Container& c, std::ostream* os) { *os << c.name; }

class RendererOutputName : public ::testing::TestWithParam<Container>
{
};
} // namespace

TEST_P (RendererOutputName, ChoosesTheContainer)
{
    const auto& c = GetParam();
    TemporaryFolder file;
    ASSERT_TRUE (writeSamples (file ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, integerNoise (16, 4000, 2), {}));
    const auto target = file (std::string ("out.") + c.extension);

    const auto run = runRenderer ({ "--stopped", "--tail", "0", file ("in.wav"), target });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto rendered = readSamples (target, true);
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (rendered->info.format & SF_FORMAT_TYPEMASK, c.majorFormat);
    EXPECT_EQ (rendered->info.frames, 2000);

    if (c.majorFormat != SF_FORMAT_OGG)
        EXPECT_TRUE (*rendered == *readSamples (file ("in.wav"), true));
}

INSTANTIATE_TEST_SUITE_P (
    Extensions, RendererOutputName,
    ::testing::Values (Container { "Flac", "flac", SF_FORMAT_FLAC }, Container { "Aiff", "aiff", SF_FORMAT_AIFF },
                       Container { "Aif", "aif", SF_FORMAT_AIFF }, Container { "Caf", "caf", SF_FORMAT_CAF },
                       Container { "W64", "w64", SF_FORMAT_W64 }, Container { "Rf64", "rf64", SF_FORMAT_RF64 },
                       Container { "Ogg", "ogg", SF_FORMAT_OGG }, Container { "UpperCaseWav", "WAV", SF_FORMAT_WAV }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
struct Encoding
{
    const char* name;
    const char* extension;
    int format;
};

void PrintTo (const Encoding& c, std::ostream* os) { *os << c.name; }

class RendererReads : public ::testing::TestWithParam<Encoding>
{
};
} // namespace

TEST_P (RendererReads, EveryEncodingLibsndfileReads)
{
    const auto& c = GetParam();
    TemporaryFolder file;
    const auto input = file (std::string ("in.") + c.extension);
    ASSERT_TRUE (writeSamples (input, c.format, 2, 44100, {}, floatNoise (2 * 4410, 3)));

    const auto run = runRenderer ({ "--stopped", "--tail", "0", "--float", input, file ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto rendered = readSamples (file ("out.wav"), false);
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (rendered->info.frames, readSamples (input, false)->info.frames);
}

INSTANTIATE_TEST_SUITE_P (
    Encodings, RendererReads,
    ::testing::Values (Encoding { "WavImaAdpcm", "wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM },
                       Encoding { "WavMsAdpcm", "wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM },
                       Encoding { "W64", "w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24 },
                       Encoding { "Rf64", "rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT },
                       Encoding { "AifcMuLaw", "aifc", SF_FORMAT_AIFF | SF_FORMAT_ULAW },
                       Encoding { "Caf", "caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16 },
                       Encoding { "OggVorbis", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
/** Overwrites bytes of a file in place. */
void patch (const std::string& path, std::streamoff at, const std::string& bytes)
{
    std::fstream file (path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp (at);
    file.write (bytes.data(), (std::streamsize) bytes.size());
}

std::string littleEndian (uint32_t value)
{
    return { (char) (value & 0xff), (char) ((value >> 8) & 0xff), (char) ((value >> 16) & 0xff), (char) (value >> 24) };
}

struct Unsized
{
    const char* name;
    const char* extension;
    int format;
    std::function<void (const std::string&)> header; // what the writer could not fill in
    bool read;                                       // false: a length the file does not hold
};

void PrintTo (const Unsized& c, std::ostream* os) { *os << c.name; }

class RendererUnsizedInput : public ::testing::TestWithParam<Unsized>
{
};

// libsndfile's 16-bit WAV header: the RIFF size at 4, the data size at 40.
void wavSizes (const std::string& path, uint32_t riff, uint32_t data)
{
    patch (path, 4, littleEndian (riff));
    patch (path, 40, littleEndian (data));
}
} // namespace

// sox and ffmpeg writing to a pipe cannot go back to fill in the length: such a file is read to
// its end, where one whose header declares a length it does not hold is still refused.
TEST_P (RendererUnsizedInput, IsReadToItsEnd)
{
    const auto& c = GetParam();
    TemporaryFolder file;
    const auto input = file (std::string ("in.") + c.extension);
    ASSERT_TRUE (writeSamples (input, c.format, 2, 44100, integerNoise (16, 2 * 3000, 4), {}));
    const auto original = readSamples (input, true);
    c.header (input);

    const auto run = runRenderer ({ "--stopped", "--tail", "0", input, file ("out.wav") });

    if (! c.read)
    {
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_NE (run.output.find ("it is cut short"), std::string::npos) << run.output;
        return;
    }

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NE (run.output.find ("the header of " + input + " gives no length"), std::string::npos) << run.output;
    const auto rendered = readSamples (file ("out.wav"), true);
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (rendered->info.frames, 3000);
    EXPECT_TRUE (rendered->integers == original->integers) << "samples changed";

    // A small output is RIFF WAV, also where the input's unknown length had it begun as RF64.
    std::string magic (4, '\0');
    std::ifstream (file ("out.wav"), std::ios::binary).read (magic.data(), 4);
    EXPECT_EQ (magic, "RIFF");
}

INSTANTIATE_TEST_SUITE_P (
    Headers, RendererUnsizedInput,
    ::testing::Values (
        Unsized { "WavFromSox", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                  [] (const std::string& p) { wavSizes (p, 0x7ffff024, 0x7ffff000); }, true },
        Unsized { "WavFromFfmpeg", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                  [] (const std::string& p) { wavSizes (p, 0xffffffff, 0xffffffff); }, true },
        // STREAMINFO's 36-bit total of frames, 0 for "unknown": the low nibble of byte 21 and bytes 22 to 25.
        Unsized { "FlacOfUnknownLength", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                  [] (const std::string& p)
                  {
                      std::ifstream in (p, std::ios::binary);
                      in.seekg (21);
                      const auto byte = (char) (in.get() & 0xf0);
                      patch (p, 21, std::string (1, byte) + std::string (4, '\0'));
                  },
                  true },
        Unsized { "WavDeclaringMoreThanItHolds", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                  [] (const std::string& p) { wavSizes (p, 0x7ffff020, 0x7fffeffc); }, false }),
    [] (const auto& info) { return std::string (info.param.name); });
