// SPDX-License-Identifier: AGPL-3.0-or-later
// processBlock must never allocate once prepared, nor be the first to touch fresh memory:
// not in steady state, and not while parameters, tempo, transport or state change.
#include "support/AllocationCounter.h"
#include "support/AutomationSequences.h"
#include "support/TestHelpers.h"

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

TEST (RealtimeTest, NothingAllocatesAfterPrepareWhateverTheLengthsAndBlockSizes)
{
    DMOsmiraReverseEffectAudioProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    setPlain (processor, syncID, 0.0f);
    setPlain (processor, timeFreeID, 500.0f);
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> small (2, 64), large (2, 4096);
    EXPECT_EQ (allocationsWhileProcessing (processor, small), 0);
    EXPECT_EQ (allocationsWhileProcessing (processor, large), 0) << "a block larger than announced";

    // Longer and shorter segments than any before, by parameter and by tempo.
    setPlain (processor, timeFreeID, 2000.0f);
    EXPECT_EQ (allocationsWhileProcessing (processor, small), 0);
    setPlain (processor, timeFreeID, 20.0f);
    EXPECT_EQ (allocationsWhileProcessing (processor, small), 0);
    setPlain (processor, syncID, 1.0f);
    setPlain (processor, timeBpmID, 19.0f);
    playHead.bpm = 20.0;
    EXPECT_EQ (allocationsWhileProcessing (processor, small), 0);
    playHead.bpm = 240.0;
    EXPECT_EQ (allocationsWhileProcessing (processor, small), 0);
}

TEST (RealtimeTest, PageFaultCounterSeesFreshMemory)
{
    // The page-fault check below is only worth something if a first touch shows up.
    const size_t bytes = 64 * 1024 * 1024;
    juce::HeapBlock<char> fresh (bytes);
    const long before = minorPageFaultsOfThisThread();

    for (size_t i = 0; i < bytes; i += 4096)
        fresh[i] = 1;

    EXPECT_GT (minorPageFaultsOfThisThread() - before, 1000);
}

TEST (RealtimeTest, AutomationSequencesNeitherAllocateNorTouchFreshMemory)
{
    for (const auto& sequence : automationSequences())
    {
        // A first run brings every code path of the sequence into memory; the second, on a
        // new instance with new buffers, is the one that counts.
        {
            DMOsmiraReverseEffectAudioProcessor warmUp;
            runSequence (warmUp, sequence);
        }

        DMOsmiraReverseEffectAudioProcessor processor;
        const auto record = runSequence (processor, sequence);

        EXPECT_EQ (record.badSamples, 0) << sequence.name;
        EXPECT_EQ (record.allocations, 0) << sequence.name << ", over " << record.blocks << " blocks";
        EXPECT_EQ (record.pageFaults, 0) << sequence.name << ", over " << record.blocks << " blocks";
    }
}
