#include "PluginEditor.h"

DMOsmiraReverseEffectAudioProcessorEditor::DMOsmiraReverseEffectAudioProcessorEditor (
    DMOsmiraReverseEffectAudioProcessor& processor, juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (processor), valueTreeState (state), audioProcessor (processor)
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
