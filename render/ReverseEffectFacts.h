// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** What the renderer knows of Osmira Reverse Effect beyond what any VST3 effect reports: its
    segment length, for marking the plot, and when a tempo asks for more than it holds. */
namespace osmira::render
{
/** The segment length the effect will use in samples; 0 for other plug-ins or a stopped transport. */
int segmentLengthOf (juce::AudioPluginInstance&, const Options&, double sampleRate);

/** A line for stderr when the tempo and division ask for a longer segment than the effect
    holds (it then plays its longest); empty otherwise. */
juce::String segmentLimitWarning (juce::AudioPluginInstance&, const Options&);
} // namespace osmira::render
