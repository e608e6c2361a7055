// SPDX-License-Identifier: AGPL-3.0-or-later
// Infinite, NaN, huge and subnormal input, through the processor and through the built bundle:
// a bad sample is heard where the dry signal carries it, or where a stopped transport passes it
// through, and nowhere after it has passed.
#include "support/BundleLoader.h"
#include "support/ReferenceReverser.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace osmira::test;

namespace
{
using Signal = std::vector<std::vector<float>>;

constexpr double sampleRate = 48000.0;
constexpr int numFrames = 20000;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

/** A different sine on each channel, so that a channel's samples never show up in the other. */
Signal sines()
{
    Signal signal (2, std::vector<float> (numFrames));

    for (size_t c = 0; c < 2; ++c)
        for (size_t s = 0; s < numFrames; ++s)
            signal[c][s] = 0.5f * std::sin (0.0577f * (float) (c + 1) * (float) s);

    return signal;
}

void fill (Signal& signal, std::initializer_list<size_t> channels, size_t first, size_t count,
           const std::function<float (size_t)>& value)
{
    for (const auto c : channels)
        for (size_t s = first; s < first + count; ++s)
            signal[c][s] = value (s);
}

struct BadInput
{
    const char* name;
    std::function<void (Signal&)> spoil;
    bool overflows; // finite values large enough to drive the filter to infinity
};

const BadInput badInputs[] = {
    { "one NaN sample", [] (Signal& x) { fill (x, { 0, 1 }, 2500, 1, [] (size_t) { return notANumber; }); }, false },
    { "a burst of NaN", [] (Signal& x) { fill (x, { 0, 1 }, 4000, 700, [] (size_t) { return notANumber; }); }, false },
    { "+inf and -inf",
      [] (Signal& x)
      {
          fill (x, { 0, 1 }, 3001, 1, [] (size_t) { return infinity; });
          fill (x, { 0, 1 }, 3002, 40, [] (size_t s) { return s % 3 == 0 ? infinity : -infinity; });
      },
      false },
    // Sign flips every 20 samples: inside the filter's pass band, so it overflows.
    { "alternating +-3.4e38", [] (Signal& x) { fill (x, { 0, 1 }, 3400, 200, [] (size_t s) { return s / 20 % 2 == 0 ? 3.4e38f : -3.4e38f; }); }, true },
    { "denormals", [] (Signal& x) { fill (x, { 0, 1 }, 2000, 3000, [] (size_t s) { return (s % 2 == 0 ? 1.0f : -1.0f) * 1.0e-40f * (float) (s % 7); }); }, false },
    { "a NaN on one channel only", [] (Signal& x) { fill (x, { 1 }, 2600, 1, [] (size_t) { return notANumber; }); }, false },
};

/** Mix in percent, and segment timing: free 40 ms in blocks larger than a segment, or synced
    1/32 at 120 BPM in small odd blocks. */
struct Setting
{
    float mix;
    bool synced;

    int segmentLength() const { return synced ? 3000 : 1920; }
    int blockSize() const { return synced ? 300 : 4096; }
};

/** Sets the parameters as a host does, in the order the plug-in declares them (timeFree,
    timeBpm, sync, filter, mix); works the same on the processor and on the hosted bundle. */
void applySetting (juce::AudioProcessor& processor, const Setting& setting)
{
    DMOsmiraReverseEffectAudioProcessor ranges;
    const auto normalised = [&ranges] (const juce::String& id, float value) { return parameter (ranges, id).convertTo0to1 (value); };
    const float values[] = { normalised (timeFreeID, 40.0f), normalised (timeBpmID, 4.0f), setting.synced ? 1.0f : 0.0f,
                             normalised (filterID, 6000.0f), normalised (mixID, setting.mix) };

    for (int i = 0; i < 5; ++i)
        processor.getParameters()[i]->setValueNotifyingHost (values[i]);
}

/** The reference with the parameter values the processor ended up with. */
ReferenceReverser referenceFor (juce::AudioProcessor& processor, int blockSize)
{
    DMOsmiraReverseEffectAudioProcessor ranges;
    const auto plainOf = [&] (int index, const juce::String& id)
    { return parameter (ranges, id).convertFrom0to1 (processor.getParameters()[index]->getValue()); };

    ReferenceReverser reference;
    reference.timeFree = plainOf (0, timeFreeID);
    reference.timeBpm = plainOf (1, timeBpmID);
    reference.sync = plainOf (2, syncID);
    reference.filter = plainOf (3, filterID);
    reference.mix = plainOf (4, mixID);
    reference.prepare ((float) sampleRate, 2, blockSize);
    reference.bpm = 120.0f;
    reference.reset();
    return reference;
}

/** Frames [from, to) during which the transport stands still; it plays before and after. */
struct Stop
{
    int from = 0, to = 0;

