// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../PluginProcessor.h"
#include "Lv2MessageLoop.h"
#include "Lv2PlayHead.h"
#include "Lv2Ports.h"

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <array>
#include <memory>

namespace osmira::lv2
{
/**
    One instance of the LV2: the processor between the host's ports. The host keeps the
    parameter values in the control ports; each block takes those that changed into the
    processor before it runs. The window reaches the processor through getProcessor()
    (instance-access).
*/
class Lv2Plugin
{
public:
    Lv2Plugin (double sampleRate, const LV2_URID_Map& map, int nominalBlockLength);
    ~Lv2Plugin();

    void connectPort (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t numSamples) noexcept;
    void deactivate();

    DMOsmiraReverseEffectAudioProcessor& getProcessor() noexcept { return *processor; }

    /** The plug-in's descriptor, for lv2_descriptor(). */
    static const LV2_Descriptor descriptor;

private:
    void takeControlValues() noexcept;

    template <typename T>
    T* portData (uint32_t port) const noexcept { return static_cast<T*> (ports[port]); }

    std::unique_ptr<PluginMessageThread> messageThread;

    std::unique_ptr<DMOsmiraReverseEffectAudioProcessor> processor;
    Lv2PlayHead playHead;
    const double sampleRate;
    const int blockLength;

    std::array<void*, numPorts> ports {};

    /** The control values last taken into the processor; NaN until the first block, so
        that it takes them all. */
    std::array<float, numParameterPorts> takenValues;

    juce::MidiBuffer noMidi;
};
} // namespace osmira::lv2
