// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "BundleUnderTest.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace osmira::test
{
/** The one plug-in a format finds in the bundle under test, or nothing. lilv (under JUCE's
    LV2 hosting) reads ~/.lv2 and /usr/lib/lv2 first and ignores a second bundle with a URI it
    already knows: an installed copy then hides the bundle under test, and nothing is found. */
inline std::unique_ptr<juce::PluginDescription> describeBundle (juce::AudioPluginFormat& format, BundleFormat kind)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::String (bundleUnderTest (kind)));

    if (types.size() != 1)
        return nullptr;

    return std::make_unique<juce::PluginDescription> (*types[0]);
}

inline std::unique_ptr<juce::AudioPluginFormat> hostingFormat (BundleFormat kind)
{
    if (kind == BundleFormat::lv2)
        return std::make_unique<juce::LV2PluginFormat>();

    return std::make_unique<juce::VST3PluginFormat>();
}

/** The bundle under test in the given format, loaded through JUCE's hosting of that format
    as a DAW loads it; nullptr when it does not load. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (BundleFormat kind, double sampleRate = 44100.0, int blockSize = 512)
{
    const auto format = hostingFormat (kind);
    const auto description = describeBundle (*format, kind);

    if (description == nullptr)
        return nullptr;

    juce::String error;
    return format->createInstanceFromDescription (*description, sampleRate, blockSize, error);
}

/** The VST3 bundle under test. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate = 44100.0, int blockSize = 512)
{
    return loadBundle (BundleFormat::vst3, sampleRate, blockSize);
}
} // namespace osmira::test
