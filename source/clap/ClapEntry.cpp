// SPDX-License-Identifier: AGPL-3.0-or-later
// The module's one export: the entry a CLAP host finds by name, and its factory of one plug-in.
#include "ClapPlugin.h"

#include <cstring>

namespace
{
using osmira::clap::ClapPlugin;

const clap_plugin_factory_t factory {
    [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t*
    { return index == 0 ? &osmira::clap::pluginDescriptor() : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
    {
        // Exactly our id: one with characters after ours is another plug-in's.
        if (id == nullptr || std::strcmp (id, osmira::clap::pluginId) != 0)
            return nullptr;

        return ClapPlugin::create (host);
    }
};
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    // Cheap, and may come more than once: everything is made per instance.
    [] (const char*) { return true; },
    [] {},
    [] (const char* id) -> const void* { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; }
};
