// SPDX-License-Identifier: AGPL-3.0-or-later
// processBlock must not allocate in steady state: playing, stopped, with mix and filter
// automated, across segment boundaries. Only a segment growing beyond any length held
// before, or a block larger than any before, may allocate.
#include "AllocationCounter.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace osmira::test;

namespace
{
struct Case
{
    const char* name;
    double sampleRate;
    int blockSize;
    float freeTime; // 0: synced quarter notes
    bool playing;
    bool automateMixAndFilter;
};

long allocationsWhileProcessing (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const ScopedAllocationCount allocations;
    processor.processBlock (buffer, midi);
    return allocations.count();
}
} // namespace

TEST (RealtimeTest, CounterSeesEveryKindOfAllocation)
{
    const auto countOf = [] (auto&& allocate)
    {
        const ScopedAllocationCount allocations;
        allocate();
        return allocations.count();
    };

    // Each allocation is used afterwards, so the compiler cannot leave it out.
    volatile float sink = 0.0f;
    EXPECT_EQ (countOf ([&] { std::vector<float> v (100, 1.0f); sink = sink + v[5]; }), 1) << "operator new";
    EXPECT_EQ (countOf ([&] { juce::HeapBlock<float> b (100, true); sink = sink + b[5]; }), 1) << "calloc";
    static void* volatile escaped = nullptr;
    EXPECT_EQ (countOf ([&] { juce::HeapBlock<float> b (100); escaped = b.get(); }), 1) << "malloc";
    EXPECT_EQ (countOf ([&] { juce::AudioBuffer<float> b (2, 1000); sink = sink + b.getSample (1, 5); }), 1) << "audio buffer";
}

TEST (RealtimeTest, ProcessBlockDoesNotAllocateInSteadyState)
{
    const Case cases[] = {
        { "playing, 20 ms", 48000.0, 64, 20.0f, true, false },
        { "playing, 2000 ms", 48000.0, 512, 2000.0f, true, false },
        { "playing, synced", 44100.0, 256, 0.0f, true, false },
        { "stopped, 2000 ms at 192 kHz", 192000.0, 4096, 2000.0f, false, false },
        { "playing, mix and filter automated", 48000.0, 32, 20.0f, true, true },
        { "stopped, mix and filter automated", 48000.0, 128, 50.0f, false, true },
    };

    for (const auto& c : cases)
    {
        DMOsmiraReverseEffectAudioProcessor processor;
        TestPlayHead playHead;
        playHead.playing = c.playing;
        processor.setPlayHead (&playHead);

        if (c.freeTime > 0.0f)
        {
            setPlain (processor, syncID, 0.0f);
            setPlain (processor, timeFreeID, c.freeTime);
        }

        processor.prepareToPlay (c.sampleRate, c.blockSize);
        juce::AudioBuffer<float> buffer (2, c.blockSize);
        juce::Random random (1);
        long total = 0;

        // Long enough to cross several segment boundaries.
        const int blocks = (int) (3.5 * 2.0 * c.sampleRate / c.blockSize);

        for (int b = 0; b < juce::jmin (blocks, 20000); ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < c.blockSize; ++s)
                    buffer.setSample (ch, s, random.nextFloat() - 0.5f);

            if (c.automateMixAndFilter)
            {
                setPlain (processor, mixID, (float) (b % 100));
                setPlain (processor, filterID, 100.0f + (float) (b * 37 % 15000));
            }

            total += allocationsWhileProcessing (processor, buffer);
        }

        EXPECT_EQ (total, 0) << c.name;
    }
}

TEST (RealtimeTest, OnlyGrowthBeyondEarlierCapacityAllocates)
{
    DMOsmiraReverseEffectAudioProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    setPlain (processor, syncID, 0.0f);
    setPlain (processor, timeFreeID, 500.0f);
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> small (2, 64), large (2, 4096);
    allocationsWhileProcessing (processor, small);

    EXPECT_LE (allocationsWhileProcessing (processor, large), 1) << "a block larger than announced grows the wet buffer once";
    EXPECT_EQ (allocationsWhileProcessing (processor, large), 0);
    EXPECT_EQ (allocationsWhileProcessing (processor, small), 0);

    // Shorter segments reuse the storage of longer ones, and so does going back.
    setPlain (processor, timeFreeID, 100.0f);
    EXPECT_EQ (allocationsWhileProcessing (processor, small), 0);
    setPlain (processor, timeFreeID, 500.0f);
    EXPECT_EQ (allocationsWhileProcessing (processor, small), 0);

    // A tempo change that shortens synced segments does not allocate either.
    setPlain (processor, syncID, 1.0f);
    playHead.bpm = 200.0;
    allocationsWhileProcessing (processor, small);
    playHead.bpm = 240.0;
    EXPECT_EQ (allocationsWhileProcessing (processor, small), 0);
}
