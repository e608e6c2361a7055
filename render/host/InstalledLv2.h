// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** Installed LV2 plug-ins. An LV2 plug-in is known by its URI, and JUCE's LV2 hosting
    (lilv) reads the folders LV2 hosts search before any bundle it is given: a bundle whose
    plug-in is installed there too is then ignored for the installed copy. These tell a user
    which copy stands in the way, reading the bundles as LV2 hosting does, through lilv. */
namespace osmira::render
{
/** The URIs of the plug-ins a bundle's manifest declares. */
juce::StringArray pluginUrisIn (const juce::File& bundle);

/** The bundle that LV2 hosting, searching `searchFolders` in their order, loads the plug-in
    `uri` from; none when no bundle there holds it. */
juce::File installedBundleFor (const juce::String& uri, const juce::FileSearchPath& searchFolders);
} // namespace osmira::render
