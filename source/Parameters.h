// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ParameterTable.h"

#include <juce_core/juce_core.h>

// The parameters' IDs and names as JUCE strings, from the parameter table.
extern const juce::String timeFreeID;
extern const juce::String timeBpmID;
extern const juce::String syncID;
extern const juce::String filterID;
extern const juce::String mixID;

extern const juce::String timeFreeName;
extern const juce::String timeBpmName;
extern const juce::String syncName;
extern const juce::String filterName;
extern const juce::String mixName;

namespace osmira::parameters
{
/** A parameter's range in its own units, steps and skew included: as the plug-in publishes it,
    and as the renderer reproduces it for a format that carries only the ends (LV2). */
juce::NormalisableRange<float> rangeOf (const Parameter& parameter);
} // namespace osmira::parameters
