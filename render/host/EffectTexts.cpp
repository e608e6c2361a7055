// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/EffectTexts.h"

#include "host/ReverseEffectFacts.h"

#include "Parameters.h"

namespace osmira::render
{
namespace
{
/** LV2 hosting maps a parameter's plain range linearly onto 0..1 and sends plain values, which
    the plug-in then rounds to its steps: the texts are the plug-in's for the value it keeps. */
class EffectTextParameter final : public juce::AudioProcessorParameter
{
public:
    EffectTextParameter (juce::AudioProcessorParameter& hostedIn, const parameters::Parameter& row)
        : hosted (hostedIn),
          effectRange (parameters::rangeOf (row)),
          linear (effectRange.start, effectRange.end),
          toText (row.toText),
          fromText (row.fromText)
    {
    }

    float getValue() const override { return hosted.getValue(); }
    void setValue (float) override {} // a view for reading texts; values go to the hosted parameter
    float getDefaultValue() const override { return hosted.getDefaultValue(); }
    juce::String getName (int maximumLength) const override { return hosted.getName (maximumLength); }
    juce::String getLabel() const override { return {}; }

    juce::String getText (float normalised, int maximumLength) const override
    {
        return toText (effectRange.snapToLegalValue (linear.convertFrom0to1 (normalised)), maximumLength);
    }

    float getValueForText (const juce::String& text) const override
    {
        return linear.convertTo0to1 (effectRange.snapToLegalValue (fromText (text)));
    }

private:
    juce::AudioProcessorParameter& hosted;
    const juce::NormalisableRange<float> effectRange, linear;
    const parameters::ToText toText;
    const parameters::FromText fromText;
};
} // namespace

std::unique_ptr<juce::AudioProcessorParameter> effectTextsOf (juce::AudioPluginInstance& instance,
                                                              juce::AudioProcessorParameter& parameter)
{
    if (instance.getPluginDescription().pluginFormatName != juce::LV2PluginFormat::getFormatName())
        return nullptr;

    const auto effect = effectParametersOf (instance);

    if (! effect)
        return nullptr;

    // A toggle keeps the texts the host gives it.
    for (size_t row = 0; row < parameters::count; ++row)
        if ((*effect)[row] == &parameter && parameters::table[row].toText != nullptr)
            return std::make_unique<EffectTextParameter> (parameter, parameters::table[row]);

    return nullptr;
}
} // namespace osmira::render
