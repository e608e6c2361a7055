// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginProcessor.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "SegmentTiming.h"
#include "StateXml.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace
{
namespace table = osmira::parameters;

std::array<juce::NormalisableRange<float>, table::count> parameterRanges()
{
    std::array<juce::NormalisableRange<float>, table::count> ranges;

    for (size_t i = 0; i < ranges.size(); ++i)
        ranges[i] = table::rangeOf (table::table[i]);

    return ranges;
}

/** out = dryGain * out + wetGain * wet. A gain of exactly 0 leaves its signal out: 0 × NaN
    would otherwise bring a NaN the host gave (or an overflow of the wet path) into a mix that
    does not contain that signal. For every finite x, 0 × x is the zero with x's sign, which
    copysign gives bit for bit, so finite input mixes exactly as the plain formula does. */
void mixInto (float* out, const float* wet, int numSamples, float dryGain, float wetGain) noexcept
{
    if (juce::exactlyEqual (dryGain, 0.0f))
    {
        for (int s = 0; s < numSamples; ++s)
            out[s] = std::copysign (0.0f, out[s]) + wetGain * wet[s];
    }
    else if (juce::exactlyEqual (wetGain, 0.0f))
    {
        for (int s = 0; s < numSamples; ++s)
            out[s] = dryGain * out[s] + std::copysign (0.0f, wet[s]);
    }
    else
    {
        for (int s = 0; s < numSamples; ++s)
            out[s] = dryGain * out[s] + wetGain * wet[s];
    }
}

/** gain × x, or the zero with x's sign when the gain is 0 (mixInto's rule, sample by sample).
    Selected on the bits, so that a loop of it vectorises. */
float scaledOrSignedZero (float gain, float x) noexcept
{
    const float product = gain * x;
    std::uint32_t productBits, xBits;
    std::memcpy (&productBits, &product, sizeof productBits);
    std::memcpy (&xBits, &x, sizeof xBits);
    const std::uint32_t keep = juce::exactlyEqual (gain, 0.0f) ? 0u : ~0u;
    const std::uint32_t bits = (productBits & keep) | (xBits & 0x80000000u & ~keep);
    float result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

/** mixInto's rule with a wet gain of its own for each sample, while the Mix moves. */
void mixMovingInto (float* out, const float* wet, const float* wetGains, int numSamples) noexcept
{
    for (int s = 0; s < numSamples; ++s)
        out[s] = scaledOrSignedZero (1.0f - wetGains[s], out[s]) + scaledOrSignedZero (wetGains[s], wet[s]);
}

/** The parameter tree's own timer: a private base of JUCE's class, which a cast may reach. */
juce::Timer& timerOf (juce::AudioProcessorValueTreeState& tree) noexcept
{
    return (juce::Timer&) tree;
}
} // namespace

//==============================================================================
DMOsmiraReverseEffectAudioProcessor::DMOsmiraReverseEffectAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout()),
      ranges (parameterRanges())
{
    for (const auto& row : table::table)
        parameters.addParameterListener (row.id, this);

    // JUCE's listener lists allocate the record of an iteration in progress the first time
    // they call out. One call each here keeps that allocation off the audio thread, where the
    // first automation of each parameter would otherwise make it.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());

    store.takeChanges();

    // The tree copies its parameters' values into its ValueTree on a timer of the message
    // thread, for a state to be saved from; saving copies them itself (copyState), and the
    // state is written from the store. Stopped here, before it can first fire, no callback
    // of it is ever inside the tree: the processor may then be destroyed on any thread,
    // without holding the message thread (which may be a host's busy UI thread) still.
    timerOf (parameters).stopTimer();
}

