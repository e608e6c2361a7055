// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Parameters.h"

const juce::String timeFreeID { "timeFree" };
const juce::String timeBpmID { "timeBpm" };
const juce::String syncID { "sync" };
const juce::String filterID { "filter" };
const juce::String mixID { "mix" };

const juce::String timeFreeName { "Time Free" };
const juce::String timeBpmName { "Time BPM" };
const juce::String syncName { "Sync" };
const juce::String filterName { "Filter" };
const juce::String mixName { "Mix" };
