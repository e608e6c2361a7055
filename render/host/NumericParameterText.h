// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace osmira::render
{
/** A --set text that is a decimal number and an optional unit, nothing else. Stricter than
    the plug-in's own reading (NumberText.h), which takes the number a text starts with and
    ignores the rest, as hosts expect of what a user types: here a text that would be read only
    in part ("2,5 kHz", "0x10", "1-2") is none, so that a command line never sets what it did
    not say. The digits themselves are converted by the plug-in's reading. */
struct ShownNumber
{
    double value = 0.0;     // in the unit without its prefix: 2.5 kHz is 2500
    juce::String unit;
    double lastDigit = 1.0; // the weight of the last digit written, in the same terms
};

std::optional<ShownNumber> readShownNumber (const juce::String& text);

/** A text that is a number alone, no unit. */
std::optional<double> readPlainNumber (const juce::String& text);

/** The command line's reading of a text for a parameter that shows numbers, stricter than
    the lenient rules a plug-in applies to what a host types: the text is one of the
    parameter's own texts ("OFF"), or a whole number with at most one unit the parameter
    itself shows ("350", "2.5 kHz"), and its value lies in the parameter's range. The value is
    then what the parameter's own text rule makes of it. */
juce::Result readNumericText (juce::AudioProcessorParameter&, const juce::String& text, float& normalised);
} // namespace osmira::render