DMOsmiraReverseEffectAudioProcessor::~DMOsmiraReverseEffectAudioProcessor()
{
    jassert (! timerOf (parameters).isTimerRunning());

    for (const auto& row : table::table)
        parameters.removeParameterListener (row.id, this);
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout DMOsmiraReverseEffectAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    // In the table's order, which is every format's; a toggle shows JUCE's own texts.
    for (const auto& row : table::table)
    {
        const juce::ParameterID id { row.id, 1 };

        if (row.kind == table::Kind::toggle)
            params.push_back (std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue > 0.5f));
        else
            params.push_back (std::make_unique<juce::AudioParameterFloat> (id, row.name, table::rangeOf (row), row.defaultValue,
                                                                           juce::String(), juce::AudioProcessorParameter::genericParameter,
                                                                           row.toText, row.fromText));
    }

    return { params.begin(), params.end() };
}

//==============================================================================
const juce::String DMOsmiraReverseEffectAudioProcessor::getName() const
{
    return "Osmira Reverse Effect";
}

void DMOsmiraReverseEffectAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    reverseEffect.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());

    // Blocks larger than announced are processed in slices of this size, so this buffer
    // never has to grow on the audio thread. Written once here so that its pages are resident.
    const int wetCapacity = juce::jmax (samplesPerBlock, minimumWetCapacity);
    wetBuffer.setSize (getTotalNumOutputChannels(), wetCapacity, false, false, true);

    for (int c = 0; c < wetBuffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (wetBuffer.getWritePointer (c), wetCapacity);

    // Allocated (and touched) here, never on the audio thread, like the wet buffer.
    bypassFadeLength = juce::jmax (1, osmira::timing::toSampleCount (osmira::timing::bypassFadeMilliseconds * 0.001f * reverseEffect.sampleRate));
    crossfadeInput.setSize (getTotalNumOutputChannels(), bypassFadeLength, false, false, true);
    crossfadeInput.clear();
    bypassStateKnown = false;
    bypassRunsToInput = false;

    tailSampleRate.store (reverseEffect.sampleRate);
    hostTransport.forget();
    store.takeChanges();
    updateParameters();

    wetShare.setLength (osmira::timing::samplesFor (osmira::timing::mixRampMilliseconds, reverseEffect.sampleRate));
    mixHeard = false;
}

void DMOsmiraReverseEffectAudioProcessor::releaseResources()
{
}

void DMOsmiraReverseEffectAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processWithBypass (buffer, false);
}

void DMOsmiraReverseEffectAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processWithBypass (buffer, true);
}

void DMOsmiraReverseEffectAudioProcessor::processWithBypass (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    const auto* hostPlayHead = getPlayHead();
    const auto transport = hostTransport.next (hostPlayHead != nullptr ? hostPlayHead->getPosition() : juce::nullopt,
                                               buffer.getNumSamples());

    if (! bypassStateKnown)
    {
        effectSamples = bypassed ? 0 : bypassFadeLength;
        bypassStateKnown = true;
    }

    bypassRunsToInput = (bypassRunsToInput || bypassed) && effectSamples > 0;
    const int target = bypassed || bypassRunsToInput ? 0 : bypassFadeLength;

    if (effectSamples == target)
    {
        if (! bypassed)
            processEffect (buffer, transport, transport.jumped);

        return;
    }

    // Back from the input alone: the segments start again, the first one recording while the
    // wet path is silent, and the filters forget what they held.
    const bool startAfresh = effectSamples == 0 || transport.jumped;

    const int numSamples = buffer.getNumSamples();
    const int fadeSamples = juce::jmin (numSamples, std::abs (target - effectSamples));
    const int numChannels = juce::jmin (buffer.getNumChannels(), crossfadeInput.getNumChannels());

    for (int c = 0; c < numChannels; ++c)
        crossfadeInput.copyFrom (c, 0, buffer, c, 0, fadeSamples);

    // Toward the bypass the effect runs only as far as the fade; the rest of the block is
    // the input, untouched.
    const bool towardInput = target == 0;
    juce::AudioBuffer<float> effectPart (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                         towardInput ? fadeSamples : numSamples);
    processEffect (effectPart, transport, startAfresh);

    const int step = towardInput ? -1 : 1;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* out = buffer.getWritePointer (c);
        const auto* in = crossfadeInput.getReadPointer (c);

        for (int s = 0; s < fadeSamples; ++s)
        {
            const float effectGain = (float) (effectSamples + step * (s + 1)) / (float) bypassFadeLength;
            out[s] = effectGain * out[s] + (1.0f - effectGain) * in[s];
        }
    }

    effectSamples += step * fadeSamples;
}

