// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginEditor.h"

#include "OsmiraArtwork.h"
#include "Parameters.h"

namespace
{
// The cache finds a picture by the address of its data, so paint() can ask for the background each
// time without decoding it again while it stays cached.
juce::Image embeddedImage (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

/** A knob as the window shows it: a rotary control with an editable value box above it
    and no outline, bound to one parameter. */
void configureKnob (juce::Slider& slider, const juce::String& suffix)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    // The false keeps the box editable; the box's width and height are passed back as they already
    // are, so only its position changes.
    slider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, slider.getTextBoxWidth(), slider.getTextBoxHeight());
    slider.setTextValueSuffix (suffix);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentWhite);
}
} // namespace

DMOsmiraReverseEffectAudioProcessorEditor::DMOsmiraReverseEffectAudioProcessorEditor (
    DMOsmiraReverseEffectAudioProcessor& owner, juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (owner), valueTreeState (state), audioProcessor (owner)
{
    // The knobs draw only their thumb: the discs behind them are part of the picture.
    windowLook.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    windowLook.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    windowLook.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
    // Child components without a look of their own inherit this one, so setting it on the window
    // reaches every control.
    setLookAndFeel (&windowLook);

    initializeControls();
    // setSize() calls resized(), the one place where the controls get their bounds.
    setSize (800, 400);
}

DMOsmiraReverseEffectAudioProcessorEditor::~DMOsmiraReverseEffectAudioProcessorEditor()
{
    // windowLook is a member, so it is destroyed before the base component, which must not be left
    // pointing to it.
    setLookAndFeel (nullptr);
}

void DMOsmiraReverseEffectAudioProcessorEditor::initializeControls()
{
    const auto syncOn = embeddedImage (OsmiraArtwork::sync_on_png, OsmiraArtwork::sync_on_pngSize);
    const auto syncOff = embeddedImage (OsmiraArtwork::sync_off_png, OsmiraArtwork::sync_off_pngSize);

    configureKnob (timeFreeSlider, " ms");
    addAndMakeVisible (timeFreeSlider);
    // The attachment gives the slider the parameter's range and text functions and its current
    // value, then keeps the two in step both ways.
    timeFreeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, timeFreeID, timeFreeSlider);

    configureKnob (timeBpmSlider, {});
    addAndMakeVisible (timeBpmSlider);
    timeBpmAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, timeBpmID, timeBpmSlider);

    const auto clear = juce::Colour (0x00000000);
    // ImageButton shows its "down" image while toggled on as well as while pressed, so syncOn
    // stands for both. The clear overlays leave the pictures' colours alone, and the hit threshold
    // of 0 makes the transparent parts clickable too.
    syncButton.setImages (true, true, true,
                          syncOff, 1.0f, clear,
                          syncOff, 1.0f, clear,
                          syncOn, 1.0f, clear,
                          0.0f);
    syncButton.setClickingTogglesState (true);
    syncButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (syncButton);
    syncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState, syncID, syncButton);

    // The callback gets the plain value, 0 or 1, on the message thread, so it may touch
    // components. The parameter is dereferenced unchecked, which relies on syncID naming a row of
    // the table from which the processor builds its parameters.
    timeKnobMode = std::make_unique<juce::ParameterAttachment> (*valueTreeState.getParameter (syncID),
                                                                [this] (float synced) { showTimeKnobFor (synced > 0.5f); });
    // Creating the attachment does not run the callback. Without this call both time knobs, made
    // visible above, would lie on top of each other until Sync first changed.
    timeKnobMode->sendInitialUpdate();

    // filterToText writes the unit itself, as it switches between Hz and kHz, so a suffix here
    // would add a second one.
    configureKnob (filterSlider, {});
    addAndMakeVisible (filterSlider);
    filterAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, filterID, filterSlider);

    configureKnob (mixSlider, " %");
    addAndMakeVisible (mixSlider);
    mixAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, mixID, mixSlider);
}

void DMOsmiraReverseEffectAudioProcessorEditor::showTimeKnobFor (bool synced)
{
    // The hidden knob stays attached, so it keeps following its parameter and is up to date when
    // shown again.
    timeFreeSlider.setVisible (! synced);
    timeBpmSlider.setVisible (synced);
}

void DMOsmiraReverseEffectAudioProcessorEditor::paint (juce::Graphics& g)
{
    drawBackground (g, getLocalBounds().toFloat(),
                    embeddedImage (OsmiraArtwork::background_png, OsmiraArtwork::background_pngSize));
}

void DMOsmiraReverseEffectAudioProcessorEditor::drawBackground (juce::Graphics& g, juce::Rectangle<float> bounds,
                                                                const juce::Image& picture)
{
    if (! picture.isValid())
        return;

    g.drawImage (picture, bounds, juce::RectanglePlacement::stretchToFit);
}

void DMOsmiraReverseEffectAudioProcessorEditor::resized()
{
    // Both time knobs share one place, since only one shows at a time. All these positions are
    // pixels of the 800 x 400 window and must match the discs in the picture, so a change to the
    // size or the artwork needs new numbers here.
    timeFreeSlider.setBounds (460, 126, 170, 170);
    timeBpmSlider.setBounds (460, 126, 170, 170);
    filterSlider.setBounds (373, 221, 80, 80);
    mixSlider.setBounds (637, 221, 80, 80);
    syncButton.setBounds (495, 342, 35, 35);
}
