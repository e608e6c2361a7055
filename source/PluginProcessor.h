// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "HostTransport.h"
#include "LinearRamp.h"
#include "ParameterStore.h"
#include "OsmiraReverseEffect.h"

#include <array>
#include <atomic>

class DMOsmiraReverseEffectAudioProcessor : public juce::AudioProcessor,
                                            public juce::AudioProcessorValueTreeState::Listener
{
public:
    DMOsmiraReverseEffectAudioProcessor();
    ~DMOsmiraReverseEffectAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    /** The host's bypass: the input passes through untouched, after a short crossfade from
        the effect. When the bypass ends, the effect fades back in and its segments start
        again as at a transport start: nothing recorded before the bypass is heard after it. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Called on whichever thread changed a parameter of the tree (the VST3's host, the
        window, a restored state). Never touches the engine: the value goes into the store,
        which the engine reads at the start of the next block. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Copies the parameter values into the engine and restarts the segments at once, at the
        length they give. */
    void updateParameters();

    /** Sets a parameter (by its row in the parameter table) to a plain value, before the block
        it applies to: for a wrapper whose host keeps the values itself (the LV2's control
        ports). The value is clamped and snapped as the parameter's range says, exactly as the
        parameter itself would, and goes into the store alone: the parameter tree, which only
        the window and the VST3's host read, is left as it is. Lock-free and allocation-free. */
    void setParameterFromHost (std::size_t index, float plainValue) noexcept;

    /** The values the engine plays, whoever set them. */
    const ParameterStore& getParameterStore() const noexcept { return store; }

    /** Back to where prepareToPlay leaves the effect (fresh segments and filters, the host's
        transport and bypass unknown), without preparing anything again: for a wrapper whose
        host asks for a reset on the audio thread (CLAP's). Lock-free and allocation-free. */
    void playFromTheStart() noexcept;

public:
    juce::AudioProcessorValueTreeState parameters;
    OsmiraReverseEffect<float> reverseEffect;

private:
    ParameterStore store;

    /** Each parameter's range, steps and skew, as its parameter object has them. */
    const std::array<juce::NormalisableRange<float>, osmira::parameters::count> ranges;

    /** Holds the wet signal of a block; sized in prepareToPlay so blocks never allocate. */
    juce::AudioBuffer<float> wetBuffer;
    static constexpr int minimumWetCapacity = 512;

    // What getTailLengthSeconds needs from the audio side, readable from any thread.
    std::atomic<float> tailSampleRate { 44100.0f };
    std::atomic<float> tailTempo { 81.0f };
    std::atomic<int> heldSegmentLength { 0 };

    /** A block with the bypass on or off, crossfading while the bypass changes. The host's
        transport is followed in every block, bypassed or not. */
    void processWithBypass (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;

    /** A block through the effect; with startAfresh, as at a transport start. */
    void processEffect (juce::AudioBuffer<float>& buffer, const HostTransport::Block& transport, bool startAfresh) noexcept;

    // How far the bypass crossfade has gone: from 0 (the input alone) to bypassFadeLength
    // (the effect alone). The first block after prepareToPlay starts in its own state.
    int bypassFadeLength = 1;
    int effectSamples = 0;
    bool bypassStateKnown = false;

    // Once a bypass begins, the crossfade runs all the way to the input, however soon the host
    // ends the bypass: the effect then comes back with fresh segments, as after any bypass.
    bool bypassRunsToInput = false;

    /** The input of the samples a crossfade mixes; sized in prepareToPlay. */
    juce::AudioBuffer<float> crossfadeInput;

    /** The tempo, playing state and position jumps of the host's transport, block by block.
        Audio thread and prepareToPlay only. */
    HostTransport hostTransport;

    /** The wet signal's gain (the Mix over 100), moving linearly to a new Mix over
        mixRampMilliseconds. Audio thread and prepareToPlay only. */
    LinearRamp wetShare;

    /** The segments, the filters and the mix as at a transport start: nothing of what played
        before is heard, and the Mix holds at once. */
    void startAfresh() noexcept;

    /** Whether the last block played the Mix through the effect. A new Mix ramps only from one
        that was heard: at a start (the first block after prepareToPlay, a transport start, a
        jump, the end of a bypass) the host's values hold from the first sample, as a session,
        a preset or a lane of automation sets them. */
    bool mixHeard = false;

    /** The playing transport: the block goes through the engine in slices of the wet buffer,
        and each slice is mixed with its dry input. */
    void processWetPathInSlices (juce::AudioBuffer<float>& buffer, int numEngineChannels, float hostBpm) noexcept;

    /** Applies the parameter changes made since the last block; audio thread only. A change
        to the segments restarts them at the start of the engine's next block. */
    void applyPendingParameterChanges() noexcept;
    void copyParameterValues() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DMOsmiraReverseEffectAudioProcessor)
};
