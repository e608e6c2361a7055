// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace osmira::render
{
/** The plug-in a render goes through, as --plugin names it: a bundle on disk, or an LV2
    plug-in by its URI, which LV2 hosting looks up where LV2 hosts look (~/.lv2,
    /usr/lib/lv2, /usr/local/lib/lv2). */
struct PluginReference
{
    enum class Format { vst3, lv2 };

    Format format = Format::vst3;
    juce::File bundle; // none when the plug-in is named by its URI
    juce::String uri;

    /** A bundle: an LV2 one when its name ends in .lv2 or it holds a manifest.ttl, else a VST3. */
    static PluginReference forBundle (const juce::File& bundle);

    /** What --plugin gave: a URI when it starts with a scheme ("https:", "urn:") and names no
        file, otherwise a path taken from `currentFolder`. */
    static PluginReference fromText (const juce::String& text, const juce::File& currentFolder);

    bool namedByUri() const noexcept { return uri.isNotEmpty(); }

    /** The path or the URI, for messages. */
    juce::String shown() const;

    /** "VST3" or "LV2". */
    juce::String formatName() const;
};

/** The bundle a render uses when none is named: the one built beside the renderer when there
    is one (builtBundle may be empty, as in a packaged renderer), otherwise the first that
    exists of the user's ~/.vst3 and the system-wide VST3 folder, where the package installs
    it. When none exists, the user's location, so that the error names where to put it. */
juce::File defaultPlugin (const juce::String& builtBundle, const juce::File& home,
                          const juce::File& systemVst3 = juce::File ("/usr/lib/vst3"));
} // namespace osmira::render
