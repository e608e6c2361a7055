// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace osmira::render
{
/** Lines for stderr naming each --set of a segment time that Osmira Reverse Effect ignores as
    the render stands (timeFree while synced, timeBpm while not), with the setting that would
    make it count. None for other plug-ins, or when sync and the time agree. */
juce::StringArray unusedSettingWarnings (juce::AudioPluginInstance&, const ParameterSettings&);
} // namespace osmira::render
