// SPDX-License-Identifier: AGPL-3.0-or-later
// The built bundle across the formats a host may ask for: every sample rate from 8 kHz to
// 384 kHz, block sizes from 1 to 8192, mono and stereo, every division and a range of free
// times, playing and stopped, with tempo jumps. Output must stay finite, processBlock must not
// allocate once running, and memory must stay bounded.
#include "support/AllocationCounter.h"
#include "support/AutomationSequences.h"
#include "support/BundleLoader.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace osmira::test;

namespace
{
/** Resident memory of this process, in MiB. */
double residentMiB()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

bool finiteAndNormal (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int s = 0; s < buffer.getNumSamples(); ++s)
            if (const auto v = buffer.getSample (c, s); ! std::isfinite (v) || std::fpclassify (v) == FP_SUBNORMAL)
                return false;

    return true;
}
/** Plays every division synced and a range of free times through a prepared instance, each
    setting playing, jumping tempo, stopping and playing again; counts the allocations made
    inside processBlock, every block included, also those in which something changes. */
void sweepSettings (juce::AudioProcessor& instance, TestPlayHead& head, int blockSize, juce::Random& random,
                    long& allocationCount, int& blocksProcessed)
{
    const int channels = instance.getTotalNumOutputChannels();
    auto& params = instance.getParameters(); // timeFree, timeBpm, sync, filter, mix, bypass
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int setting = 0; setting < 26; ++setting)
    {
        const bool synced = setting < 20;
        params[2]->setValueNotifyingHost (synced ? 1.0f : 0.0f);

        if (synced)
            params[1]->setValueNotifyingHost ((float) setting / 19.0f);
        else
            params[0]->setValueNotifyingHost ((float) (setting - 20) / 5.0f);

        params[3]->setValueNotifyingHost (random.nextFloat());
        params[4]->setValueNotifyingHost (random.nextFloat());

        // Enough blocks to reach steady state, few enough to keep the sweep short.
        const int blocks = juce::jlimit (4, 24, 16384 / blockSize);

        for (int b = 0; b < blocks; ++b)
        {
            const bool tempoJump = b == blocks / 4;
            head.playing = b < blocks / 2 || b >= blocks * 3 / 4;
            head.bpm = tempoJump ? 60.0 + 120.0 * random.nextDouble() : *head.bpm;

            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < blockSize; ++s)
                    buffer.setSample (c, s, random.nextFloat() * 2.0f - 1.0f);

            const ScopedAllocationCount allocations;
            instance.processBlock (buffer, midi);
            allocationCount += allocations.count();

            ASSERT_TRUE (finiteAndNormal (buffer)) << instance.getSampleRate() << " Hz, " << channels
                                                   << " channels, block " << blockSize << ", setting " << setting;
            ++blocksProcessed;
        }
    }
}
} // namespace

TEST (SweepTest, AllocationsInsideTheBundleAreCounted)
{
    auto instance = loadBundle (44100.0, 512);
    ASSERT_NE (instance, nullptr);
    juce::MemoryBlock state;
    const ScopedAllocationCount allocations;
    instance->getStateInformation (state);
    EXPECT_GT (allocations.count(), 0);
}

TEST (SweepTest, EveryFormatStaysFiniteAllocationFreeAndBounded)
{
    const double sampleRates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    const int blockSizes[] = { 1, 32, 64, 512, 4096, 8192 };
    const double memoryBefore = residentMiB();
    juce::Random random (17);
    long steadyAllocations = 0;
    int blocksProcessed = 0;

    for (const double sampleRate : sampleRates)
    {
        for (const int channels : { 1, 2 })
        {
            auto instance = loadBundle (sampleRate, 8192);
            ASSERT_NE (instance, nullptr);

            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
            layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
            ASSERT_TRUE (instance->setBusesLayout (layout));

            TestPlayHead head;
            instance->setPlayHead (&head);

            for (const int blockSize : blockSizes)
            {
                instance->prepareToPlay (sampleRate, blockSize);
                sweepSettings (*instance, head, blockSize, random, steadyAllocations, blocksProcessed);
                ASSERT_FALSE (::testing::Test::HasFatalFailure());
            }

            instance->releaseResources();
        }
    }

    EXPECT_EQ (steadyAllocations, 0) << "allocations in processBlock over " << blocksProcessed << " blocks";

    // An instance holds the longest segment at its rate (about 150 MiB in stereo at 384 kHz)
    // and frees it with the instance; anything growing without bound would show here.
    EXPECT_LT (residentMiB() - memoryBefore, 400.0);
}

TEST (SweepTest, AutomationSequencesThroughTheBundlesNeitherAllocateNorTouchFreshMemory)
{
    // Parameter changes reach the plug-in as automation delivered with the next block, on
    // the audio thread, as in a DAW: through the VST3 as parameter changes, through the LV2
    // as patch:Set messages on its atom port, with the transport reported only on changes.
    // An LV2 has fixed stereo ports, so it plays the mono sequences in stereo.
    for (const auto format : { BundleFormat::vst3, BundleFormat::lv2 })
    {
        for (auto sequence : automationSequences())
        {
            if (sequence.exceedsAnnouncedBlockSize)
                continue;

            if (format == BundleFormat::lv2)
                sequence.channels = 2;

            SCOPED_TRACE (nameOf (format));

            if (auto warmUp = loadBundle (format, sequence.sampleRate, sequence.announcedBlockSize))
                runSequence (*warmUp, sequence);

            auto instance = loadBundle (format, sequence.sampleRate, sequence.announcedBlockSize);
            ASSERT_NE (instance, nullptr);
            const auto record = runSequence (*instance, sequence);

            EXPECT_EQ (record.badSamples, 0) << sequence.name;
            EXPECT_EQ (record.allocations, 0) << sequence.name << ", over " << record.blocks << " blocks";
            EXPECT_EQ (record.pageFaults, 0) << sequence.name << ", over " << record.blocks << " blocks";
        }
    }
}
