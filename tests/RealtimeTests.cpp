// SPDX-License-Identifier: AGPL-3.0-or-later
// processBlock must never allocate once prepared, nor be the first to touch fresh memory:
// not in steady state, and not while parameters, tempo, transport or state change.
#include "support/AllocationCounter.h"
#include "support/AutomationSequences.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <vector>

using namespace osmira::test;

namespace
{
// One run of the steady-state test. The parameters it implies are set before prepareToPlay, so the
// run measures settled processing, except where automation is asked for.
struct Case
{
    const char* name;
    double sampleRate;
    int blockSize;
    float freeTime; // 0: synced quarter notes
    bool playing;
    bool automateMixAndFilter;
};

// Counts what a single processBlock call allocates. The MIDI buffer is made before the counter
// starts, and the count is read while the counter is still alive, so the set-up around the call
// stays out of the result. The buffer is processed in place, so its contents are changed
// afterwards.
long allocationsWhileProcessing (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const ScopedAllocationCount allocations;
    processor.processBlock (buffer, midi);
    return allocations.count();
}
} // namespace

namespace
{
// One way of getting heap memory, with the release that matches it: a block from aligned new must
// go back through aligned delete, one from malloc through free. Both are plain function pointers,
// so the lambdas in the table cannot capture anything.
struct AllocationKind
{
    const char* name;
    void* (*allocate)();
    void (*release) (void*);
    std::size_t alignment; // what the block's address must be a multiple of
    // Allocations expected from one call of allocate. It is 2 where an object made with new owns
    // heap storage of its own, and where a block is allocated and then grown.
    long count;
};

// An alignment of 128 is above what plain operator new promises, so a new expression for this type
// picks the overload taking std::align_val_t without naming it. The 32 floats fill exactly 128
// bytes.
struct alignas (128) OverAligned
{
    float samples[32];
};

struct ClearedBlock // (HeapBlock itself cannot be made with new)
{
    juce::HeapBlock<float> samples { 100, true };
};

// posix_memalign returns an error code and hands the block out through a parameter, so it needs
// this wrapper to fit the table. A failure becomes nullptr, which the test reports under the row's
// name.
void* posixMemalign()
{
    void* p = nullptr;
    return posix_memalign (&p, 256, 100) == 0 ? p : nullptr;
}

// For the rows that create an object, the alignment checked is that of the object itself, not of
// the storage it owns.
const AllocationKind allocationKinds[] = {
    { "malloc", [] { return std::malloc (100); }, std::free, alignof (std::max_align_t), 1 },
    { "calloc", [] { return std::calloc (25, 4); }, std::free, alignof (std::max_align_t), 1 },
    { "realloc of nothing", [] { return std::realloc (nullptr, 100); }, std::free, alignof (std::max_align_t), 1 },
    { "malloc, then realloc to grow", [] { return std::realloc (std::malloc (16), 1 << 20); }, std::free,
      alignof (std::max_align_t), 2 },
    { "reallocarray", [] { return reallocarray (nullptr, 25, 4); }, std::free, alignof (std::max_align_t), 1 },
    { "posix_memalign", posixMemalign, std::free, 256, 1 },
    { "aligned_alloc", [] { return std::aligned_alloc (64, 128); }, std::free, 64, 1 },
    { "memalign", [] { return memalign (512, 100); }, std::free, 512, 1 },
    { "valloc", [] { return valloc (100); }, std::free, 4096, 1 },
    { "pvalloc", [] { return pvalloc (100); }, std::free, 4096, 1 },
    { "operator new", [] { return ::operator new (100); }, [] (void* p) { ::operator delete (p); },
      alignof (std::max_align_t), 1 },
    { "operator new[]", [] { return ::operator new[] (100); }, [] (void* p) { ::operator delete[] (p); },
      alignof (std::max_align_t), 1 },
    { "nothrow operator new", [] { return ::operator new (100, std::nothrow); },
      [] (void* p) { ::operator delete (p, std::nothrow); }, alignof (std::max_align_t), 1 },
    { "nothrow operator new[]", [] { return ::operator new[] (100, std::nothrow); },
      [] (void* p) { ::operator delete[] (p, std::nothrow); }, alignof (std::max_align_t), 1 },
    { "aligned operator new", [] { return ::operator new (100, std::align_val_t { 64 }); },
      [] (void* p) { ::operator delete (p, std::align_val_t { 64 }); }, 64, 1 },
    { "aligned operator new[]", [] { return ::operator new[] (100, std::align_val_t { 256 }); },
      [] (void* p) { ::operator delete[] (p, 100, std::align_val_t { 256 }); }, 256, 1 },
    { "aligned nothrow operator new", [] { return ::operator new (100, std::align_val_t { 64 }, std::nothrow); },
      [] (void* p) { ::operator delete (p, std::align_val_t { 64 }, std::nothrow); }, 64, 1 },
    { "aligned nothrow operator new[]", [] { return ::operator new[] (100, std::align_val_t { 64 }, std::nothrow); },
      [] (void* p) { ::operator delete[] (p, std::align_val_t { 64 }, std::nothrow); }, 64, 1 },
    { "new of an over-aligned type", [] { return static_cast<void*> (new OverAligned {}); },
      [] (void* p) { delete static_cast<OverAligned*> (p); }, alignof (OverAligned), 1 },
    { "std::vector", [] { return static_cast<void*> (new std::vector<float> (100, 1.0f)); },
      [] (void* p) { delete static_cast<std::vector<float>*> (p); }, alignof (std::max_align_t), 2 },
    { "juce::HeapBlock, cleared", [] { return static_cast<void*> (new ClearedBlock {}); },
      [] (void* p) { delete static_cast<ClearedBlock*> (p); }, alignof (std::max_align_t), 2 },
    { "juce::AudioBuffer", [] { return static_cast<void*> (new juce::AudioBuffer<float> (2, 1000)); },
      [] (void* p) { delete static_cast<juce::AudioBuffer<float>*> (p); }, alignof (std::max_align_t), 2 },
};
} // namespace