    bool covers (size_t frame) const { return frame >= (size_t) from && frame < (size_t) to; }
};

/** Runs the input through the processor in blocks; with a play head, its transport is stopped
    in the blocks that start within the stop. */
Signal process (juce::AudioProcessor& processor, const Signal& input, int blockSize, TestPlayHead* head = nullptr,
                Stop stop = {})
{
    Signal output = input;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numFrames; start += blockSize)
    {
        const int n = std::min (blockSize, numFrames - start);
        buffer.setSize (2, n, false, false, true);

        if (head != nullptr)
            head->playing = ! stop.covers ((size_t) start);

        for (size_t c = 0; c < 2; ++c)
            std::copy_n (input[c].data() + start, n, buffer.getWritePointer ((int) c));

        processor.processBlock (buffer, midi);

        for (size_t c = 0; c < 2; ++c)
            std::copy_n (buffer.getReadPointer ((int) c), n, output[c].data() + start);
    }

    return output;
}

Signal processReference (ReferenceReverser reference, const Signal& input, int blockSize, Stop stop = {})
{
    Signal output = input;

    for (size_t start = 0; start < numFrames; start += (size_t) blockSize)
    {
        const size_t n = std::min ((size_t) blockSize, numFrames - start);
        Signal block (2);

        for (size_t c = 0; c < 2; ++c)
            block[c].assign (input[c].begin() + (long) start, input[c].begin() + (long) (start + n));

        const juce::ScopedNoDenormals noDenormals; // as the plug-in runs
        reference.processBlock (block, 120.0f, ! stop.covers (start));

        for (size_t c = 0; c < 2; ++c)
            std::copy (block[c].begin(), block[c].end(), output[c].begin() + (long) start);
    }

    return output;
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

/** The input with every infinity and NaN replaced by 0. */
Signal mended (Signal input)
{
    for (auto& channel : input)
        for (auto& x : channel)
            x = std::isfinite (x) ? x : 0.0f;

    return input;
}

/** The first and last frame in which the two signals differ. */
std::pair<size_t, size_t> spoiltFrames (const Signal& input, const Signal& clean)
{
    size_t first = numFrames, last = 0;

    for (size_t s = 0; s < numFrames; ++s)
    {
        if (! sameBits (input[0][s], clean[0][s]) || ! sameBits (input[1][s], clean[1][s]))
        {
            first = std::min (first, s);
            last = s;
        }
    }

    return { first, last };
}

/** Bit for bit what the reference gives with the bad samples as 0, except where the dry
    signal carries them into the mix. */
void expectReferenceWhereverTheDrySignalIsClean (const Signal& input, const Signal& output, const Signal& expected, float mix)
{
    for (size_t c = 0; c < 2; ++c)
    {
        for (size_t s = 0; s < numFrames; ++s)
        {
            if (! std::isfinite (input[c][s]) && mix < 100.0f)
                ASSERT_FALSE (std::isfinite (output[c][s])) << "the dry signal carries it: channel " << c << ", sample " << s;
            else
                ASSERT_TRUE (sameBits (output[c][s], expected[c][s]))
                    << "channel " << c << ", sample " << s << ": " << output[c][s] << " instead of " << expected[c][s];
        }
    }
}

/** The reference keeps its infinite filter state forever; the plug-in matches it up to the
    huge values and is finite, and sounding, two segments after the last of them. */
void expectFiniteAndSoundingTwoSegmentsAfter (const Signal& output, const Signal& expected, std::pair<size_t, size_t> spoilt,
                                              int segmentLength, float mix)
{
    const size_t recovered = spoilt.second + 2 * (size_t) segmentLength;

    for (size_t c = 0; c < 2; ++c)
    {
        bool overflowed = false;

        for (size_t s = 0; s < numFrames; ++s)
        {
            if (s < spoilt.first)
                ASSERT_TRUE (sameBits (output[c][s], expected[c][s])) << "channel " << c << ", sample " << s;
            else if (s >= recovered)
                ASSERT_TRUE (std::isfinite (output[c][s])) << "channel " << c << ", sample " << s;
            else
                overflowed = overflowed || ! std::isfinite (output[c][s]);
        }

        // Otherwise this input would not show the recovery (at mix 0 the wet signal is not heard).
        EXPECT_EQ (overflowed, mix > 0.0f) << "channel " << c;

        float peak = 0.0f;
        for (size_t s = recovered; s < numFrames; ++s)
            peak = std::max (peak, std::abs (output[c][s]));

        EXPECT_GT (peak, 0.1f) << "channel " << c << " sounds again";
    }
}

enum class Subject { processor, bundle };

class NonFiniteInputTest : public ::testing::TestWithParam<Subject>
{
protected:
    std::unique_ptr<juce::AudioProcessor> makeProcessor (int blockSize)
    {
        std::unique_ptr<juce::AudioProcessor> processor;

        if (GetParam() == Subject::processor)
            processor = std::make_unique<DMOsmiraReverseEffectAudioProcessor>();
        else
            processor = loadBundle (sampleRate, blockSize);

        if (processor != nullptr)
            processor->setPlayHead (&playHead);

        return processor;
    }

    TestPlayHead playHead; // playing at 120 BPM
};
} // namespace

