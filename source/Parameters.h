// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// Parameter IDs as hosts store them in automation and projects: never rename them.
extern const juce::String timeFreeID;
extern const juce::String timeBpmID;
extern const juce::String syncID;
extern const juce::String filterID;
extern const juce::String mixID;

extern const juce::String timeFreeName;
extern const juce::String timeBpmName;
extern const juce::String syncName;
extern const juce::String filterName;
extern const juce::String mixName;
