// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HostedProcessor.h"

#include <cmath>
#include <limits>

namespace osmira::wrapper
{
// Runs the processor on a two-channel buffer of its own, between the host's inputs and outputs.
// Construction allocates and prepares everything; after that, takeValue passes on changed values,
// and each slice is copied in, processed in place and copied out. The rate and block length are
// remembered so that prepare() without arguments can repeat the last preparation. No slice may be
// longer than blockLength, the size of that buffer.
HostedProcessor::HostedProcessor (juce::AudioProcessor::WrapperType format, double rate, int nominalBlockLength)
    : messageThread (std::make_unique<PluginMessageThread>()),
      sampleRate (rate),
      blockLength (sliceLengthFor (nominalBlockLength)),
      slice (numChannels, blockLength)
{
    // The processor learns its format as it is made.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = format;
    plugin = std::make_unique<DMOsmiraReverseEffectAudioProcessor>();

    // Every buffer the processor uses, at this rate and block length, allocated and touched
    // now; prepare() prepares it again at the same size, which allocates nothing.
    plugin->setRateAndBufferSizeDetails (sampleRate, blockLength);
    plugin->prepareToPlay (sampleRate, blockLength);
    slice.clear();

    takenValues.fill (std::numeric_limits<float>::quiet_NaN());
}

HostedProcessor::~HostedProcessor()
{
    // The processor goes first, while the message thread object still exists.
    plugin.reset();
}

void HostedProcessor::prepare() noexcept
{
    plugin->prepareToPlay (sampleRate, blockLength);
}

void HostedProcessor::prepare (double newSampleRate, int nominalBlockLength)
{
    sampleRate = newSampleRate;
    blockLength = sliceLengthFor (nominalBlockLength);
    slice.setSize (numChannels, blockLength, false, true, false);
    slice.clear();
    plugin->setRateAndBufferSizeDetails (sampleRate, blockLength);
    plugin->prepareToPlay (sampleRate, blockLength);
}

void HostedProcessor::takeValue (std::size_t parameter, float plainValue) noexcept
{
    if (parameter >= takenValues.size() || std::isnan (plainValue) || juce::exactlyEqual (plainValue, takenValues[parameter]))
        return;

    // Keeps the host's value as given, before any clamping, so an out-of-range value that stays
    // the same is not set again.
    takenValues[parameter] = plainValue;
    plugin->setParameterFromHost (parameter, plainValue);
}

void HostedProcessor::processSlice (const float* const* inputs, float* const* outputs, uint32_t start, uint32_t length, bool bypassed) noexcept
{
    // Refers to slice's memory without allocating, at the exact length: a final 100 samples reach
    // the processor as a block of 100.
    juce::AudioBuffer<float> buffer (slice.getArrayOfWritePointers(), numChannels, (int) length);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::copy (buffer.getWritePointer (c), inputs[c] + start, (int) length);

    if (bypassed)
        plugin->processBlockBypassed (buffer, noMidi);
    else
        plugin->processBlock (buffer, noMidi);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::copy (outputs[c] + start, buffer.getReadPointer (c), (int) length);
}
} // namespace osmira::wrapper
