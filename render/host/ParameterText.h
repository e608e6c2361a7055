// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Finding a hosted plug-in's parameter by the ID a user types, and turning the user's text
    into that parameter's normalised value through the parameter's own text rule. */
namespace osmira::render
{
/** The parameter whose ID string, VST3 numeric ID or LV2 URI (or the end of it after a colon)
    is `id`; nullptr when none is. */
juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance&, const juce::String& id);

/** The parameter whose ID (as parameterWithId reads it) or else name is `id`; nullptr when none is. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance&, const juce::String& id);

/** The normalised value for `text`, or an error when the parameter cannot read it.
    Parameters that show numbers read texts starting with a number; parameters with a few
    named steps (note divisions, On/Off) read their names or the number of a step. */
juce::Result normalisedValueFor (juce::AudioProcessorParameter&, const juce::String& text, float& normalised);
} // namespace osmira::render
