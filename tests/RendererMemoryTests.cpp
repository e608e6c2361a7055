// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render streams: its peak memory for an hour of 96 kHz stereo is what it is for ten
// minutes. Release builds only (an hour through a sanitized build would take too long).
#include "support/RendererFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <unistd.h>

namespace fs = std::filesystem;
using osmira::test::runRenderer;

namespace
{
/** A long 16-bit stereo file written block by block: a tone with a little noise. */
bool writeLongFile (const std::string& path, int sampleRate, long frames)
{
    SF_INFO info {};
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    info.channels = 2;
    info.samplerate = sampleRate;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);

    if (file == nullptr)
        return false;

    // A whole number of samples per cycle, so the table repeats without a step: 96000 / 220
    // truncates to 436, a tone of about 220.2 Hz.
    std::vector<short> period ((size_t) sampleRate / 220);

    for (size_t s = 0; s < period.size(); ++s)
        period[s] = (short) (12000.0 * std::sin (2.0 * M_PI * (double) s / (double) period.size()));

    // One block of 65536 stereo frames is reused for the whole file, so the writer's own memory
    // does not depend on its length.
    std::vector<short> block (2 * 65536);
    bool ok = true;

    for (long done = 0; done < frames && ok;)
    {
        const long n = std::min<long> (65536, frames - done);

        for (long s = 0; s < n; ++s)
        {
            // Both terms use the absolute frame, so blocks join seamlessly. The noise spans -300
            // to 300, which keeps the sum within 12300 either way and inside a short.
            const auto value = (short) (period[(size_t) (done + s) % period.size()] + ((done + s) * 7919) % 601 - 300);
            block[(size_t) (2 * s)] = value;
            block[(size_t) (2 * s + 1)] = (short) -value;
        }

        ok = sf_writef_short (file, block.data(), n) == n;
        done += n;
    }

    // The close comes first in the condition so that it also happens after a failed write.
    return sf_close (file) == 0 && ok;
}
} // namespace

TEST (RendererMemory, PeakDoesNotGrowWithTheFile)
{
    const osmira::test::TemporaryFolder temporary;
    const auto& folder = temporary.path();
    const int sampleRate = 96000;
    long peaks[2] {};
    int index = 0;

    for (const int minutes : { 10, 60 })
    {
        const auto input = (folder / "in.wav").string(), output = (folder / "out.wav").string();
        // An hour is 345,600,000 frames of 4 bytes, about 1.38 GB, which still fits a plain WAV's
        // 32-bit sizes.
        ASSERT_TRUE (writeLongFile (input, sampleRate, (long) minutes * 60 * sampleRate));

        const auto started = std::chrono::steady_clock::now();
        const auto run = runRenderer ({ "--set", "timeBpm=1/2", "--plot", (folder / "plot.png").string(), input, output });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // Filled in loop order: 0 is the ten-minute run, 1 the hour.
        peaks[index++] = run.peakKilobytes;
        std::printf ("%d minutes of 96 kHz stereo: peak resident memory %.1f MB, %.1f s\n", minutes,
                     (double) run.peakKilobytes / 1024.0, took.count());
        RecordProperty ("peak_kilobytes_" + std::to_string (minutes) + "_minutes", (int) run.peakKilobytes);
        fs::remove (input);
        fs::remove (output);
    }

    // The limit is 4 MiB in either direction. Holding the samples in memory would add about 1.15
    // GB for the extra 50 minutes, even at 16 bits.
    EXPECT_LT (std::abs (peaks[1] - peaks[0]), 4 * 1024) << "the peak grows with the file: " << peaks[0] << " kB for 10 minutes, "
                                                         << peaks[1] << " kB for 60";
}
