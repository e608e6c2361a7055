// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Lv2Plugin.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace osmira::lv2
{
namespace
{
/** The block length the host announces (nominal, else maximum), or 0. */
int announcedBlockLength (const LV2_Feature* const* features, const LV2_URID_Map& map)
{
    const LV2_Options_Option* options = nullptr;

    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*> ((*feature)->data);

    if (options == nullptr)
        return 0;

    const auto intType = map.map (map.handle, LV2_ATOM__Int);
    const auto readOption = [&] (const char* uri) -> int
    {
        const auto key = map.map (map.handle, uri);

        for (auto* option = options; option->key != 0; ++option)
            if (option->key == key && option->type == intType && option->size == sizeof (int32_t))
                return *static_cast<const int32_t*> (option->value);

        return 0;
    };

    const int nominal = readOption (LV2_BUF_SIZE__nominalBlockLength);
    return nominal > 0 ? nominal : juce::jmax (0, readOption (LV2_BUF_SIZE__maxBlockLength));
}

const LV2_URID_Map* findMap (const LV2_Feature* const* features)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*> ((*feature)->data);

    return nullptr;
}

Lv2Plugin& self (LV2_Handle handle) { return *static_cast<Lv2Plugin*> (handle); }
} // namespace

std::unique_ptr<Lv2Plugin> Lv2Plugin::create (double rate, const LV2_URID_Map* map, int nominalBlockLength) noexcept
{
    if (! (std::isfinite (rate) && rate > 0.0 && rate <= maxSampleRate))
        return nullptr;

    try
    {
        return std::make_unique<Lv2Plugin> (rate, map, nominalBlockLength);
    }
    catch (...)
    {
        // Nothing is thrown into the host (std::bad_alloc above all): it gets no instance.
        return nullptr;
    }
}

Lv2Plugin::Lv2Plugin (double rate, const LV2_URID_Map* map, int nominalBlockLength)
    : messageThread (std::make_unique<PluginMessageThread>()),
      sampleRate (rate),
      // Longer blocks run in slices of this length, so an absurd announcement costs nothing.
      blockLength (nominalBlockLength > 0 ? juce::jmin (nominalBlockLength, 16384) : 1024),
      slice ((int) numAudioChannels, blockLength)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    processor = std::make_unique<DMOsmiraReverseEffectAudioProcessor>();

    if (map != nullptr)
    {
        playHead.emplace (*map, rate);
        processor->setPlayHead (&*playHead);
    }

    // Every buffer the processor uses, at this rate and block length, allocated and touched
    // now; activate() prepares it again at the same size, which allocates nothing.
    processor->setRateAndBufferSizeDetails (sampleRate, blockLength);
    processor->prepareToPlay (sampleRate, blockLength);
    slice.clear();

    takenValues.fill (std::numeric_limits<float>::quiet_NaN());
}

Lv2Plugin::~Lv2Plugin()
{
    processor.reset();
}

void Lv2Plugin::connectPort (uint32_t port, void* data) noexcept
{
    if (port < numPorts)
        ports[port] = data;
}

void Lv2Plugin::activate() noexcept
{
    if (playHead.has_value())
        playHead->forget();

    processor->prepareToPlay (sampleRate, blockLength);
}

void Lv2Plugin::deactivate() noexcept
{
    processor->releaseResources();
}

void Lv2Plugin::takeControlValues() noexcept
{
    for (uint32_t i = 0; i < numParameterPorts; ++i)
    {
        const auto* value = portData<const float> (firstParameterPort + i);

        // A value that is not a number leaves the parameter as it is, as a stored state does;
        // one out of range, infinities included, is clamped by the parameter's range.
        if (value == nullptr || std::isnan (*value) || juce::exactlyEqual (*value, takenValues[i]))
            continue;

        takenValues[i] = *value;
        processor->setParameterFromHost (i, *value);
    }
}

void Lv2Plugin::run (uint32_t numSamples) noexcept
{
    if (auto* latencyOut = portData<float> (latency))
        *latencyOut = 0.0f;

    for (uint32_t c = 0; c < numAudioChannels; ++c)
        if (portData<const float> (audioIn1 + c) == nullptr || portData<float> (audioOut1 + c) == nullptr)
            return;

    takeControlValues();

    if (const auto* events = portData<const LV2_Atom_Sequence> (control); events != nullptr && playHead.has_value())
        playHead->read (*events);

    if (const auto* rendering = portData<const float> (freeWheeling))
        processor->setNonRealtime (*rendering > 0.5f);

    // lv2:enabled: greater than zero is enabled, zero or less bypassed.
    const auto* enabledValue = portData<const float> (enabled);
    const bool bypassed = enabledValue != nullptr && ! (*enabledValue > 0.0f);

    for (uint32_t start = 0; start < numSamples; start += (uint32_t) blockLength)
        processSlice (start, juce::jmin ((uint32_t) blockLength, numSamples - start), bypassed);
}

void Lv2Plugin::processSlice (uint32_t start, uint32_t length, bool bypassed) noexcept
{
    juce::AudioBuffer<float> buffer (slice.getArrayOfWritePointers(), (int) numAudioChannels, (int) length);

    for (uint32_t c = 0; c < numAudioChannels; ++c)
        juce::FloatVectorOperations::copy (buffer.getWritePointer ((int) c), portData<const float> (audioIn1 + c) + start, (int) length);

    if (bypassed)
        processor->processBlockBypassed (buffer, noMidi);
    else
        processor->processBlock (buffer, noMidi);

    if (playHead.has_value())
        playHead->advance (length);

    for (uint32_t c = 0; c < numAudioChannels; ++c)
        juce::FloatVectorOperations::copy (portData<float> (audioOut1 + c) + start, buffer.getReadPointer ((int) c), (int) length);
}

const LV2_Descriptor Lv2Plugin::descriptor {
    pluginUri,
    [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    {
        const auto* map = findMap (features);

        // The host owns the instance from here until cleanup.
        return create (rate, map, map != nullptr ? announcedBlockLength (features, *map) : 0).release();
    },
    [] (LV2_Handle handle, uint32_t port, void* data) { self (handle).connectPort (port, data); },
    [] (LV2_Handle handle) { self (handle).activate(); },
    [] (LV2_Handle handle, uint32_t numSamples) { self (handle).run (numSamples); },
    [] (LV2_Handle handle) { self (handle).deactivate(); },
    [] (LV2_Handle handle) { delete &self (handle); },
    [] (const char*) -> const void* { return nullptr; }
};
} // namespace osmira::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &osmira::lv2::Lv2Plugin::descriptor : nullptr;
}
