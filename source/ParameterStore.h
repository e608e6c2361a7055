// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ParameterTable.h"

#include <array>
#include <atomic>
#include <cstdint>

/**
    The parameters' current plain values, the one store the processor owns: every format's
    wrapper writes it (the VST3 through the parameter tree's listener, the LV2 from its control
    ports), the engine reads it at the start of a block, and the state is saved from it. Each
    value is an atomic of its own, and a change sets the parameter's bit in a set of changes
    that the audio thread takes, so a writer on any thread never waits and nothing depends on
    the order in which others are told.
*/
class ParameterStore
{
public:
    using Changes = std::uint32_t;
    static_assert (osmira::parameters::count <= 32, "one bit of Changes per parameter");

    ParameterStore() noexcept
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i].store (osmira::parameters::table[i].defaultValue, std::memory_order_relaxed);
    }

    /** A new plain value (already in the parameter's range and steps); the same value changes nothing. */
    void set (std::size_t index, float plainValue) noexcept
    {
        if (index >= values.size() || juce::exactlyEqual (values[index].load (std::memory_order_relaxed), plainValue))
            return;

        values[index].store (plainValue, std::memory_order_relaxed);
        changes.fetch_or (Changes (1) << index, std::memory_order_release);
    }

    float get (std::size_t index) const noexcept { return values[index].load (std::memory_order_relaxed); }

    /** The parameters changed since the last call, one bit each (bit i for row i). A plain load
        first: the locked exchange is only needed when something changed. */
    Changes takeChanges() noexcept
    {
        if (changes.load (std::memory_order_relaxed) == 0)
            return 0;

        return changes.exchange (0, std::memory_order_acquire);
    }

    /** The bits of the parameters whose change restarts the segments, found once, at compile time. */
    static constexpr Changes restartingSegments = []
    {
        Changes bits = 0;

        for (std::size_t i = 0; i < osmira::parameters::table.size(); ++i)
            if (osmira::parameters::table[i].restartsSegments)
                bits |= Changes (1) << i;

        return bits;
    }();

private:
    std::array<std::atomic<float>, osmira::parameters::count> values;
    std::atomic<Changes> changes { 0 };
};
