#include "PluginEditor.h"

DMOsmiraReverseEffectAudioProcessorEditor::DMOsmiraReverseEffectAudioProcessorEditor (
    DMOsmiraReverseEffectAudioProcessor& owner, juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (owner), valueTreeState (state), audioProcessor (owner)
{
    setSize (800, 400);
}

DMOsmiraReverseEffectAudioProcessorEditor::~DMOsmiraReverseEffectAudioProcessorEditor() = default;

void DMOsmiraReverseEffectAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101418));
}

void DMOsmiraReverseEffectAudioProcessorEditor::resized()
{
}
