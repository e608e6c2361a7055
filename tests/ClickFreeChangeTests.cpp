// SPDX-License-Identifier: AGPL-3.0-or-later
// Changes while the transport rolls, through both built bundles: a new Mix ramps, and a
// restart of the segments fades the reversed segment that was playing out, so that neither
// clicks. Heard as a musician hears it: a sine, and the largest step between two samples.
#include "support/AutomationSequences.h"
#include "support/BundleLoader.h"
#include "support/ReferenceRender.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

using namespace osmira::test;

namespace
{
constexpr double changeRate = 48000.0;
constexpr int changeBlock = 512;
constexpr int blocksPlayed = 300;  // 3.2 s
constexpr int blockOfChange = 130; // 1.4 s into the play, inside the third segment of 1/4 at 120 BPM

/** A 431 Hz sine at 0.5: its own largest step between two samples is 0.028. */
float sine (int channel, int sample)
{
    return 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 431.0f * (float) sample / (float) changeRate + 0.3f * (float) channel);
}

struct Change
{
    const char* name;
    std::function<void (juce::AudioProcessor&)> setUp;
    std::function<void (juce::AudioProcessor&, TestPlayHead&)> change;
};

void PrintTo (const Change& change, std::ostream* os)
{
    *os << change.name;
}

const Change changes[] = {
    { "MixFrom100To50", [] (auto&) {}, [] (auto& p, auto&) { setPlainValue (p, mixIndex, 50.0f); } },
    { "MixFrom0To100", [] (auto& p) { setPlainValue (p, mixIndex, 0.0f); }, [] (auto& p, auto&) { setPlainValue (p, mixIndex, 100.0f); } },
    { "TimeBpmFromAQuarterToAnEighthAtMix50", [] (auto& p) { setPlainValue (p, mixIndex, 50.0f); },
      [] (auto& p, auto&) { setPlainValue (p, timeBpmIndex, 10.0f); } },
    { "SyncSwitchedOffAtMix50", [] (auto& p) { setPlainValue (p, mixIndex, 50.0f); }, [] (auto& p, auto&) { setPlainValue (p, syncIndex, 0.0f); } },
    { "TimeFreeFrom200To350AtMix70", [] (auto& p) { setPlainValue (p, mixIndex, 70.0f); setPlainValue (p, syncIndex, 0.0f); },
      [] (auto& p, auto&) { setPlainValue (p, timeFreeIndex, 350.0f); } },
    { "TempoFrom120To100WhileSyncedAtMix50", [] (auto& p) { setPlainValue (p, mixIndex, 50.0f); },
      [] (auto&, auto& head) { head.bpm = 100.0; } },
};

/** Plays the sine through a bundle, with the change (if any) before blockOfChange. */
Signal playSine (BundleFormat format, const Change& change, bool changing)
{
    auto instance = loadBundle (format, changeRate, changeBlock);

    if (instance == nullptr)
        return {};

    TestPlayHead head;
    head.position = 0;
    instance->setPlayHead (&head);
    instance->prepareToPlay (changeRate, changeBlock);
    change.setUp (*instance);

    Signal output (2);
    juce::AudioBuffer<float> buffer (2, changeBlock);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocksPlayed; ++b)
    {
        if (changing && b == blockOfChange)
            change.change (*instance, head);

        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < changeBlock; ++s)
                buffer.setSample (c, s, sine (c, b * changeBlock + s));

        instance->processBlock (buffer, midi);
        head.played (changeBlock);

        for (int c = 0; c < 2; ++c)
            output[(size_t) c].insert (output[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + changeBlock);
    }

    instance->releaseResources();
    instance->setPlayHead (nullptr);
    return output;
}

/** The largest step between two neighbouring samples of any channel, from a sample on. */
float largestStep (const Signal& signal, size_t from)
{
    float largest = 0.0f;

    for (const auto& channel : signal)
        for (size_t s = std::max<size_t> (from, 1); s < channel.size(); ++s)
            largest = std::max (largest, std::abs (channel[s] - channel[s - 1]));

    return largest;
}

class ClickFreeChangeTest : public ::testing::TestWithParam<std::tuple<BundleFormat, Change>>
{
};
} // namespace

TEST_P (ClickFreeChangeTest, NoStepBetweenTwoSamplesComesNearAClick)
{
    const auto& [format, change] = GetParam();
    const auto steady = playSine (format, change, false);
    const auto changed = playSine (format, change, true);
    ASSERT_EQ (changed.size(), 2u);

    // Up to the change the two plays are one; from there the change is heard (a fade-out
    // begins at the gain the segment had, so its first sample may be the same).
    const long changeSample = blockOfChange * changeBlock;
    EXPECT_GE (firstDifference (changed, steady), changeSample);
    EXPECT_LE (firstDifference (changed, steady), changeSample + 1);

    // From the first reversed segment on (24000 samples), through the change, to the end.
    EXPECT_LT (largestStep (steady, 24000), 0.05f);
    EXPECT_LT (largestStep (changed, 24000), 0.05f);
}

INSTANTIATE_TEST_SUITE_P (Changes, ClickFreeChangeTest,
                          ::testing::Combine (::testing::Values (BundleFormat::vst3, BundleFormat::lv2), ::testing::ValuesIn (changes)),
                          [] (const auto& info)
                          { return std::string (nameOf (std::get<0> (info.param))) + "_" + std::get<1> (info.param).name; });
