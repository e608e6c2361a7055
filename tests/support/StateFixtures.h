// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// States that release 1.3.5 saved (each file is getStateInformation's block, byte for byte),
// with the values each holds. Sessions and presets keep such blocks for years: whatever the
// plug-in becomes, it has to read every one of them to the same values. Never regenerate them.
#include <juce_core/juce_core.h>

namespace osmira::test
{
struct StateFixture
{
    const char* file;
    float timeFree, timeBpm, sync, filter, mix;
};

inline constexpr StateFixture stateFixtures[] = {
    { "defaults.bin", 200.0f, 13.0f, 1.0f, 20000.0f, 100.0f },
    // 1234.56 and 33.33 as the parameters hold them once a host has set them (the float their
    // normalised value gives back), written in full.
    { "free-time-every-value-moved.bin", 437.0f, 2.0f, 0.0f, 1234.559936523438f, 33.32999801635742f },
    { "synced-eighth-triplets.bin", 1500.0f, 9.0f, 1.0f, 800.0f, 60.0f },
    { "filter-off-free-time.bin", 750.0f, 16.0f, 0.0f, 20000.0f, 50.5f },
    { "lowest-values.bin", 20.0f, 0.0f, 0.0f, 20.0f, 0.0f },
    { "highest-values.bin", 2000.0f, 19.0f, 1.0f, 20000.0f, 100.0f },
};

/** The XML text of a state block, behind its 8-byte header, for failure messages. */
inline juce::String stateText (const juce::MemoryBlock& block)
{
    if (block.getSize() <= 8)
        return "(" + juce::String ((int) block.getSize()) + " bytes)";

    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 8);
}

inline juce::MemoryBlock stateFixtureBytes (const StateFixture& fixture)
{
    juce::MemoryBlock block;
    juce::File (OSMIRA_STATE_FIXTURES).getChildFile (fixture.file).loadFileAsData (block);
    return block;
}
} // namespace osmira::test
