// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Lv2Plugin.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2_util.h>
#include <lv2/options/options.h>

#include <cmath>

namespace osmira::lv2
{
namespace
{
/** The block length the host announces (nominal, else maximum), or 0. */
int announcedBlockLength (const LV2_Feature* const* features, const LV2_URID_Map& map)
{
    // Null when the host doesn't pass the options feature.
    const auto* options = static_cast<const LV2_Options_Option*> (lv2_features_data (features, LV2_OPTIONS__options));

    if (options == nullptr)
        return 0;

    const auto intType = map.map (map.handle, LV2_ATOM__Int);
    const auto readOption = [&] (const char* uri) -> int
    {
        const auto key = map.map (map.handle, uri);

        // The host's array ends with an option whose key is 0. An entry of another type or size is
        // passed over, since its value couldn't be read as an int32_t.
        for (auto* option = options; option->key != 0; ++option)
            if (option->key == key && option->type == intType && option->size == sizeof (int32_t))
                return *static_cast<const int32_t*> (option->value);

        return 0;
    };

    // A nominal length of 512 is taken even if the maximum is 4096. A missing, zero or negative
    // nominal falls back to the maximum, and a negative maximum becomes 0.
    const int nominal = readOption (LV2_BUF_SIZE__nominalBlockLength);
    return nominal > 0 ? nominal : juce::jmax (0, readOption (LV2_BUF_SIZE__maxBlockLength));
}

Lv2Plugin& self (LV2_Handle handle) { return *static_cast<Lv2Plugin*> (handle); }
} // namespace

std::unique_ptr<Lv2Plugin> Lv2Plugin::create (double rate, const LV2_URID_Map* map, int nominalBlockLength) noexcept
{
    // Checked before anything is built, because the play head divides by the rate.
    if (! (std::isfinite (rate) && rate > 0.0 && rate <= maxSampleRate))
        return nullptr;

    // No exception may cross LV2's C interface, so a failure comes back as null, which the
    // descriptor hands to the host.
    return wrapper::makeWithoutThrowing<Lv2Plugin> (rate, map, nominalBlockLength);
}

Lv2Plugin::Lv2Plugin (double rate, const LV2_URID_Map* map, int nominalBlockLength)
    : hosted (juce::AudioProcessor::wrapperType_LV2, rate, nominalBlockLength)
{
    if (map != nullptr)
    {
        // The processor keeps a pointer to the play head inside this object, so an instance must
        // stay where it was made.
        playHead.emplace (*map, rate);
        hosted.processor().setPlayHead (&*playHead);
    }
}

Lv2Plugin::~Lv2Plugin() = default;

void Lv2Plugin::connectPort (uint32_t port, void* data) noexcept
{
    // Only the pointer is kept; run() reads through it, so the host may reconnect ports between
    // blocks. Indices out of range are ignored.
    if (port < numPorts)
        ports[port] = data;
}

void Lv2Plugin::activate() noexcept
{
    // A position from an earlier activation says nothing about where the transport is now.
    if (playHead.has_value())
        playHead->forget();

    hosted.prepare();
}

void Lv2Plugin::deactivate() noexcept
{
    hosted.processor().releaseResources();
}

void Lv2Plugin::run (uint32_t numSamples) noexcept
{
    // Written before the early return below, so the host gets a value even from a block that isn't
    // processed.
    if (auto* latencyOut = portData<float> (latency))
        *latencyOut = 0.0f;

    const float* inputs[numAudioChannels];
    float* outputs[numAudioChannels];

    for (uint32_t c = 0; c < numAudioChannels; ++c)
    {
        inputs[c] = portData<const float> (audioIn1 + c);
        outputs[c] = portData<float> (audioOut1 + c);

        // Without all four audio ports the block ends here: no values or events are taken and the
        // transport isn't counted on.
        if (inputs[c] == nullptr || outputs[c] == nullptr)
            return;
    }

    // Port firstParameterPort + i belongs to row i of the parameter table. An unconnected port
    // leaves its parameter as it was.
    for (uint32_t i = 0; i < numParameterPorts; ++i)
        if (const auto* value = portData<const float> (firstParameterPort + i))
            hosted.takeValue (i, *value);

    // Read before processing, so that the block already runs with the position it came with.
    if (const auto* events = portData<const LV2_Atom_Sequence> (control); events != nullptr && playHead.has_value())
        playHead->read (*events);

    if (const auto* rendering = portData<const float> (freeWheeling))
        hosted.processor().setNonRealtime (*rendering > 0.5f);

    // lv2:enabled: greater than zero is enabled, zero or less bypassed.
    const auto* enabledValue = portData<const float> (enabled);
    // An unconnected port means enabled. The negated comparison makes NaN count as bypassed.
    const bool bypassed = enabledValue != nullptr && ! (*enabledValue > 0.0f);

    // The transport moves on only by frames reported as played, so the next block starts at the
    // right place even without a new position.
    hosted.process (inputs, outputs, numSamples, bypassed, [this] (uint32_t played)
    {
        if (playHead.has_value())
            playHead->advance (played);
    });
}

// The entries follow the member order of LV2_Descriptor: instantiate, connect_port, activate, run,
// deactivate, cleanup and extension_data. The lambdas capture nothing, so they convert to plain C
// function pointers.
const LV2_Descriptor Lv2Plugin::descriptor {
    pluginUri,
    [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    {
        // Without a map the option keys can't be looked up, so the block length is passed on as 0.
        const auto* map = static_cast<const LV2_URID_Map*> (lv2_features_data (features, LV2_URID__map));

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
    // Hosts count the index up until they get null, so index 1 ends the list.
    return index == 0 ? &osmira::lv2::Lv2Plugin::descriptor : nullptr;
}
