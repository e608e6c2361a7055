// SPDX-License-Identifier: AGPL-3.0-or-later
// Everything a host may do at once: the audio thread processes blocks of random sizes while
// other threads move every parameter with gestures, save and restore state, and open and
// close the editor; then the same with automation delivered with the blocks. Run through
// the processor directly and through the built VST3 and LV2 bundles. Run under
// ThreadSanitizer too (tests/tsan.supp lists the races that are JUCE's own).
#include "PluginEditor.h"
#include "support/BundleLoader.h"
#include "support/TestHelpers.h"

#if ! OSMIRA_SANITIZED
 #include "support/LockCounter.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

using namespace osmira::test;

namespace
{
double stressSeconds()
{
    return juce::jmax (0.2, juce::SystemStats::getEnvironmentVariable ("OSMIRA_STRESS_SECONDS", "2").getDoubleValue());
}

struct Outcome
{
    long blocks = 0, badSamples = 0, locksWhileProcessing = 0, lockWaitsWhileProcessing = 0, statesRestored = 0, editorsOpened = 0, gestures = 0;
};

/** The audio thread, a gesture thread and (for processors driven directly) a state thread
    against one processor, while the message thread opens and closes editors and, for hosted
    instances, saves and restores state. */
class StressRun
{
public:
    StressRun (juce::AudioProcessor& p, bool automation, bool isHosted)
        : processor (p), automationWithBlocks (automation), hosted (isHosted)
    {
        for (int i = 0; i < 5; ++i)
            params.add (processor.getParameters()[i]);
    }

    Outcome run()
    {
        playHead.bpm = 120.0;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, 4096);

        std::thread audio ([this] { processBlocks(); });
        std::thread gestures ([this] { moveParameters(); });
        std::thread states ([this] { restoreStates(); });
        openAndCloseEditors();

        running.store (false);
        audio.join();
        gestures.join();
        states.join();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        processor.releaseResources();
        processor.setPlayHead (nullptr);
        return outcome;
    }

private:
    juce::AudioProcessor& processor;
    const bool automationWithBlocks, hosted;
    Outcome outcome; // each count is written by one thread only
    std::atomic<bool> running { true };
    TestPlayHead playHead;
    juce::Array<juce::AudioProcessorParameter*> params;
    juce::Array<juce::MemoryBlock> savedStates;
    juce::CriticalSection savedStatesLock;

    /** The audio thread: blocks of random sizes and contents, with automation if asked. */
    void processBlocks()
    {
        juce::Random random (1);
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 4096);
        juce::MidiBuffer midi;

        while (running.load())
        {
            const int n = random.nextInt ({ 1, 4097 });
            buffer.setSize (buffer.getNumChannels(), n, false, false, true);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (c, s, random.nextFloat() * 2.0f - 1.0f);

            if (automationWithBlocks)
                for (int k = random.nextInt (4); --k >= 0;)
                    params[random.nextInt (5)]->setValueNotifyingHost (random.nextFloat());

           #if ! OSMIRA_SANITIZED
            // Hosted, only the plug-in's module counts, not JUCE's host side around it.
            const ScopedLockCount locks (hosted ? "Osmira Reverse Effect.so" : nullptr);
           #endif
            processor.processBlock (buffer, midi);
           #if ! OSMIRA_SANITIZED
            outcome.locksWhileProcessing += locks.acquisitions();
            outcome.lockWaitsWhileProcessing += locks.waits();
           #endif

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int s = 0; s < n; ++s)
                    if (const auto v = buffer.getSample (c, s); ! std::isfinite (v) || std::fpclassify (v) == FP_SUBNORMAL)
                        ++outcome.badSamples;

