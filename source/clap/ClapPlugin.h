// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../wrapper/HostedProcessor.h"
#include "ClapGui.h"
#include "ClapPlayHead.h"

#include <clap/clap.h>

#include <atomic>
#include <memory>
#include <vector>

namespace osmira::clap
{
/** The plug-in's id, under which hosts store it in their sessions: never change it. */
inline constexpr const char* pluginId = "audio.dalmor.osmira-reverse-effect";

/** The one plug-in the factory describes. */
const clap_plugin_descriptor_t& pluginDescriptor() noexcept;

/** The host's bypass, a parameter of its own beside the table's. */
inline constexpr clap_id bypassId = parameters::numericIdOf ("bypass");

/**
    One instance of the CLAP: the processor between the host's buffers and events. Its values
    are the processor's store of parameter values, which the host's events (in process and
    flush) write; they apply at the start of the block they come with, as in every format.
    Activation makes everything the audio thread needs; nothing is ever thrown into the host.
*/
class ClapPlugin
{
public:
    /** A new instance for the host, or nothing when it cannot be made. The host owns it from
        here until its destroy(). */
    static const clap_plugin_t* create (const clap_host_t* host) noexcept;

    explicit ClapPlugin (const clap_host_t* host);

    /** The instance behind a plug-in pointer the host hands back. */
    static ClapPlugin& of (const clap_plugin_t* plugin) noexcept { return *static_cast<ClapPlugin*> (plugin->plugin_data); }

    const clap_plugin_t plugin;

    // The plug-in's callbacks, by their names in clap_plugin_t and its extensions.
    bool activate (double sampleRate, uint32_t maxFrames) noexcept;
    void deactivate() noexcept { active = false; }
    void reset() noexcept;
    clap_process_status process (const clap_process_t& process) noexcept;

    uint32_t parameterCount() const noexcept;
    bool parameterInfo (uint32_t index, clap_param_info_t& info) const noexcept;
    bool parameterValue (clap_id id, double& value) const noexcept;
    bool valueToText (clap_id id, double value, char* text, uint32_t capacity) noexcept;
    bool textToValue (clap_id id, const char* text, double& value) noexcept;
    void flush (const clap_input_events_t* events, const clap_output_events_t* out) noexcept;

    bool saveState (const clap_ostream_t& stream) noexcept;
    bool loadState (const clap_istream_t& stream) noexcept;

    uint32_t tailFrames() noexcept;
    void setRendering (bool offline) noexcept;

    bool selectLayout (bool stereo) noexcept;
    bool isStereo() const noexcept { return stereo; }

    // The window (main thread).
    bool guiSupported (const char* api, bool floating) const noexcept;
    bool createGui (const char* api, bool floating) noexcept;
    void destroyGui() noexcept;
    ClapGui* getGui() noexcept { return gui.get(); }

private:
    /** The table's row of a parameter id, or parameters::count (the bypass included). */
    static std::size_t rowOf (clap_id id) noexcept;

    /** Takes the events of the core namespace: parameter values and the transport. */
    void takeEvents (const clap_input_events_t* events) noexcept;

    const clap_host_t* const host;
    std::unique_ptr<wrapper::HostedProcessor> hosted;
    ClapPlayHead playHead;
    double sampleRate = 44100.0;
    bool active = false, stereo = true;
    std::atomic<bool> bypassed { false };

    /** Where a mono layout's unused right channel goes. */
    std::vector<float> spareOutput;

    EditQueue edits;
    std::unique_ptr<ClapGui> gui;
};
} // namespace osmira::clap
