// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A CLAP host of the tests' own, written from the SDK's headers: it opens the built .clap with
// dlopen, as a DAW does, and drives one instance through the plug-in's C interface.
#include <clap/clap.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace osmira::test
{
/** The .clap under test: the one built here, or another copy named by OSMIRA_CLAP_UNDER_TEST. */
inline std::string clapUnderTest()
{
    const char* const named = std::getenv ("OSMIRA_CLAP_UNDER_TEST");
    return named != nullptr && *named != '\0' ? named : OSMIRA_CLAP_FILE;
}

/** The module, open for as long as this lives. */
class ClapModule
{
public:
    ClapModule() : handle (dlopen (clapUnderTest().c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle != nullptr)
            entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));

        if (entry != nullptr && entry->init (clapUnderTest().c_str()))
            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    ~ClapModule()
    {
        if (entry != nullptr)
            entry->deinit();

        if (handle != nullptr)
            dlclose (handle);
    }

    ClapModule (const ClapModule&) = delete;
    ClapModule& operator= (const ClapModule&) = delete;

    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

/** Events handed to the plug-in: values of parameters, a transport, or an event of another
    namespace (which the plug-in must ignore). */
struct EventList
{
    std::vector<std::vector<unsigned char>> events;

    void addValue (clap_id id, double value, uint16_t space = CLAP_CORE_EVENT_SPACE_ID)
    {
        clap_event_param_value_t e {};
        e.header = { sizeof e, 0, space, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = id;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        add (&e, sizeof e);
    }

    void add (const void* event, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (event);
        events.emplace_back (bytes, bytes + size);
    }

    clap_input_events_t list { this,
                               [] (const clap_input_events_t* l) { return (uint32_t) static_cast<EventList*> (l->ctx)->events.size(); },
                               [] (const clap_input_events_t* l, uint32_t i)
                               {
                                   return reinterpret_cast<const clap_event_header_t*> (static_cast<EventList*> (l->ctx)->events[i].data());
                               } };
};

/** A transport at a frame of the timeline, at a tempo, rolling or not. */
inline clap_event_transport_t transportAt (int64_t frame, double sampleRate, double bpm = 120.0, bool playing = true)
{
    clap_event_transport_t t {};
    t.header = { sizeof t, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | (playing ? CLAP_TRANSPORT_IS_PLAYING : 0u);
    t.tempo = bpm;
    t.song_pos_seconds = (clap_sectime) std::llround ((double) frame / sampleRate * (double) CLAP_SECTIME_FACTOR);
    return t;
}

/** One instance, made by the module's factory for this host. */
class ClapInstance
{
public:
    /** With a main loop's timer and descriptors, where the host offers them (the window's tests). */
    explicit ClapInstance (const ClapModule& module, const char* id = "audio.dalmor.osmira-reverse-effect", void* mainLoop = nullptr,
                           const clap_host_timer_support_t* timerSupport = nullptr,
                           const clap_host_posix_fd_support_t* fdSupport = nullptr)
        : loop (mainLoop), timers (timerSupport), fds (fdSupport)
    {
        if (module.factory != nullptr)
            plugin = module.factory->create_plugin (module.factory, &host, id);

        if (plugin != nullptr && ! plugin->init (plugin))
        {
            plugin->destroy (plugin);
            plugin = nullptr;
        }

        if (plugin != nullptr)
            params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    }

    ~ClapInstance()
    {
        if (plugin == nullptr)
            return;

        if (active)
            plugin->deactivate (plugin);

        plugin->destroy (plugin);
    }

    ClapInstance (const ClapInstance&) = delete;
    ClapInstance& operator= (const ClapInstance&) = delete;

    bool activate (double rate, uint32_t maxFrames)
    {
        sampleRate = rate;
        active = plugin->activate (plugin, rate, 1, maxFrames);
        return active && plugin->start_processing (plugin);
    }

    template <typename Extension>
    const Extension* extension (const char* id) const { return static_cast<const Extension*> (plugin->get_extension (plugin, id)); }

    /** Runs one block of stereo (or mono) audio in place, with the events and transport. */
    clap_process_status process (std::vector<std::vector<float>>& audio, const EventList& events,
                                 const clap_event_transport_t* transport)
    {
        // No allocation here: the real-time tests count them around this call.
        float* channels[2] {};
        const auto numChannels = (uint32_t) std::min<size_t> (audio.size(), 2);

        for (uint32_t c = 0; c < numChannels; ++c)
            channels[c] = audio[c].data();

        clap_audio_buffer_t in { channels, nullptr, numChannels, 0, 0 };
        clap_audio_buffer_t out = in;
        clap_output_events_t outEvents { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };

        clap_process_t p {};
        p.steady_time = -1;
        p.frames_count = audio.empty() ? 0 : (uint32_t) audio[0].size();
        p.transport = transport;
        p.audio_inputs = &in;
        p.audio_outputs = &out;
        p.audio_inputs_count = 1;
        p.audio_outputs_count = 1;
        p.in_events = &events.list;
        p.out_events = &outEvents;
        return plugin->process (plugin, &p);
    }

    std::optional<double> value (clap_id id) const
    {
        double v = 0.0;
        return params->get_value (plugin, id, &v) ? std::optional<double> (v) : std::nullopt;
    }

    /** How often the plug-in asked this host to rescan its values, and to flush. */
    int rescans = 0, flushRequests = 0;

    void* const loop;

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    double sampleRate = 48000.0;
    bool active = false;

private:
    const clap_host_timer_support_t* const timers;
    const clap_host_posix_fd_support_t* const fds;

    clap_host_params_t hostParams {
        [] (const clap_host_t* h, clap_param_rescan_flags flags)
        {
            if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
                ++static_cast<ClapInstance*> (h->host_data)->rescans;
        },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h) { ++static_cast<ClapInstance*> (h->host_data)->flushRequests; }
    };

    clap_host_t host { CLAP_VERSION_INIT, this, "Osmira's test host", "Dalmor", "https://dalmor.audio", "1",
                       [] (const clap_host_t* h, const char* id) -> const void*
                       {
                           auto* self = static_cast<ClapInstance*> (h->host_data);

                           if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
                               return &self->hostParams;

                           if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
                               return self->timers;

                           return std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0 ? self->fds : nullptr;
                       },
                       [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, [] (const clap_host_t*) {} };
};
} // namespace osmira::test
