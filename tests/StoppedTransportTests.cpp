// SPDX-License-Identifier: AGPL-3.0-or-later
// The stopped transport, through the processor and through both built bundles: every sample
// comes back exactly as it went in, whatever the mix.
#include "support/AutomationSequences.h"
#include "support/BundleLoader.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace osmira::test;

namespace
{
enum class Target { processor, vst3, lv2 };

const char* nameOf (Target target)
{
    return target == Target::processor ? "processor" : target == Target::vst3 ? "VST3" : "LV2";
}

std::unique_ptr<juce::AudioProcessor> makeTarget (Target target, double sampleRate, int blockSize)
{
    if (target == Target::processor)
        return std::make_unique<DMOsmiraReverseEffectAudioProcessor>();

    return loadBundle (target == Target::vst3 ? BundleFormat::vst3 : BundleFormat::lv2, sampleRate, blockSize);
}

/** Finite floats of every sign and of magnitudes from 2^-40 to 2^40, with random mantissas:
    any arithmetic on them, even a mix that should give them back, rounds some by an ulp. */
void fillAcrossMagnitudes (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        for (int s = 0; s < buffer.getNumSamples(); ++s)
        {
            const auto sign = (std::uint32_t) random.nextBool() << 31;
            const auto exponent = (std::uint32_t) (127 - 40 + random.nextInt (81)) << 23;
            const auto mantissa = (std::uint32_t) random.nextInt (1 << 23);
            const std::uint32_t bits = sign | exponent | mantissa;
            float sample;
            std::memcpy (&sample, &bits, sizeof sample);
            buffer.setSample (c, s, sample);
        }
    }
}

std::uint32_t bitsOf (float sample)
{
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof bits);
    return bits;
}

class StoppedTransportTest : public ::testing::TestWithParam<Target>
{
};
} // namespace

TEST_P (StoppedTransportTest, EverySampleComesBackExactlyAtEveryMix)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    auto processor = makeTarget (GetParam(), sampleRate, blockSize);
    ASSERT_NE (processor, nullptr);

    TestPlayHead head;
    head.playing = false;
    head.reportsOnlyChanges = isHostedLv2 (*processor);
    processor->setPlayHead (&head);

    // Filter and timing away from their defaults, so that nothing of them may show either.
    setPlainValue (*processor, syncIndex, 0.0f);
    setPlainValue (*processor, timeFreeIndex, 25.0f);
    setPlainValue (*processor, filterIndex, 2000.0f);
    processor->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (11);
    const auto& mixRange = parameterRanges()[(size_t) mixIndex];

    for (int step = 0; step <= 200; ++step)
    {
        const float mix = 0.5f * (float) step;
        SCOPED_TRACE (testing::Message() << nameOf (GetParam()) << ", mix " << mix);
        setPlainValue (*processor, mixIndex, mix);

        // The first block takes the new value; both must give their input back.
        for (int block = 0; block < 2; ++block)
        {
            fillAcrossMagnitudes (buffer, random);
            const juce::AudioBuffer<float> input (buffer);
            processor->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < blockSize; ++s)
                    ASSERT_EQ (bitsOf (buffer.getSample (c, s)), bitsOf (input.getSample (c, s)))
                        << "channel " << c << ", block " << block << ", sample " << s << ": " << buffer.getSample (c, s)
                        << " for " << input.getSample (c, s);
        }

        // The mix did reach the plug-in: its value is what the host shows now.
        const auto& hosted = parameterAt (*processor, mixIndex);
        const float shown = isHostedLv2 (*processor) ? mixRange.start + hosted.getValue() * (mixRange.end - mixRange.start)
                                                     : mixRange.convertFrom0to1 (hosted.getValue());
        ASSERT_NEAR (shown, mix, 1.0e-3f);
    }

    processor->releaseResources();
    processor->setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Targets, StoppedTransportTest, ::testing::Values (Target::processor, Target::vst3, Target::lv2),
                          [] (const auto& info) { return std::string (nameOf (info.param)); });