TEST (RealtimeTest, CounterSeesEveryKindOfAllocation)
{
    // The block leaves through a volatile pointer, so the compiler cannot leave the
    // allocation out.
    static void* volatile escaped = nullptr;

    for (const auto& kind : allocationKinds)
    {
        // Declared outside the inner scope because the count has to outlive the counter: the
        // assertions run after counting has ended, so nothing they allocate can be mixed in.
        long count = 0;

        {
            const ScopedAllocationCount allocations;
            escaped = kind.allocate();
            count = allocations.count();
        }

        void* const block = escaped;
        ASSERT_NE (block, nullptr) << kind.name;
        EXPECT_EQ (count, kind.count) << kind.name;
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (block) % kind.alignment, 0u) << kind.name;
        // Released last, since the checks above still use the block's address, and outside the
        // counted scope.
        kind.release (block);
    }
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
        // A new processor for each case, so no buffer grown or parameter set by an earlier case
        // can hide an allocation in a later one.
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

        // The block count comes to seven seconds of audio, 3.5 times the longest free time of 2000
        // ms: 5250 blocks for 64 samples at 48 kHz, 328 for 4096 at 192 kHz. The largest in the
        // table is 10500, so the cap of 20000 matters just for cases with smaller blocks or higher
        // rates.
        for (int b = 0; b < juce::jmin (blocks, 20000); ++b)
        {
            // Refilled for each block because processBlock overwrites its input. The fixed seed
            // gives the same noise on every run, between -0.5 and 0.5.
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < c.blockSize; ++s)
                    buffer.setSample (ch, s, random.nextFloat() - 0.5f);

            if (c.automateMixAndFilter)
            {
                // Mix climbs by 1 per block from 0 to 99, then starts again. These calls come
                // before the counter starts, so what setting a parameter allocates is not held
                // against processBlock.
                setPlain (processor, mixID, (float) (b % 100));
                // The filter moves by 37 per block and wraps: block 405 gives 15085, block 406
                // gives 122. That mixes small steps with an occasional large jump.
                setPlain (processor, filterID, 100.0f + (float) (b * 37 % 15000));
            }

            total += allocationsWhileProcessing (processor, buffer);
        }

        EXPECT_EQ (total, 0) << c.name;
    }
}

// One prepareToPlay, for 64 samples and 500 ms, has to cover everything that follows. Preparing
// again between the steps would defeat the test.
TEST (RealtimeTest, NothingAllocatesAfterPrepareWhateverTheLengthsAndBlockSizes)
{
    DMOsmiraReverseEffectAudioProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    setPlain (processor, syncID, 0.0f);
    setPlain (processor, timeFreeID, 500.0f);
    processor.prepareToPlay (48000.0, 64);

    // Both buffers exist before the first measured call; the large one holds 64 times the
    // announced block size.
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
    // The processor keeps a pointer to the play head, so changing the field is enough for later
    // blocks. A beat lasts 3 s at 20 bpm and 0.25 s at 240 bpm, which takes the synced length from
    // long to short.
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
    // Read after the block is allocated but before it is written, so the difference covers the
    // first touches. The block is left uncleared for the same reason: clearing it would touch the
    // pages too early.
    const long before = minorPageFaultsOfThisThread();

    // One write in each 4096 bytes reaches every page of that size: 16384 writes for 64 MiB, far
    // above the 1000 faults asked for below.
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
            // The inner scope destroys the warm-up instance before the measured one is built, so
            // the two never exist together.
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
