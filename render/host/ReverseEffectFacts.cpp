// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/ReverseEffectFacts.h"

#include "host/ParameterText.h"
#include "Parameters.h"
#include "SegmentTiming.h"

namespace osmira::render
{
namespace
{
// Plain values taken from the hosted parameters: `division` is an index into timing::divisions,
// not a length in beats.
struct Settings
{
    bool sync = true;
    float timeFree = 0.0f;
    int division = 0;
};

/** The effect's settings as its parameters hold them; nothing for another plug-in. */
std::optional<Settings> settingsOf (juce::AudioPluginInstance& instance)
{
    const auto effect = effectParametersOf (instance);

    if (! effect)
        return std::nullopt;

    const auto& row = parameters::table;
    Settings settings;
    // getValue is normalised, so the switch counts as on from the middle of 0..1 upwards.
    settings.sync = (*effect)[parameters::sync]->getValue() >= 0.5f;
    // The values the effect keeps (its steps), whatever a host sends it.
    settings.timeFree = parameters::rangeOf (row[parameters::timeFree])
                            .snapToLegalValue ((*effect)[parameters::timeFree]->getCurrentValueAsText().getFloatValue());
    // The normalised value is mapped back to the row's own range, then rounded, since a float may
    // land just beside the whole step that serves as index.
    settings.division = juce::roundToInt (parameters::rangeOf (row[parameters::timeBpm])
                                              .convertFrom0to1 ((*effect)[parameters::timeBpm]->getValue()));
    return settings;
}

// Both times go in along with sync as 1 or 0, and timing::segmentLength picks between them. The
// segment length and the LV2 tail both come through here, so they rest on the same figure.
int lengthAtTempo (const Settings& settings, const Transport& transport, double sampleRate)
{
    return timing::segmentLength ((float) sampleRate, (float) transport.bpm, settings.timeFree, (float) settings.division,
                                  settings.sync ? 1.0f : 0.0f);
}
} // namespace

std::optional<EffectParameters> effectParametersOf (juce::AudioPluginInstance& instance)
{
    EffectParameters effect {};

    // One missing row is enough to reject the plug-in, so a returned array holds no null pointers
    // and callers index it by row without checking.
    for (size_t row = 0; row < parameters::count; ++row)
        if ((effect[row] = parameterWithId (instance, parameters::table[row].id)) == nullptr)
            return std::nullopt;

    return effect;
}

int segmentLengthOf (juce::AudioPluginInstance& instance, const Transport& transport, double sampleRate)
{
    const auto settings = settingsOf (instance);
    // The tests for a stopped transport and for missing settings come first, so `*settings` is
    // read only when there is a value.
    return transport.stopped || ! settings ? 0 : lengthAtTempo (*settings, transport, sampleRate);
}

double tailSecondsOf (juce::AudioPluginInstance& instance, const Transport& transport, double sampleRate)
{
    // An LV2 that is not this effect has no settings and falls through to the tail it reports
    // itself. A stopped transport makes no difference here, unlike in segmentLengthOf.
    if (instance.getPluginDescription().pluginFormatName == juce::LV2PluginFormat::getFormatName())
        if (const auto settings = settingsOf (instance))
            return timing::tailSeconds (lengthAtTempo (*settings, transport, sampleRate), (float) sampleRate);

    return instance.getTailLengthSeconds();
}

juce::String segmentLimitWarning (juce::AudioPluginInstance& instance, const Transport& transport)
{
    const auto settings = settingsOf (instance);

    // With sync off the free time sets the length, so no tempo can ask for too much.
    if (transport.stopped || ! settings || ! settings->sync)
        return {};

    // Seconds per beat times the division's beats: at 30 BPM a beat lasts 2 s, so a division of 4
    // beats asks for 8 s.
    const double asked = 60.0 / transport.bpm * (double) timing::divisions[(size_t) settings->division].beats;

    if (asked <= (double) timing::maxSegmentSeconds)
        return {};

    return "warning: " + juce::String (transport.bpm, 2) + " BPM asks for segments of " + juce::String (asked, 2)
         + " s; the effect holds at most " + juce::String (timing::maxSegmentSeconds, 0) + " s and plays segments of that length";
}

juce::StringArray unusedSettingWarnings (juce::AudioPluginInstance& instance, const ParameterSettings& settings)
{
    const auto effect = effectParametersOf (instance);

    if (! effect)
        return {};

    // Sync as the settings left it: only the time it does not choose goes unused.
    const bool synced = (*effect)[parameters::sync]->getValue() >= 0.5f;
    // The time that sync passes over: timeFree while it is on, timeBpm while it is off.
    auto* unused = (*effect)[synced ? parameters::timeFree : parameters::timeBpm];
    juce::StringArray warnings;

    // Comparing the parameters found, not the typed ids, catches a setting given by ID or by name.
    // An unknown id gives nullptr, which never equals `unused`. A time set twice gets two lines.
    for (const auto& [id, text] : settings)
        if (findParameter (instance, id) == unused)
            warnings.add ("warning: " + id + "=" + text + " is not used while sync is " + (synced ? "On" : "Off")
                          + ": add --set sync=" + (synced ? "Off" : "On"));

    return warnings;
}
} // namespace osmira::render