void DMOsmiraReverseEffectAudioProcessor::processEffect (juce::AudioBuffer<float>& buffer, const HostTransport::Block& transport,
                                                         bool freshStart) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numInputChannels = getTotalNumInputChannels();
    const int numOutputChannels = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int c = numInputChannels; c < numOutputChannels; ++c)
        buffer.clear (c, 0, numSamples);

    applyPendingParameterChanges();
    tailTempo.store (transport.bpm, std::memory_order_relaxed);

    reverseEffect.updateEQCurves();

    // Channels the engine was not prepared for pass through untouched.
    const int numEngineChannels = juce::jmin (numOutputChannels, reverseEffect.numChannels);

    // Stopped, the segments and filters are held at the start, and the block is left as the
    // host gave it, whatever the mix: the wet signal would be the input itself, and
    // (1 - m) * x + m * x rounds away from x in about one sample in ten.
    if (freshStart || ! transport.playing)
        startAfresh();

    if (transport.playing)
    {
        const float wetGain = reverseEffect.mix / 100.0f;

        if (mixHeard)
            wetShare.moveTo (wetGain);
        else
            wetShare.jumpTo (wetGain);

        mixHeard = true;
        processWetPathInSlices (buffer, numEngineChannels, transport.bpm);
    }

    heldSegmentLength.store (reverseEffect.recordBuffer.getNumSamples(), std::memory_order_relaxed);
}

void DMOsmiraReverseEffectAudioProcessor::playFromTheStart() noexcept
{
    hostTransport.forget();
    bypassStateKnown = false;
    bypassRunsToInput = false;
    startAfresh();
}

void DMOsmiraReverseEffectAudioProcessor::startAfresh() noexcept
{
    // The first segment then records in silence, with nothing of what played before left to
    // fade out or ringing in the filters.
    reverseEffect._resetAllBuffers();
    reverseEffect.resetFilters();
    mixHeard = false;
}

void DMOsmiraReverseEffectAudioProcessor::processWetPathInSlices (juce::AudioBuffer<float>& buffer, int numEngineChannels,
                                                                   float hostBpm) noexcept
{
    const int numSamples = buffer.getNumSamples();

    if (numSamples == 0 || numEngineChannels == 0 || wetBuffer.getNumChannels() < numEngineChannels)
        return;

    const float wetGain = wetShare.target();
    const float dryGain = 1.0f - wetGain;

    // The engine works sample by sample, so slicing a block changes nothing in its output.
    const int sliceLength = wetBuffer.getNumSamples();

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int length = juce::jmin (sliceLength, numSamples - start);
        juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), numEngineChannels, length);

        for (int c = 0; c < numEngineChannels; ++c)
            wet.copyFrom (c, 0, buffer, c, start, length);

        reverseEffect.processSegments (wet, hostBpm);

        int s = 0;

        while (s < length && wetShare.isMoving())
        {
            float movingGains[256];
            const int n = wetShare.fill (movingGains, juce::jmin ((int) std::size (movingGains), length - s));

            for (int c = 0; c < numEngineChannels; ++c)
                mixMovingInto (buffer.getWritePointer (c, start + s), wet.getReadPointer (c, s), movingGains, n);

            s += n;
        }

        if (s < length)
            for (int c = 0; c < numEngineChannels; ++c)
                mixInto (buffer.getWritePointer (c, start + s), wet.getReadPointer (c, s), length - s, dryGain, wetGain);
    }
}

//==============================================================================
/** The reversed signal lags its input by up to two segments: the last input sample of a
    render can come back near the end of the segment after next. Hosts that honour the tail
    (bounce, freeze, suspending on silence) would otherwise cut it off. Computed from the
    current parameter values and the tempo of the latest block, so that it is right as soon
    as anything changes, on whichever thread the host asks. */
