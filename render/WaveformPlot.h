// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace osmira::render
{
/** Input and output waveforms one above the other, channel by channel, with the segment
    boundaries marked when the segment length is known (0 otherwise). */
juce::Image drawWaveformPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                              double sampleRate, int segmentLength, const juce::String& title);
} // namespace osmira::render
