// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../wrapper/HostedProcessor.h"
#include "Lv2PlayHead.h"
#include "Lv2Ports.h"

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <array>
#include <memory>
#include <optional>

namespace osmira::lv2
{
/**
    One instance of the LV2: the processor between the host's ports. The host keeps the
    parameter values in the control ports; each block takes those that changed into the
    processor before it runs. Everything an instance needs is allocated when it is made, so
    that a host learns of a failure there (instantiate returns NULL) and nothing later can
    fail.
*/
class Lv2Plugin
{
public:
    /** A new instance, or nothing when the rate is unusable or memory runs out. map may be
        null: the host's transport is then never known, and the processor plays as it does
        before any position arrives. */
    static std::unique_ptr<Lv2Plugin> create (double sampleRate, const LV2_URID_Map* map, int nominalBlockLength) noexcept;

    Lv2Plugin (double sampleRate, const LV2_URID_Map* map, int nominalBlockLength);
    ~Lv2Plugin();

    void connectPort (uint32_t port, void* data) noexcept;
    void activate() noexcept;
    void run (uint32_t numSamples) noexcept;
    void deactivate() noexcept;

    /** The instance's processor, for the tests that look inside an instance. The window
        never reaches it: it speaks through the host's ports alone. */
    DMOsmiraReverseEffectAudioProcessor& getProcessor() noexcept { return hosted.processor(); }

    /** The plug-in's descriptor, for lv2_descriptor(). */
    static const LV2_Descriptor descriptor;

    /** The highest sample rate an instance is made for. */
    static constexpr double maxSampleRate = 768000.0;

private:
    template <typename T>
    T* portData (uint32_t port) const noexcept { return static_cast<T*> (ports[port]); }

    wrapper::HostedProcessor hosted;
    std::optional<Lv2PlayHead> playHead;
    std::array<void*, numPorts> ports {};
};
} // namespace osmira::lv2
