// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../PluginProcessor.h"
#include "MessageLoop.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace osmira::wrapper
{
/**
    The processor between a host's own buffers and values, for a format whose glue is our own:
    everything it needs is allocated when it is made, so that a host learns of a failure there
    and nothing later can fail. The host's blocks run in slices of one length, however long
    they are; inputs and outputs may be the same buffers, in any combination; the values the
    host holds reach the processor only when they change.
*/
class HostedProcessor
{
public:
    /** Prepared for the rate, in slices of the block length the host announces (0: none),
        as the given format's plug-in. */
    HostedProcessor (juce::AudioProcessor::WrapperType format, double sampleRate, int nominalBlockLength);
    ~HostedProcessor();

    DMOsmiraReverseEffectAudioProcessor& processor() noexcept { return *plugin; }

    /** Prepares the processor again, for a new activation: allocates nothing. */
    void prepare() noexcept;

    /** Prepares it for another rate or block length (allocates: not on the audio thread). */
    void prepare (double sampleRate, int nominalBlockLength);

    /** The length of the slices the host's blocks run in. */
    int sliceLength() const noexcept { return blockLength; }

    /** A value the host holds for a parameter (by its row), taken into the processor when it
        differs from the one taken last. A value that is not a number leaves the parameter as
        it is, as a stored state does; one out of range, infinities included, is clamped. */
    void takeValue (std::size_t parameter, float plainValue) noexcept;

    /** Runs the host's block through the processor, slice by slice; after each slice,
        afterSlice (length) lets the glue move its transport on. */
    template <typename AfterSlice>
    void process (const float* const* inputs, float* const* outputs, uint32_t numSamples, bool bypassed, AfterSlice&& afterSlice) noexcept
    {
        for (uint32_t start = 0; start < numSamples; start += (uint32_t) blockLength)
        {
            const auto length = juce::jmin ((uint32_t) blockLength, numSamples - start);
            processSlice (inputs, outputs, start, length, bypassed);
            afterSlice (length);
        }
    }

    static constexpr int numChannels = 2;

private:
    void processSlice (const float* const* inputs, float* const* outputs, uint32_t start, uint32_t length, bool bypassed) noexcept;

    std::unique_ptr<PluginMessageThread> messageThread;
    std::unique_ptr<DMOsmiraReverseEffectAudioProcessor> plugin;
    double sampleRate;
    int blockLength;

    /** Longer blocks run in slices of this length, so an absurd announcement costs nothing. */
    static int sliceLengthFor (int nominalBlockLength) noexcept
    {
        return nominalBlockLength > 0 ? juce::jmin (nominalBlockLength, 16384) : 1024;
    }

    /** Each slice's input, copied before any output is written. */
    juce::AudioBuffer<float> slice;

    /** The values last taken into the processor; NaN until the first block, so that it takes them all. */
    std::array<float, parameters::count> takenValues;

    juce::MidiBuffer noMidi;
};

/** A new object, or nothing when making it throws (std::bad_alloc above all): nothing is ever
    thrown into a host. */
template <typename T, typename... Args>
std::unique_ptr<T> makeWithoutThrowing (Args&&... args) noexcept
{
    try
    {
        return std::make_unique<T> (std::forward<Args> (args)...);
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace osmira::wrapper
