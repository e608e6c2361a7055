// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** Installed LV2 plug-ins. An LV2 plug-in is known by its URI, and JUCE's LV2 hosting
    (lilv) reads the folders LV2 hosts search before any bundle it is given: a bundle whose
    plug-in is installed there too is then ignored for the installed copy. These tell a user
    which copy stands in the way. */
namespace osmira::render
{
/** The URIs a bundle's manifest.ttl writes in angle brackets: its plug-ins' among them. */
juce::StringArray urisInManifest (const juce::File& bundle);

/** The first bundle in the search folders whose manifest names `uri`; none when no such bundle is found. */
juce::File installedBundleFor (const juce::String& uri, const juce::FileSearchPath& searchFolders);
} // namespace osmira::render
