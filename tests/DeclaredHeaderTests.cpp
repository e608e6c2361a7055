// SPDX-License-Identifier: AGPL-3.0-or-later
// The renderer refuses a cut-short WAV, RF64 or AIFF, and reads a pipe-written WAV to its end,
// from what the header's chunks declare: no query reports the length a header declared. These
// cases make real files and read them through the libsndfile in use, so that a libsndfile that
// lists or sizes the chunks otherwise fails here instead of letting truncated files through.
#include "audiofile/DeclaredHeader.h"

#include "support/RendererFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using osmira::render::HeaderDeclares;
using osmira::test::TemporaryFolder;

namespace
{
struct LogCase
{
    const char* name;
    const char* extension;
    int format;
    long long cutTo;         // bytes kept of the file, 0 for all
    long long placeholderAt; // where to write a pipe writer's data size of 0x7ffff000, 0 for none
    std::optional<long long> dataBytes, aiffFrames, rf64Frames;
};

void PrintTo (const LogCase& c, std::ostream* os) { *os << c.name; }

class DeclaredHeader : public ::testing::TestWithParam<LogCase>
{
};
} // namespace

TEST_P (DeclaredHeader, SaysWhatTheHeaderDeclaredBeyondWhatTheFileHolds)
{
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto path = folder (std::string ("in.") + c.extension);
    // 1000 stereo frames of 16 bits: 4000 bytes of data.
    ASSERT_TRUE (osmira::test::writeSamples (path, c.format, 2, 44100, std::vector<int> (2000, 1 << 20), {}));

    if (c.cutTo > 0)
        std::filesystem::resize_file (path, (std::uintmax_t) c.cutTo);

    if (c.placeholderAt > 0)
    {
        std::fstream file (path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp (c.placeholderAt);
        file.write ("\x00\xf0\xff\x7f", 4);
    }

    SF_INFO info {};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);
    ASSERT_NE (file, nullptr) << sf_strerror (nullptr);
    const auto header = osmira::render::declaredBeyondHeld (file, info);
    sf_close (file);

    EXPECT_EQ (header.dataBytes, c.dataBytes) << sf_version_string();
    EXPECT_EQ (header.aiffFrames, c.aiffFrames) << sf_version_string();
    EXPECT_EQ (header.rf64Frames, c.rf64Frames) << sf_version_string();
}

INSTANTIATE_TEST_SUITE_P (
    Files, DeclaredHeader,
    ::testing::Values (LogCase { "WholeWav", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0, std::nullopt, std::nullopt },
                       LogCase { "CutWav", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44 + 1000, 0, 4000, std::nullopt },
                       LogCase { "CutRf64", "rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1000, 0, std::nullopt, std::nullopt, 1000 },
                       LogCase { "PipeWrittenWav", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 40, 0x7ffff000LL, std::nullopt },
                       LogCase { "WholeAiff", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0, 0, std::nullopt, std::nullopt },
                       LogCase { "CutAiff", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1000, 0, std::nullopt, 1000 }),
    [] (const auto& info) { return std::string (info.param.name); });
