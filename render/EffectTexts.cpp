// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EffectTexts.h"

#include "Parameters.h"

namespace osmira::render
{
namespace
{
using ToText = juce::String (*) (float, int);
using FromText = float (*) (const juce::String&);

using Range = juce::NormalisableRange<float> (*)();

/** LV2 hosting maps a parameter's plain range linearly onto 0..1 and sends plain values, which
    the plug-in then rounds to its steps: the texts are the plug-in's for the value it keeps. */
class EffectTextParameter final : public juce::AudioProcessorParameter
{
public:
    EffectTextParameter (juce::AudioProcessorParameter& hostedIn, Range rangeIn, ToText toTextIn, FromText fromTextIn)
        : hosted (hostedIn),
          effectRange (rangeIn()),
          linear (effectRange.start, effectRange.end),
          toText (toTextIn),
          fromText (fromTextIn)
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
    const ToText toText;
    const FromText fromText;
};

struct TextRule
{
    const juce::String& id;
    Range range;
    ToText toText;
    FromText fromText;
};
} // namespace

std::unique_ptr<juce::AudioProcessorParameter> effectTextsOf (juce::AudioPluginInstance& instance,
                                                              juce::AudioProcessorParameter& parameter)
{
    namespace text = osmira::parameterText;
    namespace range = osmira::parameterRange;
    const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter);

    if (hosted == nullptr || instance.getName() != "Osmira Reverse Effect"
        || instance.getPluginDescription().pluginFormatName != juce::LV2PluginFormat::getFormatName())
        return nullptr;

    const TextRule rules[] = {
        { timeFreeID, range::timeFree, text::timeFreeToText, text::timeFreeFromText },
        { timeBpmID, range::timeBpm, text::timeBpmToText, text::timeBpmFromText },
        { filterID, range::filter, text::filterToText, text::filterFromText },
        { mixID, range::mix, text::mixToText, text::mixFromText },
    };

    // JUCE-made LV2 plug-ins name each parameter by the plug-in's URI, a colon and its ID.
    for (const auto& rule : rules)
        if (hosted->getParameterID().endsWith (":" + rule.id))
            return std::make_unique<EffectTextParameter> (parameter, rule.range, rule.toText, rule.fromText);

    return nullptr;
}
} // namespace osmira::render