            ++outcome.blocks;
        }
    }

    /** A user turning knobs: gestures of a few small moves each. */
    void moveParameters()
    {
        juce::Random random (2);

        while (running.load())
        {
            auto* p = params[random.nextInt (5)];
            p->beginChangeGesture();

            for (int k = 0; k < 5; ++k)
                p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->getValue() + (random.nextFloat() - 0.5f) * 0.2f));

            p->endChangeGesture();
            ++outcome.gestures;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    }

    /** Saves the state, then restores one saved earlier or a damaged block. */
    void saveOrRestore (juce::Random& random)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        const juce::ScopedLock lock (savedStatesLock);
        savedStates.add (state);

        if (random.nextInt (4) == 0)
            random.fillBitsRandomly (state.getData(), juce::jmin<size_t> (state.getSize(), 16)); // a damaged block
        else
            state = savedStates[random.nextInt (savedStates.size())];

        processor.setStateInformation (state.getData(), (int) state.getSize());
        ++outcome.statesRestored;
    }

    /** A host saving and restoring from a thread of its own; hosted instances do it on the
        message thread instead (see openAndCloseEditors). */
    void restoreStates()
    {
        juce::Random random (3);

        while (! hosted && running.load())
        {
            saveOrRestore (random);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    void openAndCloseEditors()
    {
        juce::Random random (4);
        const auto end = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            ++outcome.editorsOpened;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            if (hosted)
                saveOrRestore (random);

            editor.reset();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
    }
};

Outcome stress (juce::AudioProcessor& processor, bool automationWithBlocks, bool hosted)
{
    return StressRun (processor, automationWithBlocks, hosted).run();
}

void expectHealthy (const Outcome& outcome, bool hosted)
{
    EXPECT_GT (outcome.blocks, 10);
    EXPECT_GT (outcome.gestures, 10);
    EXPECT_GT (outcome.statesRestored, 5);
    EXPECT_GT (outcome.editorsOpened, 5);
    EXPECT_EQ (outcome.badSamples, 0) << "NaN, infinite or subnormal output samples";
    // The processor's own processBlock takes no lock at all, so it can never wait for one.
    // Through a bundle, JUCE's VST3 or LV2 wrapper takes its callback lock, its parameter
    // listener locks and, for attachments of an open editor, the message queue's lock around
    // it; those are JUCE's, reported here rather than judged.
    if (! hosted)
    {
        EXPECT_EQ (outcome.locksWhileProcessing, 0) << "processBlock took a lock";
        EXPECT_EQ (outcome.lockWaitsWhileProcessing, 0) << "processBlock waited for a lock";
    }
   #if ! OSMIRA_SANITIZED
    else
        std::printf ("JUCE's plug-in wrapper while processing: %ld locks taken, %ld waits, in %ld blocks\n",
                     outcome.locksWhileProcessing, outcome.lockWaitsWhileProcessing, outcome.blocks);
   #endif
}

/** The state a processor ends with survives a save, a restore elsewhere and a save again
    byte for byte, and two instances restored from it show the same values. (The stressed
    instance's own host-side values are not compared: a host may still hold edits it had no
    block left to deliver.) */
void expectConsistentState (juce::AudioProcessor& processor, juce::AudioProcessor& other, juce::AudioProcessor& third)
{
    juce::MemoryBlock state, again, thirdState;
    processor.getStateInformation (state);
    other.setStateInformation (state.getData(), (int) state.getSize());
    other.getStateInformation (again);
    EXPECT_EQ (again, state);

    third.setStateInformation (again.getData(), (int) again.getSize());
    third.getStateInformation (thirdState);
    EXPECT_EQ (thirdState, state);

    // A host learns of restored values through messages: let them arrive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (other.getParameters()[i]->getCurrentValueAsText(), third.getParameters()[i]->getCurrentValueAsText()) << i;
}
} // namespace

TEST (StressTest, ProcessorUnderConcurrentEditsStateAndEditors)
{
    for (const bool automation : { false, true })
    {
        SCOPED_TRACE (automation ? "automation with the blocks" : "edits from other threads");
        DMOsmiraReverseEffectAudioProcessor processor;
        expectHealthy (stress (processor, automation, false), false);

        DMOsmiraReverseEffectAudioProcessor other, third;
        expectConsistentState (processor, other, third);

        for (const auto* id : { &timeFreeID, &timeBpmID, &syncID, &filterID, &mixID })
            EXPECT_EQ (plain (other, *id), plain (processor, *id)) << *id;

        // The engine follows the parameters at the next block.
        juce::AudioBuffer<float> buffer (2, 16);
        juce::MidiBuffer midi;
        processor.prepareToPlay (48000.0, 16);
        processor.processBlock (buffer, midi);
        EXPECT_EQ (processor.reverseEffect.mix, plain (processor, mixID));
        EXPECT_EQ (processor.reverseEffect.filter, plain (processor, filterID));
        EXPECT_EQ (processor.reverseEffect.timeFree, plain (processor, timeFreeID));
        EXPECT_EQ (processor.reverseEffect.timeBpm, plain (processor, timeBpmID));
        EXPECT_EQ (processor.reverseEffect.sync, plain (processor, syncID));
    }
}

