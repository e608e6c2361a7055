// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace osmira::render
{
/** The command line's reading of a text for a parameter that shows numbers, stricter than
    the lenient rules a plug-in applies to what a host types: the text is one of the
    parameter's own texts ("OFF"), or a whole number with at most one unit the parameter
    itself shows ("350", "2.5 kHz"), and its value lies in the parameter's range. The value is
    then what the parameter's own text rule makes of it. */
juce::Result readNumericText (juce::AudioProcessorParameter&, const juce::String& text, float& normalised);
} // namespace osmira::render
