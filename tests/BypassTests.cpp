// SPDX-License-Identifier: AGPL-3.0-or-later
// The host's bypass switched during playback, through both bundles as a DAW switches it (the
// VST3's bypass parameter, the LV2's lv2:enabled port): neither switch clicks, nothing the
// effect recorded before a bypass is heard after it, and both formats give the same samples.
#include "support/BundleLoader.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

using namespace osmira::test;

class BypassTest : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockLength = 480;
    static constexpr float sineLevel = 0.5f;
    static constexpr double sineFrequency = 431.0;

    /** From this block on, the bypass is on or off. */
    struct Switch
    {
        int block;
        bool bypassed;
    };

    using Output = std::array<std::vector<float>, 2>;

    /** A 431 Hz sine at 0.5 (silence from block silentFrom on) played through a bundle in blocks
        of 10 ms (or of the given length), rolling at 120 BPM with the default settings,
        switching the host's bypass. */
    static Output play (BundleFormat format, int numBlocks, const std::vector<Switch>& switches, int silentFrom = INT_MAX,
                        int blockLength = BypassTest::blockLength)
    {
        auto instance = loadBundle (format, sampleRate, blockLength);

        if (instance == nullptr || instance->getBypassParameter() == nullptr)
            return {};

        TestPlayHead head;
        head.reportsOnlyChanges = format == BundleFormat::lv2;
        instance->setPlayHead (&head);
        instance->prepareToPlay (sampleRate, blockLength);

        juce::AudioBuffer<float> buffer (2, blockLength);
        juce::MidiBuffer midi;
        Output output;

        for (int block = 0; block < numBlocks; ++block)
        {
            for (const auto& s : switches)
                if (s.block == block)
                    instance->getBypassParameter()->setValueNotifyingHost (s.bypassed ? 1.0f : 0.0f);

            for (int s = 0; s < blockLength; ++s)
            {
                const int n = block * blockLength + s;
                const auto value = block < silentFrom ? sineLevel * std::sin (juce::MathConstants<double>::twoPi * sineFrequency * n / sampleRate)
                                                      : 0.0;

                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, s, (float) value);
            }

            instance->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                output[(size_t) c].insert (output[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockLength);
        }

        instance->releaseResources();
        return output;
    }

    /** The largest difference between two neighbouring samples, and where it is. */
    static std::pair<float, size_t> largestStep (const std::vector<float>& signal)
    {
        std::pair<float, size_t> largest { 0.0f, 0 };

        for (size_t i = 1; i < signal.size(); ++i)
            if (const auto step = std::abs (signal[i] - signal[i - 1]); step > largest.first)
                largest = { step, i };

        return largest;
    }

    static constexpr std::array<BundleFormat, 2> formats { BundleFormat::vst3, BundleFormat::lv2 };
};

TEST_F (BypassTest, SwitchingIsClickFreeBothWaysAndBothFormatsPlayTheSameSamples)
{
    // Switches after the segments have filled, a quick switch back within the crossfade, and
    // a bypass that ends while the effect would be mid-segment.
    const std::vector<Switch> switches { { 100, true }, { 160, false }, { 260, true }, { 261, false }, { 330, true }, { 400, false } };
    const int numBlocks = 520;
    std::array<Output, 2> outputs;

    for (size_t f = 0; f < formats.size(); ++f)
    {
        SCOPED_TRACE (nameOf (formats[f]));
        outputs[f] = play (formats[f], numBlocks, switches);
        ASSERT_EQ (outputs[f][0].size(), (size_t) (numBlocks * blockLength)) << "the bundle did not load";

        // The sine's own largest step is 0.028.
        for (const auto& channel : outputs[f])
        {
            const auto [step, at] = largestStep (channel);
            EXPECT_LT (step, 0.05f) << "a click of " << step << " at block " << at / blockLength << ", sample " << at % blockLength;
        }
    }

    EXPECT_EQ (outputs[0], outputs[1]) << "the VST3 and the LV2 differ";
}

TEST_F (BypassTest, NothingRecordedBeforeTheBypassIsHeardAfterIt)
{
    // The input falls silent as the bypass starts: once the crossfade to the input is done,
    // 10 ms later, everything after it, the return of the effect included, is silence. So
    // also for a bypass shorter than its crossfade (one block of 128 samples): the crossfade
    // then runs all the way to the input before the effect comes back.
    struct Case
    {
        const char* name;
        int blockLength, bypassBlocks;
    };

    const Case cases[] = { { "50 blocks of 480", 480, 50 }, { "1 block of 480", 480, 1 }, { "1 block of 128", 128, 1 }, { "2 blocks of 128", 128, 2 } };
    for (const auto& c : cases)
    {
        const int bypassAt = 48000 / c.blockLength; // after one second: once reversed audio plays

        for (const auto format : formats)
        {
            SCOPED_TRACE (testing::Message() << nameOf (format) << ", a bypass of " << c.name);
            const int numBlocks = bypassAt + 300 * 480 / c.blockLength;
            const auto output = play (format, numBlocks, { { bypassAt, true }, { bypassAt + c.bypassBlocks, false } }, bypassAt, c.blockLength);
            ASSERT_EQ (output[0].size(), (size_t) (numBlocks * c.blockLength)) << "the bundle did not load";

            for (const auto& channel : output)
            {
                const auto bypassStart = (size_t) (bypassAt * c.blockLength);
                EXPECT_NE (*std::max_element (channel.begin(), channel.begin() + (long) bypassStart), 0.0f) << "the effect played before";

                const auto sound = std::find_if (channel.begin() + (long) bypassStart + 480, channel.end(), [] (float x) { return x != 0.0f; });
                EXPECT_EQ (sound, channel.end()) << "old audio " << sound - channel.begin() - (long) bypassStart << " samples after the bypass began";
            }
        }
    }
}
