// SPDX-License-Identifier: AGPL-3.0-or-later
// The plot's peaks gathered on the way: a single loud sample shows in the column that holds
// it and nowhere far from it, however long the stream and however often the bins merged.
#include "plot/PeakEnvelope.h"

#include <gtest/gtest.h>

namespace
{
struct Stream
{
    const char* name;
    juce::int64 length;
    int maxBins;
    int blockSize;
    juce::int64 spike; // where +0.9 on channel 0 and -0.7 on channel 1 stand
};

void PrintTo (const Stream& c, std::ostream* os) { *os << c.name; }

class PeakEnvelopeTest : public ::testing::TestWithParam<Stream>
{
};
} // namespace

TEST_P (PeakEnvelopeTest, KeepsEachPeakInItsColumn)
{
    const auto& c = GetParam();
    osmira::render::PeakEnvelope peaks (2, c.maxBins);
    juce::AudioBuffer<float> block (2, c.blockSize);

    for (juce::int64 position = 0; position < c.length; position += c.blockSize)
    {
        const int n = (int) juce::jmin ((juce::int64) c.blockSize, c.length - position);
        block.clear();

        if (c.spike >= position && c.spike < position + n)
        {
            block.setSample (0, (int) (c.spike - position), 0.9f);
            block.setSample (1, (int) (c.spike - position), -0.7f);
        }

        peaks.add (block, 0, n);
    }

    ASSERT_EQ (peaks.length(), c.length);
    const int columns = 1488;
    // Column x draws samples L*x/C up to L*(x+1)/C, rounded down, as the plot divides them.
    const auto columnOf = [&] (juce::int64 sample)
    {
        auto x = sample * columns / c.length;

        while (c.length * (x + 1) / columns <= sample)
            ++x;

        return (int) x;
    };
    const auto range = [&] (int channel, int column)
    { return peaks.range (channel, c.length * column / columns, c.length * (column + 1) / columns); };

    EXPECT_EQ (range (0, columnOf (c.spike)).getEnd(), 0.9f);
    EXPECT_EQ (range (1, columnOf (c.spike)).getStart(), -0.7f);

    // A bin is at most a fifth of a column here, so two columns away shows silence.
    for (const int far : { columnOf (c.spike) - 2, columnOf (c.spike) + 2, 0, columns - 1 })
    {
        if (far < 0 || far >= columns || std::abs (far - columnOf (c.spike)) < 2)
            continue;

        EXPECT_EQ (range (0, far).getEnd(), 0.0f) << "column " << far;
        EXPECT_EQ (range (1, far).getStart(), 0.0f) << "column " << far;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Streams, PeakEnvelopeTest,
    ::testing::Values (Stream { "ShorterThanTheBins", 5000, 1 << 16, 512, 4321 },
                       Stream { "MergedOnce", 100000, 1 << 16, 512, 77777 },
                       Stream { "MergedManyTimes", 3600LL * 96000, 1 << 16, 65536, 123456789 },
                       Stream { "OddBlocksAcrossMerges", 1000003, 1 << 14, 333, 999999 },
                       Stream { "SpikeAtTheStart", 2000000, 1 << 14, 4096, 0 },
                       Stream { "SpikeAtTheEnd", 2000000, 1 << 14, 4096, 1999999 }),
    [] (const auto& info) { return std::string (info.param.name); });
