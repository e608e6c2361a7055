// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "BundleUnderTest.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace osmira::test
{
/** The bundle under test (by default the one this project builds), loaded through JUCE's
    VST3 hosting as a DAW loads it; nullptr when it does not load. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate = 44100.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundleUnderTest());

    if (types.size() != 1)
        return nullptr;

    juce::String error;
    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}
} // namespace osmira::test
