// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EffectTexts.h"

#include "Parameters.h"

namespace osmira::render
{
namespace
{
using ToText = juce::String (*) (float, int);
using FromText = float (*) (const juce::String&);

/** LV2 hosting maps a parameter's plain range linearly onto 0..1; the texts are the plug-in's. */
class EffectTextParameter final : public juce::AudioProcessorParameter
{
public:
    EffectTextParameter (juce::AudioProcessorParameter& hostedIn, ToText toTextIn, FromText fromTextIn)
        : hosted (hostedIn),
          range (hosted.getText (0.0f, 64).getFloatValue(), hosted.getText (1.0f, 64).getFloatValue()),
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
        return toText (range.convertFrom0to1 (normalised), maximumLength);
    }

    float getValueForText (const juce::String& text) const override
    {
        return range.convertTo0to1 (fromText (text));
    }

private:
    juce::AudioProcessorParameter& hosted;
    const juce::NormalisableRange<float> range;
    const ToText toText;
    const FromText fromText;
};

struct TextRule
{
    const juce::String& id;
    ToText toText;
    FromText fromText;
};
} // namespace

std::unique_ptr<juce::AudioProcessorParameter> effectTextsOf (juce::AudioPluginInstance& instance,
                                                              juce::AudioProcessorParameter& parameter)
{
    namespace text = osmira::parameterText;
    const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter);

    if (hosted == nullptr || instance.getName() != "Osmira Reverse Effect"
        || instance.getPluginDescription().pluginFormatName != juce::LV2PluginFormat::getFormatName())
        return nullptr;

    const TextRule rules[] = {
        { timeFreeID, text::timeFreeToText, text::timeFreeFromText },
        { timeBpmID, text::timeBpmToText, text::timeBpmFromText },
        { filterID, text::filterToText, text::filterFromText },
        { mixID, text::mixToText, text::mixFromText },
    };

    // JUCE-made LV2 plug-ins name each parameter by the plug-in's URI, a colon and its ID.
    for (const auto& rule : rules)
        if (hosted->getParameterID().endsWith (":" + rule.id))
            return std::make_unique<EffectTextParameter> (parameter, rule.toText, rule.fromText);

    return nullptr;
}
} // namespace osmira::render
