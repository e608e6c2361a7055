// SPDX-License-Identifier: AGPL-3.0-or-later
#include "InstalledLv2.h"

#include <regex>

namespace osmira::render
{
juce::Array<juce::File> lv2SearchFolders (const juce::File& home)
{
    // JUCE's list: the 64-bit folders replace the plain ones where either exists.
    const juce::File lib64 ("/usr/lib64/lv2"), localLib64 ("/usr/local/lib64/lv2");

    if (lib64.exists() || localLib64.exists())
        return { home.getChildFile (".lv2"), lib64, localLib64 };

    return { home.getChildFile (".lv2"), juce::File ("/usr/lib/lv2"), juce::File ("/usr/local/lib/lv2") };
}

juce::StringArray urisInManifest (const juce::File& bundle)
{
    static const std::regex iri (R"(<([A-Za-z][A-Za-z0-9+.\-]*:[^<>\s"]+)>)");
    const auto text = bundle.getChildFile ("manifest.ttl").loadFileAsString().toStdString();
    juce::StringArray uris;

    for (std::sregex_iterator it (text.begin(), text.end(), iri), end; it != end; ++it)
        uris.addIfNotAlreadyThere (juce::String::fromUTF8 ((*it)[1].str().c_str()));

    return uris;
}

juce::File installedBundleFor (const juce::String& uri, const juce::Array<juce::File>& searchFolders)
{
    for (const auto& folder : searchFolders)
        for (const auto& bundle : folder.findChildFiles (juce::File::findDirectories, false))
            if (urisInManifest (bundle).contains (uri))
                return bundle;

    return {};
}
} // namespace osmira::render
