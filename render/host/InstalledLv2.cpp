// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/InstalledLv2.h"

// The lilv that JUCE's LV2 hosting compiles into osmira_juce, not Debian's liblilv: JUCE's
// copy exports the same global lilv_* symbols, so linking the shared library as well would
// put two lilv into one process, each call bound to whichever copy the linker met first.
// Reading with the copy that hosts the plug-in also reads bundles exactly as hosting does.
// Its configuration comes first, as JUCE compiled it (LILV_PATH_SEP among it).
#include <juce_lv2_config.h>
#include <lilv/lilv/lilv.h>

#include <memory>

namespace osmira::render
{
namespace
{
struct WorldFree
{
    void operator() (LilvWorld* world) const noexcept { lilv_world_free (world); }
};

struct NodeFree
{
    void operator() (LilvNode* node) const noexcept { lilv_node_free (node); }
};

struct TextFree
{
    void operator() (char* text) const noexcept { lilv_free (text); }
};

using World = std::unique_ptr<LilvWorld, WorldFree>;
using Node = std::unique_ptr<LilvNode, NodeFree>;
} // namespace

juce::StringArray pluginUrisIn (const juce::File& bundle)
{
    juce::StringArray uris;

    // lilv reports a bundle without a manifest as an error on stderr; such a bundle simply holds nothing.
    if (! bundle.getChildFile ("manifest.ttl").existsAsFile())
        return uris;

    // A world of its own, with nothing installed loaded: only this bundle's plug-ins, none hidden by a copy.
    const World world { lilv_world_new() };
    const Node bundleUri { lilv_new_file_uri (world.get(), nullptr,
                                              juce::File::addTrailingSeparator (bundle.getFullPathName()).toRawUTF8()) };
    lilv_world_load_bundle (world.get(), bundleUri.get());

    const auto* plugins = lilv_world_get_all_plugins (world.get());

    LILV_FOREACH (plugins, i, plugins)
        uris.add (juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, i)))));

    return uris;
}

juce::File installedBundleFor (const juce::String& uri, const juce::FileSearchPath& searchFolders)
{
    // Loaded as JUCE's LV2 hosting loads them, so the copy found is the one hosting keeps.
    const World world { lilv_world_new() };
    const Node path { lilv_new_string (world.get(), searchFolders.toStringWithSeparator (LILV_PATH_SEP).toRawUTF8()) };
    lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, path.get());
    lilv_world_load_all (world.get());

    const Node pluginUri { lilv_new_uri (world.get(), uri.toRawUTF8()) };
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginUri.get());

    if (plugin == nullptr)
        return {};

    const std::unique_ptr<char, TextFree> folder { lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr) };
    return folder != nullptr ? juce::File (juce::String::fromUTF8 (folder.get())) : juce::File();
}
} // namespace osmira::render
