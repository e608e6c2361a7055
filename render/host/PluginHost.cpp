// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/PluginHost.h"

#include "host/EffectTexts.h"
#include "host/InstalledLv2.h"
#include "host/ParameterText.h"
#include "host/StderrFilter.h"

#include <optional>

namespace osmira::render
{
namespace
{
/** What lilv writes of each plug-in URI it finds twice: it keeps the first copy, and the
    renderer names the copy that matters in its own words where it refuses a bundle. */
constexpr auto lilvDuplicateWarning = "lilv_world_add_plugin(): warning: ";

std::unique_ptr<juce::AudioPluginFormat> hostingFor (const PluginReference& plugin)
{
    if (plugin.format == PluginReference::Format::lv2)
    {
        // JUCE's LV2 hosting loads every installed plug-in as it starts.
        const StderrFilter lilvNoise ({ lilvDuplicateWarning });
        return std::make_unique<juce::LV2PluginFormat>();
    }

    return std::make_unique<juce::VST3PluginFormat>();
}

/** The folders of LV2_PATH, where every lilv host looks for LV2 plug-ins instead of its
    defaults when it is set; nothing when it is not. */
std::optional<juce::FileSearchPath> lv2PathFolders()
{
    const auto variable = juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {});

    if (variable.isEmpty())
        return std::nullopt;

    juce::FileSearchPath folders;

    for (const auto& entry : juce::StringArray::fromTokens (variable, ":", ""))
        if (entry.isNotEmpty())
            folders.add (entry.startsWithChar ('/') || entry.startsWithChar ('~')
                             ? juce::File (entry)
                             : juce::File::getCurrentWorkingDirectory().getChildFile (entry));

    return folders;
}

/** The folders searched, as a message lists them. */
juce::String searchedFolders (const juce::FileSearchPath& folders)
{
    juce::StringArray paths;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        paths.add (folders[i].getFullPathName());

    return paths.joinIntoString (", ");
}

/** Why an LV2 bundle gave no plug-in: most often an installed copy of the same plug-in, which
    LV2 hosting loads instead (it keeps the first bundle it finds with a given URI). */
juce::Result lv2BundleRefused (juce::AudioPluginFormat& format, const juce::File& bundle)
{
    for (const auto& uri : pluginUrisIn (bundle))
    {
        juce::OwnedArray<juce::PluginDescription> installed;
        format.findAllTypesForFile (installed, uri);

        if (installed.isEmpty())
            continue;

        const auto copy = installedBundleFor (uri, format.getDefaultLocationsToSearch());
        return juce::Result::fail (bundle.getFullPathName() + " holds the LV2 plug-in " + uri
                                   + ", which LV2 hosting loads from the copy installed in "
                                   + (copy.exists() ? copy.getFullPathName() : searchedFolders (format.getDefaultLocationsToSearch()))
                                   + ": remove or replace that copy to render this bundle, or name the plug-in by its URI");
    }

    return juce::Result::fail ("not an LV2 plug-in that loads: " + bundle.getFullPathName());
}

juce::Result describe (juce::AudioPluginFormat& format, const PluginReference& plugin, juce::PluginDescription& description)
{
    if (! plugin.namedByUri() && ! plugin.bundle.exists())
        return juce::Result::fail ("plug-in not found: " + plugin.shown());

    // JUCE's hosting has loaded its own folders; a URI in LV2_PATH's is loaded by its bundle.
    const auto lv2Path = plugin.namedByUri() ? lv2PathFolders() : std::nullopt;

    if (lv2Path)
    {
        const auto bundle = installedBundleFor (plugin.uri, *lv2Path);

        if (bundle == juce::File())
            return juce::Result::fail ("no LV2 plug-in with the URI " + plugin.uri + " is installed in "
                                       + searchedFolders (*lv2Path) + " (LV2_PATH)");

        return describe (format, PluginReference::forBundle (bundle), description);
    }

    juce::OwnedArray<juce::PluginDescription> types;
    const StderrFilter lilvNoise ({ "attempt to map invalid URI `" + plugin.shown() + "'",
                                    lilvDuplicateWarning });
    format.findAllTypesForFile (types, plugin.shown());

    if (! types.isEmpty())
    {
        description = *types[0];
        return juce::Result::ok();
    }

    if (plugin.namedByUri())
        return juce::Result::fail ("no LV2 plug-in with the URI " + plugin.uri + " is installed in "
                                   + searchedFolders (format.getDefaultLocationsToSearch()));

    if (plugin.format == PluginReference::Format::lv2)
        return lv2BundleRefused (format, plugin.bundle);

    return juce::Result::fail ("not a VST3 plug-in that loads: " + plugin.shown());
}

juce::AudioProcessor::BusesLayout layoutOf (int numChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));
    return layout;
}

juce::Result fitChannels (LoadedPlugin& loaded, int numChannels)
{
    auto& instance = *loaded.instance;

    if (instance.getBusCount (true) >= 1)
    {
        if (instance.setBusesLayout (layoutOf (numChannels)))
        {
            loaded.channels = numChannels;
            return juce::Result::ok();
        }

        // As a DAW feeds a mono track to a stereo-only plug-in: the file on both inputs.
        if (numChannels == 1 && instance.setBusesLayout (layoutOf (2)))
        {
            loaded.channels = 2;
            return juce::Result::ok();
        }
    }

    return juce::Result::fail (instance.getName() + " does not accept " + juce::String (numChannels) + "-channel audio");
}
} // namespace

juce::Result loadPlugin (const PluginReference& plugin, int numChannels, double sampleRate, int blockSize,
                         LoadedPlugin& loaded)
{
    const auto format = hostingFor (plugin);
    juce::PluginDescription description;

    if (auto result = describe (*format, plugin, description); result.failed())
        return result;

    if (description.isInstrument)
        return juce::Result::fail ("not an effect: " + description.name + " is an instrument");

    juce::String error;
    loaded.instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (loaded.instance == nullptr)
        return juce::Result::fail ("the plug-in did not load: " + (error.isEmpty() ? plugin.shown() : error));

    return fitChannels (loaded, numChannels);
}

void prepareToRender (double sampleRate, int blockSize, juce::AudioPluginInstance& instance)
{
    instance.setNonRealtime (true);
    instance.prepareToPlay (sampleRate, blockSize);
}

juce::Result applySettings (const ParameterSettings& settings, juce::AudioPluginInstance& instance)
{
    for (const auto& [id, text] : settings)
    {
        auto* parameter = findParameter (instance, id);

        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter \"" + id + "\"");

        // Read through the texts the plug-in itself shows, where its format does not carry them.
        const auto shown = effectTextsOf (instance, *parameter);
        float normalised = 0.0f;
        const auto result = normalisedValueFor (shown != nullptr ? *shown : *parameter, text, normalised);

        if (result.failed())
            return juce::Result::fail ("parameter \"" + id + "\" " + result.getErrorMessage());

        parameter->setValueNotifyingHost (normalised);
    }

    return juce::Result::ok();
}

} // namespace osmira::render
