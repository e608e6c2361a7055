// SPDX-License-Identifier: AGPL-3.0-or-later
// Everything a host may do at once: the audio thread processes blocks of random sizes while
// other threads move every parameter with gestures, save and restore state, and open and
// close the editor; then the same with automation delivered with the blocks. Run through
// the processor directly and through the built VST3 and LV2 bundles. Run under
// ThreadSanitizer too (tests/tsan.supp lists the races that are JUCE's own).
#include "PluginEditor.h"
#include "support/BundleLoader.h"
#include "support/MessageLoop.h"
#include "support/TestHelpers.h"

#if ! OSMIRA_SANITIZED
 #include "support/LockCounter.h"

 #include <pthread.h>
 #include <semaphore.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <sys/syscall.h>
#include <unistd.h>

using namespace osmira::test;

namespace
{
double stressSeconds()
{
    return juce::jmax (0.2, juce::SystemStats::getEnvironmentVariable ("OSMIRA_STRESS_SECONDS", "2").getDoubleValue());
}

/** Windows opened (and, hosted, states restored) in every run, whatever its time. */
constexpr long minimumRounds = 5;

struct Outcome
{
    long blocks = 0, badSamples = 0, locksWhileProcessing = 0, lockWaitsWhileProcessing = 0, statesRestored = 0, editorsOpened = 0, gestures = 0;
    long mostLocksInABlock = 0;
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
        osmira::test::deliverPendingMessages();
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
            outcome.mostLocksInABlock = std::max (outcome.mostLocksInABlock, locks.acquisitions());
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

        // The run lasts its time and at least enough rounds for expectHealthy, however slowly a
        // loaded machine (or a sanitizer) lets windows open.
        while (juce::Time::getMillisecondCounterHiRes() < end || outcome.editorsOpened <= minimumRounds)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            ++outcome.editorsOpened;
            osmira::test::deliverPendingMessages();

            if (hosted)
                saveOrRestore (random);

