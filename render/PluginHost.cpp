// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginHost.h"

#include "ParameterText.h"

namespace osmira::render
{
// Loads a VST3 effect for a given channel count and sets its parameters from the command line's
// texts. applySettings works on the instance that loadPlugin has put in the caller's pointer, so
// loadPlugin must succeed first. Both stop at the first problem and return it as a message.
juce::Result loadPlugin (const Options& options, int numChannels, double sampleRate,
                         std::unique_ptr<juce::AudioPluginInstance>& instance)
{
    if (! options.plugin.exists())
        return juce::Result::fail ("plug-in not found: " + options.plugin.getFullPathName());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, options.plugin.getFullPathName());

    // Also guards the uses of types[0] below; further types in the same bundle are not considered.
    if (types.isEmpty())
        return juce::Result::fail ("not a VST3 plug-in that loads: " + options.plugin.getFullPathName());

    if (types[0]->isInstrument)
        return juce::Result::fail ("not an effect: " + types[0]->name + " is an instrument");

    juce::String error;
    instance = format.createInstanceFromDescription (*types[0], sampleRate, options.blockSize, error);

    if (instance == nullptr)
        return juce::Result::fail ("the plug-in did not load: " + (error.isEmpty() ? options.plugin.getFullPathName() : error));

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));

    // Input and output must both take the file's channel count. On this failure `instance` is
    // already set, so callers must go by the result, not the pointer.
    if (instance->getBusCount (true) < 1 || ! instance->setBusesLayout (layout))
        return juce::Result::fail (instance->getName() + " does not accept " + juce::String (numChannels) + "-channel audio");

    return juce::Result::ok();
}

juce::Result applySettings (const Options& options, juce::AudioPluginInstance& instance)
{
    // Applied in command-line order, so a later text for the same parameter replaces an earlier
    // one. A failure leaves the settings before it in place.
    for (const auto& [id, text] : options.settings)
    {
        auto* parameter = findParameter (instance, id);

        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter \"" + id + "\"");

        float normalised = 0.0f;
        const auto result = normalisedValueFor (*parameter, text, normalised);

        if (result.failed())
            return juce::Result::fail ("parameter \"" + id + "\" " + result.getErrorMessage());

        parameter->setValueNotifyingHost (normalised);
    }

    return juce::Result::ok();
}

} // namespace osmira::render
