// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "cli/Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace osmira::render
{
/** A transport that plays (or stands) at a fixed tempo in 4/4, advanced block by block. */
struct RenderPlayHead final : juce::AudioPlayHead
{
    double bpm = 120.0, sampleRate = 44100.0;
    bool playing = true;
    juce::int64 samplePosition = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds ((double) samplePosition / sampleRate);
        info.setPpqPosition ((double) samplePosition / sampleRate * bpm / 60.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }
};

/** A loaded plug-in and the channels it runs with: the file's, or two for a mono file when
    the plug-in takes only stereo (an LV2 has fixed ports; JUCE-made ones are stereo). */
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    int channels = 0;
};

/** Loads the effect the options name, a VST3 or an LV2, with as many channels in and out as
    the input has (see LoadedPlugin). */
juce::Result loadPlugin (const PluginReference& plugin, int numChannels, double sampleRate, int blockSize,
                         LoadedPlugin& loaded);

/** Prepares the loaded effect for the render's rate and block size, offline. Comes before
    applySettings: JUCE's LV2 hosting makes a new instance in prepareToPlay from the control
    ports' values, and values set since the last block have not reached the ports yet. */
void prepareToRender (double sampleRate, int blockSize, juce::AudioPluginInstance& instance);

/** Sets each --set parameter through its text, read strictly. */
juce::Result applySettings (const ParameterSettings& settings, juce::AudioPluginInstance& instance);
} // namespace osmira::render
