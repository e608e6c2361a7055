#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"

/** The plug-in's fixed-size window. */
class DMOsmiraReverseEffectAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    DMOsmiraReverseEffectAudioProcessorEditor (DMOsmiraReverseEffectAudioProcessor&,
                                               juce::AudioProcessorValueTreeState&);
    ~DMOsmiraReverseEffectAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    DMOsmiraReverseEffectAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DMOsmiraReverseEffectAudioProcessorEditor)
};
