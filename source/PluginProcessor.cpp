// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginProcessor.h"

#include "NumberText.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "StateXml.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
const std::array<const juce::String*, 5> parameterIDs { &timeFreeID, &timeBpmID, &syncID, &filterID, &mixID };

juce::String twoDecimals (float value)
{
    return juce::String (value, 2);
}

/** A text's leading number as a parameter value; 0 when the text does not start with one. */
float leadingNumber (const juce::String& text)
{
    const double value = readLeadingNumber (text).value_or (0.0);
    return static_cast<float> (juce::jlimit (-1.0e30, 1.0e30, value));
}

/** The tempo a block follows: the host's when it reports a usable one, 120 BPM otherwise.
    Absurd but finite tempi are kept (limited to what a float holds safely); the engine
    bounds the segment length they lead to. */
float blockTempo (const std::optional<double>& hostTempo)
{
    if (! hostTempo.has_value() || ! std::isfinite (*hostTempo))
        return OsmiraReverseEffect<float>::defaultHostBpm;

    const auto tempo = static_cast<float> (juce::jlimit (-1.0e9, 1.0e9, *hostTempo));
    return juce::exactlyEqual (tempo, 0.0f) ? OsmiraReverseEffect<float>::defaultHostBpm : tempo;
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
} // namespace

//==============================================================================
DMOsmiraReverseEffectAudioProcessor::DMOsmiraReverseEffectAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout()),
      timeFreeValue (*parameters.getRawParameterValue (timeFreeID)),
      timeBpmValue (*parameters.getRawParameterValue (timeBpmID)),
      syncValue (*parameters.getRawParameterValue (syncID)),
      filterValue (*parameters.getRawParameterValue (filterID)),
      mixValue (*parameters.getRawParameterValue (mixID))
{
    for (const auto* id : parameterIDs)
        parameters.addParameterListener (*id, this);

    // JUCE's listener lists allocate the record of an iteration in progress the first time
    // they call out. One call each here keeps that allocation off the audio thread, where the
    // first automation of each parameter would otherwise make it.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());

    pendingChanges.store (0);
}

DMOsmiraReverseEffectAudioProcessor::~DMOsmiraReverseEffectAudioProcessor()
{
    for (const auto* id : parameterIDs)
        parameters.removeParameterListener (*id, this);
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout DMOsmiraReverseEffectAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    const auto floatParameter = [&params] (const juce::String& id, const juce::String& name,
                                           juce::NormalisableRange<float> range, float defaultValue,
                                           std::function<juce::String (float, int)> toText,
                                           std::function<float (const juce::String&)> fromText)
    {
        params.push_back (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, range, defaultValue, juce::String(),
            juce::AudioProcessorParameter::genericParameter, std::move (toText), std::move (fromText)));
    };

    floatParameter (timeFreeID, timeFreeName, { 20.0f, 2000.0f, 1.0f, 1.0f }, 200.0f,
                    [] (float value, int) { return twoDecimals (value); },
                    [] (const juce::String& text) { return leadingNumber (text); });

    // The division texts live in the engine, which does not exist yet while this layout is
    // built: both functions look them up only when called.
    floatParameter (timeBpmID, timeBpmName, { 0.0f, 19.0f, 1.0f, 1.0f }, 13.0f,
                    [this] (float value, int)
                    {
                        const auto& labels = reverseEffect.divisionLabels;
                        return labels[(size_t) OsmiraReverseEffect<float>::divisionIndex (value)];
                    },
                    [this] (const juce::String& text)
                    {
                        const auto& labels = reverseEffect.divisionLabels;

                        for (size_t i = 0; i < labels.size(); ++i)
                            if (text == labels[i])
                                return (float) i;

                        return 0.0f;
                    });

    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { syncID, 1 }, syncName, true));

    floatParameter (filterID, filterName, { 20.0f, 20000.0f, 0.01f, 0.3f }, 20000.0f,
                    [] (float value, int)
                    {
                        if (value > 19999.99f)
                            return juce::String ("OFF");

                        if (value >= 1000.0f)
                            return twoDecimals (value / 1000.0f) + " kHz";

                        return twoDecimals (value) + " Hz";
                    },
                    [] (const juce::String& text)
                    {
                        if (text == "OFF")
                            return 20000.0f;

                        if (text.contains ("kHz"))
                            return leadingNumber (text) * 1000.0f;

                        return leadingNumber (text);
                    });

    floatParameter (mixID, mixName, { 0.0f, 100.0f, 0.01f, 1.0f }, 100.0f,
                    [] (float value, int)
                    {
                        const float hundredths = value * 100.0f;

                        if (std::abs (hundredths) < 1.0f)
                            return juce::String ("0");

                        return twoDecimals (value);
                    },
                    [] (const juce::String& text)
                    {
                        if (text == "0")
                            return 0.0f;

                        return leadingNumber (text);
                    });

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

    tailSampleRate.store (reverseEffect.sampleRate);
    pendingChanges.store (0);
    updateParameters (true);
}

void DMOsmiraReverseEffectAudioProcessor::releaseResources()
{
}

void DMOsmiraReverseEffectAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numInputChannels = getTotalNumInputChannels();
    const int numOutputChannels = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int c = numInputChannels; c < numOutputChannels; ++c)
        buffer.clear (c, 0, numSamples);

    applyPendingParameterChanges();

    std::optional<double> hostTempo;
    bool playing = true; // without a transport to follow, the effect simply runs

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            if (const auto tempo = position->getBpm())
                hostTempo = *tempo;

            playing = position->getIsPlaying();
        }
    }

    const float hostBpm = blockTempo (hostTempo);
    const float wetGain = reverseEffect.mix / 100.0f;
    const float dryGain = 1.0f - wetGain;
    tailTempo.store (hostBpm, std::memory_order_relaxed);

    reverseEffect.updateEQCurves();

    // Channels the engine was not prepared for pass through untouched.
    const int numEngineChannels = juce::jmin (numOutputChannels, reverseEffect.numChannels);

    if (! playing)
    {
        // Held at the start: the next start records its first segment in silence, with
        // nothing of what played before left ringing in the filters.
        reverseEffect._resetAllBuffers();
        reverseEffect.resetFilters();
        heldSegmentLength.store (reverseEffect.recordBuffer.getNumSamples(), std::memory_order_relaxed);

        // The wet signal is the input itself here. With all-dry or all-wet the mix gives
        // every finite input back unchanged, so the block is left as it is.
        if (juce::exactlyEqual (wetGain, 0.0f) || juce::exactlyEqual (wetGain, 1.0f))
            return;

        for (int c = 0; c < numEngineChannels; ++c)
        {
            auto* samples = buffer.getWritePointer (c);

            for (int s = 0; s < numSamples; ++s)
                samples[s] = dryGain * samples[s] + wetGain * samples[s];
        }

        return;
    }

    if (numSamples == 0 || numEngineChannels == 0 || wetBuffer.getNumChannels() < numEngineChannels)
        return;

    // The engine works sample by sample, so slicing a block changes nothing in its output.
    const int sliceLength = wetBuffer.getNumSamples();

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int length = juce::jmin (sliceLength, numSamples - start);
        juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), numEngineChannels, length);

        for (int c = 0; c < numEngineChannels; ++c)
            wet.copyFrom (c, 0, buffer, c, start, length);

        reverseEffect.processSegments (wet, hostBpm);

        for (int c = 0; c < numEngineChannels; ++c)
            mixInto (buffer.getWritePointer (c, start), wet.getReadPointer (c), length, dryGain, wetGain);
    }

    heldSegmentLength.store (reverseEffect.recordBuffer.getNumSamples(), std::memory_order_relaxed);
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
    int length = OsmiraReverseEffect<float>::segmentLengthFor (rate, tailTempo.load(), timeFreeValue.load(),
                                                               timeBpmValue.load(), syncValue.load());

    // A tempo that gives no usable length leaves the engine at the length it had.
    if (length <= 0)
        length = heldSegmentLength.load();

    return rate > 0.0f ? 2.0 * (double) length / (double) rate : 0.0;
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
        if (auto* value = parameters.getRawParameterValue (child.getProperty ("id").toString()))
            child.setProperty ("value", (double) value->load(), nullptr);
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void DMOsmiraReverseEffectAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // The header as JUCE writes it; the text ends at its first NUL or at the declared length.
    // expat reads it, so that malformed or hostile text never reaches JUCE's XML reader, which
    // runs past the end of malformed text and can loop for a very long time on it.
    constexpr juce::uint32 magic = 0x21324356;

    if (sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != magic)
        return;

    const auto* bytes = static_cast<const char*> (data);
    const int declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength <= 0)
        return;

    const int available = juce::jmin (declaredLength, sizeInBytes - 8);
    const auto* text = bytes + 8;
    const int textLength = (int) (std::find (text, text + available, '\0') - text);

    auto state = readStateXml ({ text, (size_t) textLength });

    // The root's name matches in any letter case, as juce::XmlElement::hasTagName matches.
    if (! state.has_value() || ! state->getType().toString().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    // Stored values are read here with the bounded number reading: a value that does not
    // start with a number ("nan", "abc") counts as missing, so the parameter takes its
    // default instead of a NaN that would pass the range limits and reach the audio path.
    for (auto child : *state)
    {
        if (! child.hasProperty ("value") || parameters.getParameter (child.getProperty ("id").toString()) == nullptr)
            continue;

        if (const auto value = readLeadingNumber (child.getProperty ("value").toString()))
            child.setProperty ("value", juce::jlimit (-1.0e30, 1.0e30, *value), nullptr);
        else
            child.removeProperty ("value", nullptr);
    }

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
void DMOsmiraReverseEffectAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    const bool onlyValues = parameterID == mixID || parameterID == filterID;
    pendingChanges.fetch_or (onlyValues ? valuesChanged : segmentChanged, std::memory_order_release);
}

void DMOsmiraReverseEffectAudioProcessor::applyPendingParameterChanges() noexcept
{
    // A plain load first: the locked exchange is only needed when something changed.
    if (pendingChanges.load (std::memory_order_relaxed) != 0
        && (pendingChanges.exchange (0, std::memory_order_acquire) & segmentChanged) != 0)
        reverseEffect.restartPending = true;

    // Copied in every block, changed or not: the block in which a change lands then runs the
    // same instructions as every other block, which keep them in cache.
    copyParameterValues();
}

void DMOsmiraReverseEffectAudioProcessor::copyParameterValues() noexcept
{
    reverseEffect.timeFree = timeFreeValue.load();
    reverseEffect.timeBpm = timeBpmValue.load();
    reverseEffect.sync = syncValue.load();
    reverseEffect.filter = filterValue.load();
    reverseEffect.mix = mixValue.load();
}

void DMOsmiraReverseEffectAudioProcessor::updateParameters (bool restartSegments)
{
    copyParameterValues();

    if (restartSegments)
    {
        reverseEffect._resetAllBuffers();
        heldSegmentLength.store (reverseEffect.recordBuffer.getNumSamples(), std::memory_order_relaxed);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DMOsmiraReverseEffectAudioProcessor();
}