            editor.reset();
            osmira::test::deliverPendingMessages();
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
    EXPECT_GT (outcome.statesRestored, minimumRounds);
    EXPECT_GT (outcome.editorsOpened, minimumRounds);
    EXPECT_EQ (outcome.badSamples, 0) << "NaN, infinite or subnormal output samples";
    // The processor's own processBlock takes no lock at all, so it can never wait for one.
    if (! hosted)
    {
        EXPECT_EQ (outcome.locksWhileProcessing, 0) << "processBlock took a lock";
        EXPECT_EQ (outcome.lockWaitsWhileProcessing, 0) << "processBlock waited for a lock";
    }
   #if ! OSMIRA_SANITIZED
    else
    {
        // Through a bundle, JUCE's VST3 or LV2 wrapper takes the callback lock once a block
        // and, for each of the five parameters delivered with the block (once each at most,
        // however many edits queued up), the locks of its listeners: two, and with an open
        // editor its attachments, which post to the message queue. Measured with every
        // parameter changing before each block and an editor open: at most 1 + 5 * 7 = 36
        // through VST3. The count is fixed by who listens, not by timing; the bound leaves
        // room for two more listener locks a parameter.
        EXPECT_LE (outcome.mostLocksInABlock, 1 + 5 * (7 + 2)) << "locks taken by the plug-in's module in one block";
        // Waits are on those same locks of JUCE's, held on the message thread while it
        // restores state or dispatches the editor's updates; the counter cannot tell one lock
        // from another, so they are reported. BundlesTakeOnlyTheWrappersLocksWhenNothingElseRuns
        // shows that nothing on the processing path waits of its own accord.
        std::printf ("JUCE's plug-in wrapper while processing: %ld locks taken (at most %ld in a block), %ld waits, in %ld blocks\n",
                     outcome.locksWhileProcessing, outcome.mostLocksInABlock, outcome.lockWaitsWhileProcessing, outcome.blocks);
    }
   #endif
}

juce::StringArray shownValues (juce::AudioProcessor& processor)
{
    juce::StringArray texts;

    for (int i = 0; i < 5; ++i)
        texts.add (processor.getParameters()[i]->getCurrentValueAsText());

    return texts;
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
    osmira::test::runMessageLoopUntil ([&] { return shownValues (other) == shownValues (third); });
    EXPECT_EQ (shownValues (other).joinIntoString (", "), shownValues (third).joinIntoString (", "));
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

TEST (StressTest, ProcessorDestroyedOffTheMessageThreadNeedsNothingOfIt)
{
    // A host may destroy an instance on any thread while JUCE's message thread (a host's UI
    // thread, while the LV2's window is open) is busy, even waiting for that very teardown.
    // The teardown must then neither wait for the message thread nor meet the parameter
    // tree's timer inside the tree.
    for (const bool playedFirst : { false, true })
    {
        SCOPED_TRACE (playedFirst ? "after playing and moving a parameter" : "fresh");
        auto processor = std::make_unique<DMOsmiraReverseEffectAudioProcessor>();
        processor->getParameters()[0]->setValueNotifyingHost (0.7f);

        if (playedFirst)
        {
            processor->prepareToPlay (48000.0, 512);
            osmira::test::runBlock (*processor, 512);
        }

        juce::WaitableEvent destroyed { true }; // stays signalled
        std::thread teardown ([&]
        {
            processor.reset();
            destroyed.signal();
        });

        // This thread, the message thread, is busy: it runs no message until the teardown is over.
        const bool finishedAlone = destroyed.wait (60000.0);
        EXPECT_TRUE (finishedAlone) << "the teardown waited for the message thread";

        // Let a teardown that waited finish, so that the test can end either way.
        osmira::test::runMessageLoopUntil ([&] { return destroyed.wait (0.0); }, 120000.0);

        teardown.join();
    }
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
TEST (StressTest, BundlesTakeOnlyTheWrappersLocksWhenNothingElseRuns)
{
    // Through JUCE's VST3 wrapper each block takes the processor's callback lock once, and
    // each parameter value delivered with the block at most two more (the parameter's
    // listener list and the parameter tree's adapter for it). The LV2's own wrapper takes
    // none, however many control values change. Nothing else touches the instance, so no
    // lock is ever held by another thread.
    for (const auto format : { BundleFormat::vst3, BundleFormat::lv2 })
    {
        for (const int changesPerBlock : { 0, 1, 5 })
        {
            SCOPED_TRACE (std::string (nameOf (format)) + ", " + std::to_string (changesPerBlock) + " changes a block");
            std::unique_ptr<juce::AudioPluginInstance> instance;
            long locksWhileLoading = 0;

            {
                const ScopedLockCount locks ("Osmira Reverse Effect.so");
                instance = loadBundle (format, 48000.0, 512);
                locksWhileLoading = locks.acquisitions();
            }

            ASSERT_NE (instance, nullptr);
            EXPECT_GT (locksWhileLoading, 0) << "the module's start-up takes locks: the counter missed the module";
            TestPlayHead playHead;
            instance->setPlayHead (&playHead);
            instance->prepareToPlay (48000.0, 512);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            juce::Random random (5);
            long most = 0, least = std::numeric_limits<long>::max(), waits = 0;

            for (int b = 0; b < 1000; ++b)
            {
                for (int k = 0; k < changesPerBlock; ++k)
                    instance->getParameters()[k]->setValueNotifyingHost (random.nextFloat());

                const ScopedLockCount locks ("Osmira Reverse Effect.so");
                instance->processBlock (buffer, midi);
                most = std::max (most, locks.acquisitions());
                least = std::min (least, locks.acquisitions());
                waits += locks.waits();
            }

            if (format == BundleFormat::vst3)
            {
                EXPECT_GE (least, 1) << "the wrapper's callback lock went unseen: the counter missed the module";
                EXPECT_LE (most, 1 + 2 * changesPerBlock);
            }
            else
            {
                EXPECT_EQ (most, 0) << "a lock taken while processing";
            }

            EXPECT_EQ (waits, 0);
            instance->releaseResources();
            instance->setPlayHead (nullptr);
        }
    }
}

namespace
{
/** One of each kind of lock, all free. */
struct Locks
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_rwlock_t rwlock = PTHREAD_RWLOCK_INITIALIZER;
    pthread_spinlock_t spin {};
    sem_t semaphore {};

    Locks()
    {
        pthread_spin_init (&spin, PTHREAD_PROCESS_PRIVATE);
        sem_init (&semaphore, 0, 1);
    }

    ~Locks()
    {
        sem_destroy (&semaphore);
        pthread_spin_destroy (&spin);
        pthread_rwlock_destroy (&rwlock);
        pthread_mutex_destroy (&mutex);
    }
};

timespec aMinuteFromNow()
{
    timespec t {};
    clock_gettime (CLOCK_REALTIME, &t);
    t.tv_sec += 60;
    return t;
}

struct LockKind
{
    const char* name;
    int (*take) (Locks&); // 0 when taken
    void (*hold) (Locks&);     // how another thread holds the same object, exclusively
    void (*release) (Locks&);
    bool blocks; // waits while another thread holds it; the others fail at once
};

const LockKind lockKinds[] = {
    { "pthread_mutex_lock", [] (Locks& l) { return pthread_mutex_lock (&l.mutex); },
      [] (Locks& l) { pthread_mutex_lock (&l.mutex); }, [] (Locks& l) { pthread_mutex_unlock (&l.mutex); }, true },
    { "pthread_mutex_timedlock", [] (Locks& l) { const auto t = aMinuteFromNow(); return pthread_mutex_timedlock (&l.mutex, &t); },
      [] (Locks& l) { pthread_mutex_lock (&l.mutex); }, [] (Locks& l) { pthread_mutex_unlock (&l.mutex); }, true },
    { "pthread_mutex_trylock", [] (Locks& l) { return pthread_mutex_trylock (&l.mutex); },
      [] (Locks& l) { pthread_mutex_lock (&l.mutex); }, [] (Locks& l) { pthread_mutex_unlock (&l.mutex); }, false },
    { "pthread_rwlock_rdlock", [] (Locks& l) { return pthread_rwlock_rdlock (&l.rwlock); },
      [] (Locks& l) { pthread_rwlock_wrlock (&l.rwlock); }, [] (Locks& l) { pthread_rwlock_unlock (&l.rwlock); }, true },
    { "pthread_rwlock_wrlock", [] (Locks& l) { return pthread_rwlock_wrlock (&l.rwlock); },
      [] (Locks& l) { pthread_rwlock_wrlock (&l.rwlock); }, [] (Locks& l) { pthread_rwlock_unlock (&l.rwlock); }, true },
    { "pthread_rwlock_timedrdlock", [] (Locks& l) { const auto t = aMinuteFromNow(); return pthread_rwlock_timedrdlock (&l.rwlock, &t); },
      [] (Locks& l) { pthread_rwlock_wrlock (&l.rwlock); }, [] (Locks& l) { pthread_rwlock_unlock (&l.rwlock); }, true },
    { "pthread_rwlock_timedwrlock", [] (Locks& l) { const auto t = aMinuteFromNow(); return pthread_rwlock_timedwrlock (&l.rwlock, &t); },
      [] (Locks& l) { pthread_rwlock_wrlock (&l.rwlock); }, [] (Locks& l) { pthread_rwlock_unlock (&l.rwlock); }, true },
    { "pthread_rwlock_tryrdlock", [] (Locks& l) { return pthread_rwlock_tryrdlock (&l.rwlock); },
      [] (Locks& l) { pthread_rwlock_wrlock (&l.rwlock); }, [] (Locks& l) { pthread_rwlock_unlock (&l.rwlock); }, false },
    { "pthread_rwlock_trywrlock", [] (Locks& l) { return pthread_rwlock_trywrlock (&l.rwlock); },
      [] (Locks& l) { pthread_rwlock_wrlock (&l.rwlock); }, [] (Locks& l) { pthread_rwlock_unlock (&l.rwlock); }, false },
    { "pthread_spin_lock", [] (Locks& l) { return pthread_spin_lock (&l.spin); },
      [] (Locks& l) { pthread_spin_lock (&l.spin); }, [] (Locks& l) { pthread_spin_unlock (&l.spin); }, true },
    { "pthread_spin_trylock", [] (Locks& l) { return pthread_spin_trylock (&l.spin); },
      [] (Locks& l) { pthread_spin_lock (&l.spin); }, [] (Locks& l) { pthread_spin_unlock (&l.spin); }, false },
    { "sem_wait", [] (Locks& l) { return sem_wait (&l.semaphore); },
      [] (Locks& l) { sem_wait (&l.semaphore); }, [] (Locks& l) { sem_post (&l.semaphore); }, true },
    { "sem_timedwait", [] (Locks& l) { const auto t = aMinuteFromNow(); return sem_timedwait (&l.semaphore, &t); },
      [] (Locks& l) { sem_wait (&l.semaphore); }, [] (Locks& l) { sem_post (&l.semaphore); }, true },
    { "sem_trywait", [] (Locks& l) { return sem_trywait (&l.semaphore); },
      [] (Locks& l) { sem_wait (&l.semaphore); }, [] (Locks& l) { sem_post (&l.semaphore); }, false },
};

struct Counted
{
    int result;
    long acquisitions, waits;
};

template <typename Function>
Counted counted (Function&& function, const char* onlyFromModule = nullptr)
{
    const ScopedLockCount locks (onlyFromModule);
    const int result = function();
    return { result, locks.acquisitions(), locks.waits() };
}
} // namespace

TEST (StressTest, LockCounterSeesAcquisitionsAndWaits)
{
    // The lock figures above are only worth something if the counter really counts.
    for (const auto& kind : lockKinds)
    {
        SCOPED_TRACE (kind.name);
        Locks locks;

        const auto free = counted ([&] { return kind.take (locks); });
        ASSERT_EQ (free.result, 0);
        EXPECT_EQ (free.acquisitions, 1);
        EXPECT_EQ (free.waits, 0) << "a free lock is no wait";
        kind.release (locks);

        // Held by another thread, which lets go once the counter has seen this thread start
        // to wait (or this thread's attempt has failed); after ten seconds it lets go anyway,
        // so that a wait the counter misses shows as a failure rather than a hang.
        std::atomic<bool> held { false }, attempted { false };
        const auto waitsBefore = ScopedLockCount::waitsOnAllThreads();
        std::thread holder ([&]
        {
            kind.hold (locks);
            held = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

            while (! attempted.load() && ScopedLockCount::waitsOnAllThreads() == waitsBefore
                   && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();

            kind.release (locks);
        });

        while (! held.load())
            std::this_thread::yield();

        const auto busy = counted ([&] { return kind.take (locks); });
        attempted = true;
        holder.join();
        EXPECT_EQ (busy.result == 0, kind.blocks);
        EXPECT_EQ (busy.acquisitions, 1);
        EXPECT_EQ (busy.waits, kind.blocks ? 1 : 0);

        if (busy.result == 0)
            kind.release (locks);
    }
}

TEST (StressTest, LockCounterSeesConditionWaits)
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
    std::condition_variable standardCondition;
    std::mutex standardMutex;

    // Woken by another thread, which signals once the counter has seen this thread begin to
    // wait: it cannot take the mutex before the wait has released it.
    pthread_mutex_lock (&mutex);
    const auto waitsBefore = ScopedLockCount::waitsOnAllThreads();
    std::thread signaller ([&]
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (ScopedLockCount::waitsOnAllThreads() == waitsBefore && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();

        pthread_mutex_lock (&mutex);
        pthread_cond_signal (&condition);
        pthread_mutex_unlock (&mutex);
    });

    const auto woken = counted ([&] { return pthread_cond_wait (&condition, &mutex); });
    pthread_mutex_unlock (&mutex);
    signaller.join();
    EXPECT_EQ (woken.result, 0);
    EXPECT_EQ (woken.waits, 1) << "pthread_cond_wait";
    EXPECT_EQ (woken.acquisitions, 0) << "taking the mutex back inside the wait is part of the wait";

    // A wait whose time is already up still waits: on the audio thread it is a fault however
    // short.
    pthread_mutex_lock (&mutex);
    const timespec past {};
    const auto timedOut = counted ([&] { return pthread_cond_timedwait (&condition, &mutex, &past); });
    pthread_mutex_unlock (&mutex);
    EXPECT_EQ (timedOut.result, ETIMEDOUT);
    EXPECT_EQ (timedOut.waits, 1) << "pthread_cond_timedwait";

    // std::condition_variable's timed waits go through pthread_cond_clockwait.
    std::unique_lock<std::mutex> lock (standardMutex);
    const auto standard = counted ([&] { return (int) standardCondition.wait_for (lock, std::chrono::milliseconds (0)); });
    EXPECT_EQ (standard.result, (int) std::cv_status::timeout);
    EXPECT_EQ (standard.waits, 1) << "std::condition_variable::wait_for";

    pthread_cond_destroy (&condition);
    pthread_mutex_destroy (&mutex);
}

TEST (StressTest, LockCounterCountsOnlyTheNamedModule)
{
    std::mutex mutex;
    juce::CriticalSection section;

    const auto everywhere = counted ([&]
    {
        { const std::lock_guard<std::mutex> guard (mutex); }
        { const juce::ScopedLock guard (section); }
        return 0;
    });
    EXPECT_EQ (everywhere.acquisitions, 2);

    const auto elsewhere = counted ([&]
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return 0;
    }, "no module of this name");
    EXPECT_EQ (elsewhere.acquisitions, 0) << "locks taken outside the named module do not count";
}
#endif