double DMOsmiraReverseEffectAudioProcessor::getTailLengthSeconds() const
{
    const float rate = tailSampleRate.load();
    int length = osmira::timing::segmentLength (rate, tailTempo.load(), store.get (table::timeFree), store.get (table::timeBpm),
                                                store.get (table::sync));

    // A tempo that gives no usable length leaves the engine at the length it had.
    if (length <= 0)
        length = heldSegmentLength.load();

    return osmira::timing::tailSeconds (length, rate);
}

bool DMOsmiraReverseEffectAudioProcessor::acceptsMidi() const { return false; }
bool DMOsmiraReverseEffectAudioProcessor::producesMidi() const { return false; }
bool DMOsmiraReverseEffectAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* DMOsmiraReverseEffectAudioProcessor::createEditor()
{
    return new DMOsmiraReverseEffectAudioProcessorEditor (*this, parameters);
}

bool DMOsmiraReverseEffectAudioProcessor::hasEditor() const { return true; }

//==============================================================================
int DMOsmiraReverseEffectAudioProcessor::getNumPrograms() { return 1; }
int DMOsmiraReverseEffectAudioProcessor::getCurrentProgram() { return 0; }
void DMOsmiraReverseEffectAudioProcessor::setCurrentProgram (int) {}

// Hosts and the VST3 validator expect every program to carry a name.
const juce::String DMOsmiraReverseEffectAudioProcessor::getProgramName (int) { return "Default"; }

void DMOsmiraReverseEffectAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void DMOsmiraReverseEffectAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    // The tree only writes values that changed since its nodes were last written: a node
    // created by a restore for a parameter at its default would be saved without a value, and
    // a restored value out of range, clamped to what the parameter already held, as stored.
    // Every node gets the parameter's current value.
    for (auto child : state)
    {
        if (const auto index = table::indexOf (child.getProperty ("id").toString().toRawUTF8()); index < table::count)
            child.setProperty ("value", (double) store.get (index), nullptr);
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void DMOsmiraReverseEffectAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // expat reads the text, so that malformed or hostile bytes never reach JUCE's XML reader,
    // which runs past the end of malformed text and can loop for a very long time on it.
    const auto isParameter = [this] (const juce::String& id) { return parameters.getParameter (id) != nullptr; };

    if (const auto state = readStateBlock (data, sizeInBytes, parameters.state.getType(), isParameter))
        parameters.replaceState (*state);
}

//==============================================================================
bool DMOsmiraReverseEffectAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void DMOsmiraReverseEffectAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The value the tree announces, not the tree's own copy: that one may not be written yet.
    store.set (table::indexOf (parameterID.toRawUTF8()), newValue);
}

void DMOsmiraReverseEffectAudioProcessor::setParameterFromHost (std::size_t index, float plainValue) noexcept
{
    if (index >= ranges.size())
        return;

    // What the parameter object makes of a plain value: into its range and steps, then
    // through its normalised form and back, as every host's value passes through it.
    const auto& range = ranges[index];
    const float normalised = range.convertTo0to1 (range.snapToLegalValue (plainValue));
    store.set (index, range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised))));
}

void DMOsmiraReverseEffectAudioProcessor::applyPendingParameterChanges() noexcept
{
    if ((store.takeChanges() & ParameterStore::restartingSegments) != 0)
        reverseEffect.restartPending = true;

    // Copied in every block, changed or not: the block in which a change lands then runs the
    // same instructions as every other block, which keep them in cache.
    copyParameterValues();
}

void DMOsmiraReverseEffectAudioProcessor::copyParameterValues() noexcept
{
    reverseEffect.timeFree = store.get (table::timeFree);
    reverseEffect.timeBpm = store.get (table::timeBpm);
    reverseEffect.sync = store.get (table::sync);
    reverseEffect.filter = store.get (table::filter);
    reverseEffect.mix = store.get (table::mix);
}

void DMOsmiraReverseEffectAudioProcessor::updateParameters()
{
    copyParameterValues();
    reverseEffect._resetAllBuffers();
    heldSegmentLength.store (reverseEffect.recordBuffer.getNumSamples(), std::memory_order_relaxed);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DMOsmiraReverseEffectAudioProcessor();
}