TEST_P (NonFiniteInputTest, EachBadInputIsHeardOnlyWhereTheDrySignalCarriesIt)
{
    const auto clean = sines();

    for (const auto& bad : badInputs)
    {
        auto input = clean;
        bad.spoil (input);

        for (const bool synced : { false, true })
        {
            for (const float mix : { 0.0f, 50.0f, 100.0f })
            {
                const Setting setting { mix, synced };
                SCOPED_TRACE (testing::Message() << bad.name << ", mix " << mix << (synced ? ", synced" : ", free"));

                auto processor = makeProcessor (setting.blockSize());
                ASSERT_NE (processor, nullptr);
                applySetting (*processor, setting);
                processor->prepareToPlay (sampleRate, setting.blockSize());

                const auto output = process (*processor, input, setting.blockSize());
                const auto expected = processReference (referenceFor (*processor, setting.blockSize()), mended (input), setting.blockSize());
                processor->releaseResources();

                if (bad.overflows)
                    expectFiniteAndSoundingTwoSegmentsAfter (output, expected, spoiltFrames (input, clean), setting.segmentLength(), mix);
                else
                    expectReferenceWhereverTheDrySignalIsClean (input, output, expected, mix);
            }
        }
    }
}

TEST_P (NonFiniteInputTest, WhileStoppedEachBadInputPassesThroughAndNothingOfItRemains)
{
    const auto clean = sines();

    for (const auto& bad : badInputs)
    {
        for (const bool synced : { false, true })
        {
            for (const float mix : { 0.0f, 50.0f, 100.0f })
            {
                const Setting setting { mix, synced };
                SCOPED_TRACE (testing::Message() << bad.name << ", mix " << mix << (synced ? ", synced" : ", free"));

                // Playing for more than two segments, so that reversed audio sounds when the
                // transport stops; the bad samples (all before frame 6000 of the table) come
                // after that, while it stands still; then it plays again.
                const int blockSize = setting.blockSize();
                const auto wholeBlocks = [blockSize] (int frames) { return (frames + blockSize - 1) / blockSize * blockSize; };
                const Stop stop { wholeBlocks (4096), wholeBlocks (wholeBlocks (4096) + 6000) };

                const auto delayedByTheStop = [&clean, &stop] (const Signal& signal)
                {
                    auto delayed = clean;

                    for (size_t c = 0; c < 2; ++c)
                        std::copy_n (signal[c].begin(), numFrames - stop.from, delayed[c].begin() + stop.from);

                    return delayed;
                };

                auto spoilt = clean;
                bad.spoil (spoilt);
                const auto input = delayedByTheStop (spoilt);
                const auto cleanInput = delayedByTheStop (clean);
                const auto badFrames = spoiltFrames (input, cleanInput);
                ASSERT_TRUE (stop.covers (badFrames.first) && stop.covers (badFrames.second));

                auto processor = makeProcessor (blockSize);
                ASSERT_NE (processor, nullptr);
                applySetting (*processor, setting);
                processor->prepareToPlay (sampleRate, blockSize);

                const auto output = process (*processor, input, blockSize, &playHead, stop);
                processor->releaseResources();

                // As if the bad samples had never come: the same stop and start with the clean signal.
                const auto expected = processReference (referenceFor (*processor, blockSize), cleanInput, blockSize, stop);

                for (size_t c = 0; c < 2; ++c)
                {
                    for (size_t s = 0; s < numFrames; ++s)
                    {
                        if (stop.covers (s))
                            ASSERT_TRUE (sameBits (output[c][s], input[c][s]))
                                << "stopped: channel " << c << ", sample " << s << ": " << output[c][s] << " for " << input[c][s];
                        else
                            ASSERT_TRUE (sameBits (output[c][s], expected[c][s]))
                                << "playing: channel " << c << ", sample " << s << ": " << output[c][s] << " instead of " << expected[c][s];
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Targets, NonFiniteInputTest, ::testing::Values (Subject::processor, Subject::bundle),
                          [] (const auto& info) { return info.param == Subject::processor ? "processor" : "bundle"; });

TEST (NonFiniteInputEngineTest, WideEnginesMendEveryChannelAndRecoverFromOverflow)
{
    // More than two channels take the engine's other path, where channels of the same parity
    // share a filter. 1/16 at 120 BPM and 44100 Hz: segments of 5512 samples.
    constexpr int channels = 3, blockSize = 300, total = 39900, segment = 5512;

    for (const bool overflow : { false, true })
    {
        SCOPED_TRACE (overflow ? "+-3.4e38, the sign flipping every 20 samples" : "NaN and infinities");
        OsmiraReverseEffect<float> engine;
        engine.filter = 3000.0f;
        engine.timeBpm = 7.0f;
        engine.prepare (44100.0, blockSize, channels);
        engine._resetAllBuffers();

        ReferenceReverser reference;
        reference.filter = engine.filter;
        reference.timeBpm = engine.timeBpm;
        reference.prepare (44100.0f, channels, blockSize);
        reference.bpm = engine.bpm;
        reference.reset();

        juce::Random random (5);
        Signal input (channels, std::vector<float> (total));

        for (auto& channel : input)
            for (auto& x : channel)
                x = random.nextFloat() - 0.5f;

        for (size_t s = 6000; s < 6100; ++s)
            input[2][s] = overflow ? (s / 20 % 2 == 0 ? 3.4e38f : -3.4e38f) : (s % 3 == 0 ? notANumber : s % 3 == 1 ? infinity : -infinity);

        const auto expectedInput = mended (input);
        bool overflowed = false;

        for (int start = 0; start < total; start += blockSize)
        {
            juce::AudioBuffer<float> buffer (channels, blockSize);
            Signal expected (channels);

            for (size_t c = 0; c < channels; ++c)
            {
                std::copy_n (input[c].data() + start, blockSize, buffer.getWritePointer ((int) c));
                expected[c].assign (expectedInput[c].begin() + start, expectedInput[c].begin() + start + blockSize);
            }

            {
                const juce::ScopedNoDenormals noDenormals;
                engine.processSegments (buffer, 120.0f);
                reference.processBlock (expected, 120.0f, true);
            }

            for (int c = 0; c < channels; ++c)
            {
                for (int s = 0; s < blockSize; ++s)
                {
                    const float out = buffer.getSample (c, s);

                    if (! overflow || start + s < 6000)
                        ASSERT_TRUE (sameBits (out, expected[(size_t) c][(size_t) s])) << "channel " << c << ", sample " << start + s;
                    else if (start + s >= 6100 + 2 * segment)
                        ASSERT_TRUE (std::isfinite (out)) << "channel " << c << ", sample " << start + s;
                    else
                        overflowed = overflowed || ! std::isfinite (out);
                }
            }
        }

        EXPECT_EQ (overflowed, overflow) << "the huge values took the shared filter to infinity";
    }
}
