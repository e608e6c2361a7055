// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"

/**
    The plug-in's fixed 800 x 400 window: one background picture that carries all the
    lettering and the teal discs, four rotary knobs that draw only their white dot and value
    box over the discs, and the SYNC switch that swaps the free-time and division knobs.
*/
class DMOsmiraReverseEffectAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    DMOsmiraReverseEffectAudioProcessorEditor (DMOsmiraReverseEffectAudioProcessor&,
                                               juce::AudioProcessorValueTreeState&);
    ~DMOsmiraReverseEffectAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void initializeControls();

    /** Draws the background picture stretched over the bounds; draws nothing at all when
        the picture is invalid (a resource that did not decode). */
    static void drawBackground (juce::Graphics&, juce::Rectangle<float> bounds, const juce::Image& picture);

private:
    /** Shows the division knob while synced, the free-time knob otherwise. */
    void showTimeKnobFor (bool synced);

    // The window's own colours, so that nothing else in the host changes with them. Declared
    // before the controls, which draw with it until they are destroyed.
    juce::LookAndFeel_V4 windowLook;

    juce::Slider timeFreeSlider;
    juce::Slider timeBpmSlider;
    juce::Slider filterSlider;
    juce::Slider mixSlider;

    // Each attachment is declared after the control it binds, so it is destroyed first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> timeFreeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> timeBpmAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> filterAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mixAttachment;

    juce::ImageButton syncButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;

    // Which time knob shows follows Sync's own value, as each change of it arrives: the
    // value tree's copy of it may lag behind the switch's notification.
    std::unique_ptr<juce::ParameterAttachment> timeKnobMode;

    juce::AudioProcessorValueTreeState& valueTreeState;
    DMOsmiraReverseEffectAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DMOsmiraReverseEffectAudioProcessorEditor)
};
