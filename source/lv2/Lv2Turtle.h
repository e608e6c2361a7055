// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** The LV2 bundle's Turtle, written from the plug-in's own parameter table and texts. */
namespace osmira::lv2
{
struct BundleInfo
{
    juce::String binaryFileName; // the module's file name in the bundle
    int minorVersion, microVersion;
};

juce::String manifestTurtle (const BundleInfo&);
juce::String pluginTurtle (const BundleInfo&);
juce::String uiTurtle (const BundleInfo&);
} // namespace osmira::lv2
