// SPDX-License-Identifier: AGPL-3.0-or-later
#include "InstalledLv2.h"

#include <regex>

namespace osmira::render
{
// Scans LV2 manifests as plain text for URIs in angle brackets and finds the bundle that names a
// given one. installedBundleFor reads each manifest through urisInManifest and stops at the first
// match.
juce::StringArray urisInManifest (const juce::File& bundle)
{
    // The scheme and colon are required: <urn:a:b> is taken, a relative <plugin.so> is not.
    static const std::regex iri (R"(<([A-Za-z][A-Za-z0-9+.\-]*:[^<>\s"]+)>)");
    const auto text = bundle.getChildFile ("manifest.ttl").loadFileAsString().toStdString();
    juce::StringArray uris;

    for (std::sregex_iterator it (text.begin(), text.end(), iri), end; it != end; ++it)
        uris.addIfNotAlreadyThere (juce::String::fromUTF8 ((*it)[1].str().c_str()));

    return uris;
}

juce::File installedBundleFor (const juce::String& uri, const juce::FileSearchPath& searchFolders)
{
    for (int i = 0; i < searchFolders.getNumPaths(); ++i)
        for (const auto& bundle : searchFolders[i].findChildFiles (juce::File::findDirectories, false))
            if (urisInManifest (bundle).contains (uri))
                return bundle;

    return {};
}
} // namespace osmira::render
