// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/PluginReference.h"

namespace osmira::render
{
namespace
{
/** RFC 3986's scheme: a letter, then letters, digits, '+', '-' or '.', then ':'. */
bool startsWithScheme (const juce::String& text)
{
    const int colon = text.indexOfChar (':');

    // indexOfChar gives -1 when there is no colon, so `colon < 1` turns away that case and a
    // leading colon alike. Something must follow the colon too: "urn:" alone is read as a path.
    if (colon < 1 || colon + 1 >= text.length() || ! juce::CharacterFunctions::isLetter (text[0]))
        return false;

    return text.substring (0, colon).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
}
} // namespace

PluginReference PluginReference::forBundle (const juce::File& bundle)
{
    PluginReference reference;
    reference.bundle = bundle;
    // A bundle that is not on disk can be judged by its name alone: a missing "x.lv2" still counts
    // as LV2, any other missing path as VST3.
    const bool lv2 = bundle.getFileName().endsWithIgnoreCase (".lv2") || bundle.getChildFile ("manifest.ttl").existsAsFile();
    reference.format = lv2 ? Format::lv2 : Format::vst3;
    return reference;
}

PluginReference PluginReference::fromText (const juce::String& text, const juce::File& currentFolder)
{
    // getChildFile returns an absolute path unchanged, so full paths need no case of their own.
    const auto asPath = currentFolder.getChildFile (text);

    // What exists on disk wins over the scheme: "take:2.vst3" has the form of a URI but stays a
    // bundle when currentFolder holds it.
    if (startsWithScheme (text) && ! asPath.exists())
    {
        PluginReference reference;
        reference.format = Format::lv2;
        reference.uri = text;
        return reference;
    }

    return forBundle (asPath);
}

juce::String PluginReference::shown() const
{
    return namedByUri() ? uri : bundle.getFullPathName();
}

juce::String PluginReference::formatName() const
{
    return format == Format::lv2 ? "LV2" : "VST3";
}

juce::File defaultPlugin (const juce::String& builtBundle, const juce::File& home, const juce::File& systemVst3)
{
    // juce::File expects an absolute path, so the text is tested before a File is made from it.
    if (juce::File::isAbsolutePath (builtBundle) && juce::File (builtBundle).exists())
        return juce::File (builtBundle);

    const juce::String bundleName ("Osmira Reverse Effect.vst3");
    const auto user = home.getChildFile (".vst3").getChildFile (bundleName);
    const auto system = systemVst3.getChildFile (bundleName);

    if (! user.exists() && system.exists())
        return system;

    return user;
}
} // namespace osmira::render