namespace
{
/** Listens from inside the parameter tree's timer callback on the message thread: the
    first time the timer writes a changed value into the tree, it lets the teardown thread go
    and waits a while for the processor to be gone, noting whether it went meanwhile. */
struct TimerCallbackProbe : juce::ValueTree::Listener
{
    juce::WaitableEvent callbackEntered, processorDestroyed;
    std::atomic<bool> destroyed { false };
    bool entered = false, destroyedDuringCallback = false;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        if (std::exchange (entered, true))
            return;

        callbackEntered.signal();
        processorDestroyed.wait (500.0);
        destroyedDuringCallback = destroyed.load();
    }
};
} // namespace

TEST (StressTest, ProcessorDestroyedOffTheMessageThreadWaitsForTheParameterTimer)
{
    // JUCE's LV2 wrapper deletes the processor on the host's thread while the wrapper's own
    // message thread runs the parameter tree's timer; the timer must not be inside its
    // callback, flushing values into a tree that is being destroyed.
    auto processor = std::make_unique<DMOsmiraReverseEffectAudioProcessor>();
    TimerCallbackProbe probe;
    processor->parameters.state.addListener (&probe);
    processor->getParameters()[0]->setValueNotifyingHost (0.7f);

    std::thread teardown ([&]
    {
        probe.callbackEntered.wait (10000.0);
        processor.reset();
        probe.destroyed.store (true);
        probe.processorDestroyed.signal();
    });

    while (! probe.destroyed.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    teardown.join();
    EXPECT_TRUE (probe.entered);
    EXPECT_FALSE (probe.destroyedDuringCallback) << "the processor was destroyed inside its parameter timer's callback";
}

TEST (StressTest, BundlesUnderConcurrentEditsStateAndEditors)
{
    for (const auto format : { BundleFormat::vst3, BundleFormat::lv2 })
    {
        for (const bool automation : { false, true })
        {
            SCOPED_TRACE (std::string (nameOf (format)) + (automation ? ", automation with the blocks" : ", edits from other threads"));
            auto instance = loadBundle (format, 48000.0, 4096);
            ASSERT_NE (instance, nullptr);
            expectHealthy (stress (*instance, automation, true), true);

            auto other = loadBundle (format);
            auto third = loadBundle (format);
            ASSERT_NE (other, nullptr);
            ASSERT_NE (third, nullptr);
            expectConsistentState (*instance, *other, *third);
        }
    }
}

#if ! OSMIRA_SANITIZED
TEST (StressTest, LockCounterSeesAcquisitionsAndWaits)
{
    // The lock figures above are only worth something if the counter really counts.
    std::mutex mutex;
    juce::CriticalSection section;

    {
        const ScopedLockCount locks;
        { const std::lock_guard<std::mutex> guard (mutex); }
        { const juce::ScopedLock guard (section); }
        EXPECT_EQ (locks.acquisitions(), 2);
        EXPECT_EQ (locks.waits(), 0);
    }

    {
        const ScopedLockCount locks ("no module of this name");
        { const std::lock_guard<std::mutex> guard (mutex); }
        EXPECT_EQ (locks.acquisitions(), 0) << "locks taken outside the named module do not count";
    }

    // A lock held by another thread is a wait.
    std::atomic<int> stage { 0 };
    std::thread holder ([&]
    {
        const std::lock_guard<std::mutex> guard (mutex);
        stage = 1;

        while (stage.load() != 2)
            std::this_thread::yield();

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    });

    while (stage.load() != 1)
        std::this_thread::yield();

    const ScopedLockCount locks;
    stage = 2;
    { const std::lock_guard<std::mutex> guard (mutex); }
    holder.join();
    EXPECT_EQ (locks.acquisitions(), 1);
    EXPECT_EQ (locks.waits(), 1);
}
#endif
