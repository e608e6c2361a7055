// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace osmira::render
{
/** Osmira Reverse Effect's own value texts ("1/4 D", "2.50 kHz", "OFF", "50.00 %") for one of
    its parameters hosted through LV2, which carries only plain values; --set then reads the
    same texts through either format. A view over the hosted parameter for reading texts: its
    normalised values are the hosted parameter's. nullptr for any other plug-in, format or
    parameter, whose own texts serve. */
std::unique_ptr<juce::AudioProcessorParameter> effectTextsOf (juce::AudioPluginInstance&, juce::AudioProcessorParameter&);
} // namespace osmira::render
