// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "cli/Options.h"

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

/** What the renderer knows of Osmira Reverse Effect beyond what its format reports: its
    segment length, for marking the plot, when a tempo asks for more than it holds, its tail
    where the format has no way to report one (LV2), and the settings a render leaves unused. */
namespace osmira::render
{
/** The hosted parameters by the rows of the effect's parameter table. */
using EffectParameters = std::array<juce::AudioProcessorParameter*, parameters::count>;

/** The effect's parameters when the hosted plug-in is this effect, in either format: one
    that has every row of the parameter table under the row's ID. None for another plug-in. */
std::optional<EffectParameters> effectParametersOf (juce::AudioPluginInstance&);

/** The segment length the effect will use in samples; 0 for other plug-ins or a stopped transport. */
int segmentLengthOf (juce::AudioPluginInstance&, const Transport&, double sampleRate);

/** A line for stderr when the tempo and division ask for a longer segment than the effect
    holds (it then plays its longest); empty otherwise. */
juce::String segmentLimitWarning (juce::AudioPluginInstance&, const Transport&);

/** The tail the plug-in reports, in seconds. LV2 has no tail, so through it this effect's own
    is given, as the plug-in computes it: two segments at the render's tempo. */
double tailSecondsOf (juce::AudioPluginInstance&, const Transport&, double sampleRate);

/** Lines for stderr naming each --set of a segment time that the effect ignores as
    the render stands (timeFree while synced, timeBpm while not), with the setting that would
    make it count. None for other plug-ins, or when sync and the time agree. */
juce::StringArray unusedSettingWarnings (juce::AudioPluginInstance&, const ParameterSettings&);
} // namespace osmira::render
