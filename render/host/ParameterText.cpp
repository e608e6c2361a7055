// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/ParameterText.h"

#include "host/NumericParameterText.h"

#include <cmath>
#include <limits>

namespace osmira::render
{
juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& instance, const juce::String& id)
{
    // A hosted VST3 parameter reports its numeric ID; JUCE-made plug-ins derive it from the ID
    // string. Through LV2 a control port reports "sym:" and its symbol (this plug-in's symbols
    // are its parameter IDs), and a parameter property "des:" and its URI, which for JUCE-made
    // plug-ins is the plug-in's URI, a colon and the ID string.
    const auto hashed = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id));

    for (auto* p : instance.getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
        {
            const auto hostedId = hosted->getParameterID();

            if (hostedId == id || hostedId == hashed || hostedId == "des:" + id || hostedId.endsWith (":" + id))
                return p;
        }
    }

    return nullptr;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id)
{
    if (auto* p = parameterWithId (instance, id))
        return p;

    for (auto* p : instance.getParameters())
        if (p->getName (256).equalsIgnoreCase (id))
            return p;

    return nullptr;
}

/** A parameter that shows a few names (note divisions, On and Off) rather than numbers:
    its labels in order, each with the normalised value at the middle of its span. Empty for
    any parameter that shows more than a list's worth of different texts. */
struct Labels
{
    juce::StringArray texts;
    std::vector<float> values;
};

Labels labelsOf (juce::AudioProcessorParameter& parameter)
{
    constexpr int probes = 2048;
    constexpr int mostLabels = 128;
    Labels labels;
    std::vector<std::pair<float, float>> spans;

    for (int i = 0; i <= probes; ++i)
    {
        const float value = (float) i / (float) probes;
        const auto text = parameter.getText (value, 256);

        if (labels.texts.isEmpty() || labels.texts[labels.texts.size() - 1] != text)
        {
            if (labels.texts.size() == mostLabels)
                return {};

            labels.texts.add (text);
            spans.emplace_back (value, value);
        }

        spans.back().second = value;
    }

    for (const auto& [first, last] : spans)
        labels.values.push_back ((first + last) / 2.0f);

    return labels;
}

juce::Result normalisedValueFor (juce::AudioProcessorParameter& parameter, const juce::String& text, float& normalised)
{
    if (const auto labels = labelsOf (parameter); ! labels.texts.isEmpty())
    {
        // A label as shown, or a plain number: the label that is that number, else the
        // label at that position in the list.
        int index = labels.texts.indexOf (text);

        if (const auto typed = readPlainNumber (text); index < 0 && typed)
        {
            for (int i = 0; i < labels.texts.size() && index < 0; ++i)
                if (readPlainNumber (labels.texts[i]) == typed)
                    index = i;

            const double position = *typed;

            if (index < 0 && position >= 0.0 && position < labels.texts.size() && std::floor (position) == position)
                index = (int) position;
        }

        if (index < 0)
            return juce::Result::fail ("cannot read \"" + text + "\": use one of " + labels.texts.joinIntoString (", ")
                                       + " or its position from 0 to " + juce::String (labels.texts.size() - 1));

        normalised = labels.values[(size_t) index];
        return juce::Result::ok();
    }

    return readNumericText (parameter, text, normalised);
}

} // namespace osmira::render
