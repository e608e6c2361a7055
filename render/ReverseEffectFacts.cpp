// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReverseEffectFacts.h"

#include "OsmiraReverseEffect.h"
#include "ParameterText.h"

namespace osmira::render
{
namespace
{
using Engine = OsmiraReverseEffect<float>;

// The three values that decide the segment length, gathered once so that both public functions
// work from the same reading.
struct Settings
{
    bool sync = true;
    float timeFree = 0.0f;
    // An index into the effect's table of beats per division.
    int division = 0;
};

/** The effect's settings as its parameters hold them; nothing for another plug-in. */
std::optional<Settings> settingsOf (juce::AudioPluginInstance& instance)
{
    auto* sync = findParameter (instance, "sync");
    auto* timeFree = findParameter (instance, "timeFree");
    auto* timeBpm = findParameter (instance, "timeBpm");

    // The name alone is not enough: a missing parameter would be a null pointer in the reads
    // below.
    if (instance.getName() != "Osmira Reverse Effect" || sync == nullptr || timeFree == nullptr || timeBpm == nullptr)
        return std::nullopt;

    Settings settings;
    settings.sync = sync->getValue() >= 0.5f;
    // Read from the shown text, since getValue() is normalised to 0..1; getFloatValue() takes the
    // leading number and ignores a unit after it.
    settings.timeFree = timeFree->getCurrentValueAsText().getFloatValue();
    // Turns the normalised value back into an index: with 5 divisions, 0.75 times 4 gives 3.
    settings.division = juce::roundToInt (timeBpm->getValue() * (float) (Engine::numDivisions - 1));
    return settings;
}
} // namespace

int segmentLengthOf (juce::AudioPluginInstance& instance, const Options& options, double sampleRate)
{
    const auto settings = settingsOf (instance);

    if (options.stopped || ! settings)
        return 0;

    // Uses the effect's own formula, so the plot's marks follow from the same calculation; sync
    // goes in as a float switch.
    return Engine::segmentLengthFor ((float) sampleRate, (float) options.bpm, settings->timeFree,
                                     (float) settings->division, settings->sync ? 1.0f : 0.0f);
}

juce::String segmentLimitWarning (juce::AudioPluginInstance& instance, const Options& options)
{
    const auto settings = settingsOf (instance);

    if (options.stopped || ! settings || ! settings->sync)
        return {};

    // 60 / BPM is one beat in seconds: at 30 BPM a division of 4 beats asks for 8 s.
    const double asked = 60.0 / options.bpm * (double) Engine::divisionBeatsTable[(size_t) settings->division];

    if (asked <= (double) Engine::maxSegmentSeconds)
        return {};

    return "warning: " + juce::String (options.bpm, 2) + " BPM asks for segments of " + juce::String (asked, 2)
         + " s; the effect holds at most " + juce::String (Engine::maxSegmentSeconds, 0) + " s and plays segments of that length";
}
} // namespace osmira::render
