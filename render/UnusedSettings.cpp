// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UnusedSettings.h"

#include "ParameterText.h"
#include "Parameters.h"

namespace osmira::render
{
// Finds the one time parameter that the current sync state leaves idle and warns once for each
// setting that names it. It reads sync from the plug-in, so the settings must have been applied
// before the call.
juce::StringArray unusedSettingWarnings (juce::AudioPluginInstance& instance, const ParameterSettings& settings)
{
    auto* sync = findParameter (instance, syncID);
    auto* timeFree = findParameter (instance, timeFreeID);
    auto* timeBpm = findParameter (instance, timeBpmID);

    if (instance.getName() != "Osmira Reverse Effect" || sync == nullptr || timeFree == nullptr || timeBpm == nullptr)
        return {};

    // Sync as the settings left it: only the time it does not choose goes unused.
    const bool synced = sync->getValue() >= 0.5f;
    auto* unused = synced ? timeFree : timeBpm;
    juce::StringArray warnings;

    // Compares the parameters that ids resolve to, not their text. With sync on, timeFree=300 is
    // reported with the advice to add sync=Off; an unknown id matches nothing, since `unused` is
    // not null here.
    for (const auto& [id, text] : settings)
        if (findParameter (instance, id) == unused)
            warnings.add ("warning: " + id + "=" + text + " is not used while sync is " + (synced ? "On" : "Off")
                          + ": add --set sync=" + (synced ? "Off" : "On"));

    return warnings;
}
} // namespace osmira::render
