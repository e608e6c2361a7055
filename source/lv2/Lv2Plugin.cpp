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

    for (auto* const* feature = features; *feature != nullptr; ++feature)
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
    for (auto* const* feature = features; *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*> ((*feature)->data);

    return nullptr;
}

Lv2Plugin& self (LV2_Handle handle) { return *static_cast<Lv2Plugin*> (handle); }
} // namespace

Lv2Plugin::Lv2Plugin (double rate, const LV2_URID_Map& map, int nominalBlockLength)
    : messageThread (std::make_unique<PluginMessageThread>()),
      playHead (map, rate),
      sampleRate (rate),
      // Longer blocks run in slices of this length, so an absurd announcement costs nothing.
      blockLength (nominalBlockLength > 0 ? juce::jmin (nominalBlockLength, 16384) : 1024)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    processor = std::make_unique<DMOsmiraReverseEffectAudioProcessor>();
    processor->setPlayHead (&playHead);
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

void Lv2Plugin::activate()
{
    playHead.forget();
    processor->setRateAndBufferSizeDetails (sampleRate, blockLength);
    processor->prepareToPlay (sampleRate, blockLength);
}

void Lv2Plugin::deactivate()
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
        processor->setParameterOnAudioThread ((int) i, *value);
    }
}

void Lv2Plugin::run (uint32_t numSamples) noexcept
{
    if (auto* latencyOut = portData<float> (latency))
        *latencyOut = 0.0f;

    takeControlValues();

    if (const auto* events = portData<const LV2_Atom_Sequence> (control))
        playHead.read (*events);

    if (const auto* rendering = portData<const float> (freeWheeling))
        processor->setNonRealtime (*rendering > 0.5f);

    std::array<float*, numAudioChannels> channels {};

    for (uint32_t c = 0; c < numAudioChannels; ++c)
    {
        const auto* in = portData<const float> (audioIn1 + c);
        auto* out = portData<float> (audioOut1 + c);

        if (in == nullptr || out == nullptr)
            return;

        // The processor works in place; the host may give the same buffer for both.
        if (in != out)
            std::memmove (out, in, numSamples * sizeof (float));

        channels[c] = out;
    }

    juce::AudioBuffer<float> buffer (channels.data(), (int) numAudioChannels, (int) numSamples);
    const auto* enabledValue = portData<const float> (enabled);

    if (enabledValue == nullptr || *enabledValue > 0.5f)
        processor->processBlock (buffer, noMidi);
    else
        processor->processBlockBypassed (buffer, noMidi);
}

const LV2_Descriptor Lv2Plugin::descriptor {
    pluginUri,
    [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    {
        const auto* map = findMap (features);

        if (map == nullptr || ! (rate > 0.0))
            return nullptr;

        // The host owns the instance from here until cleanup.
        return std::make_unique<Lv2Plugin> (rate, *map, announcedBlockLength (features, *map)).release();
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
