// SPDX-License-Identifier: AGPL-3.0-or-later
// The .clap's process on the audio thread, as a DAW calls it: it neither allocates, nor locks,
// nor touches fresh memory, in steady state and while parameters, tempo, transport and bypass
// change, in blocks of any size up to the announced one.
#include "support/AllocationCounter.h"
#include "support/AutomationSequences.h"
#include "support/ClapHost.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace osmira::test;

TEST (ClapRealtimeTest, ProcessNeitherAllocatesNorLocksWhileEverythingMoves)
{
    namespace rows = osmira::parameters;
    constexpr double rate = 48000.0;
    constexpr uint32_t maxFrames = 2048;

    const ClapModule module;
    ClapInstance instance (module);
    ASSERT_NE (instance.plugin, nullptr);
    ASSERT_TRUE (instance.activate (rate, maxFrames));

    juce::Random random (41);
    std::vector<std::vector<float>> audio (2, std::vector<float> (maxFrames));
    long allocations = 0, locks = 0, waits = 0, pageFaults = 0, badSamples = 0;
    int64_t position = 0;
    bool playing = true, bypassed = false;

    for (int b = 0; b < 3000; ++b)
    {
        const auto length = (uint32_t) (b % 7 == 0 ? maxFrames : 1 + random.nextInt ((int) maxFrames));

        for (auto& channel : audio)
        {
            channel.resize (length);

            for (auto& sample : channel)
                sample = random.nextFloat() - 0.5f;
        }

        // Everything a host may change from block to block, made before the block is timed.
        EventList events;

        if (b % 5 == 0)
            events.addValue (rows::numericIdOf (rows::table[rows::timeBpm]), (double) random.nextInt (20));

        if (b % 9 == 0)
            events.addValue (rows::numericIdOf (rows::table[rows::mix]), random.nextDouble() * 100.0);

        if (b % 13 == 0)
            events.addValue (rows::numericIdOf (rows::table[rows::sync]), random.nextBool() ? 1.0 : 0.0);

        if (b % 11 == 0)
            events.addValue (rows::numericIdOf (rows::table[rows::timeFree]), 20.0 + random.nextDouble() * 1980.0);

        if (b % 17 == 0)
            events.addValue (rows::numericIdOf (rows::table[rows::filter]), 20.0 + random.nextDouble() * 19980.0);

        if (b % 97 == 0)
            events.addValue (rows::numericIdOf ("bypass"), (bypassed = ! bypassed) ? 1.0 : 0.0);

        if (b % 61 == 0)
            position = random.nextInt (1 << 24); // a relocation

        if (b % 150 == 0)
            playing = ! playing;

        const double tempo = b % 200 < 100 ? 120.0 : 60.0 + (b % 50);
        auto transport = transportAt (position, rate, tempo, playing);

        // Now and then the transport comes among the events, or not at all.
        if (b % 23 == 0)
            events.add (&transport, sizeof transport);

        const auto* blockTransport = b % 31 == 0 ? nullptr : &transport;

        const long faultsBefore = minorPageFaultsOfThisThread();
        {
            const ScopedAllocationCount allocationCount;
            const ScopedLockCount lockCount ("Osmira Reverse Effect.clap");
            // A host may reset the plug-in on the audio thread, between two blocks.
            if (b % 401 == 400)
                instance.plugin->reset (instance.plugin);

            ASSERT_EQ (instance.process (audio, events, blockTransport), CLAP_PROCESS_CONTINUE);
            allocations += allocationCount.count();
            locks += lockCount.acquisitions();
            waits += lockCount.waits();
        }
        pageFaults += minorPageFaultsOfThisThread() - faultsBefore;

        if (playing)
            position += length;

        for (const auto& channel : audio)
            for (const auto sample : channel)
                badSamples += std::isfinite (sample) && std::abs (sample) < 100.0f ? 0 : 1;
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_EQ (waits, 0);
    EXPECT_EQ (pageFaults, 0);
    EXPECT_EQ (badSamples, 0);
}
