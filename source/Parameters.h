// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ParameterTable.h"

#include <juce_core/juce_core.h>

// Parameter IDs as hosts store them in automation and projects: never rename them.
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

/** The ranges of the float parameters in their own units, steps and skew included: as the
    plug-in publishes them, and as the renderer reproduces them for a format that carries only
    the ends (LV2). */
namespace osmira::parameterRange
{
juce::NormalisableRange<float> timeFree();
juce::NormalisableRange<float> timeBpm();
juce::NormalisableRange<float> filter();
juce::NormalisableRange<float> mix();
} // namespace osmira::parameterRange

/**
    The value texts of the float parameters, as hosts and the window show them, and the rules
    that read typed texts back. The readers are lenient, as a value box should be: a text is
    read up to the first character that does not fit, and a text without a leading number
    reads as 0, which the parameter's range then clamps.
*/
namespace osmira::parameterText
{
juce::String timeFreeToText (float milliseconds, int maximumLength);
float timeFreeFromText (const juce::String& text);

juce::String timeBpmToText (float row, int maximumLength);
float timeBpmFromText (const juce::String& text);

juce::String filterToText (float hertz, int maximumLength);
float filterFromText (const juce::String& text);

juce::String mixToText (float percent, int maximumLength);
float mixFromText (const juce::String& text);
} // namespace osmira::parameterText
