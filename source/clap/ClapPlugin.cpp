// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ClapPlugin.h"

#include "../StateXml.h"

#include <array>
#include <cmath>
#include <cstring>

namespace osmira::clap
{
namespace
{
namespace rows = osmira::parameters;

/** Where a state larger than any this plug-in writes stops being read. */
constexpr int64_t maxStateBytes = 1 << 20;

/** Copies text into a host's buffer of the given capacity, cut at a character's boundary. */
void copyText (const juce::String& text, char* buffer, uint32_t capacity)
{
    // Even an empty text needs a byte for its closing NUL, which copyToUTF8 counts within the
    // capacity.
    if (capacity == 0)
        return;

    text.copyToUTF8 (buffer, capacity);
}

const clap_plugin_audio_ports_t audioPorts {
    [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [] (const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_audio_port_info_t* info) -> bool
    {
        // There is one port in each direction, so index 0 is the only one that exists.
        if (index != 0 || info == nullptr)
            return false;

        // Read at each call, so the answer follows the layout that selectLayout last set.
        const bool stereo = ClapPlugin::of (plugin).isStereo();
        *info = {};
        // The two ids must differ and match the in_place_pair below: input 0 names port 1 and
        // output 1 names port 0, which lets the host pass one buffer for both.
        info->id = isInput ? 0 : 1;
        copyText (isInput ? "Input" : "Output", info->name, sizeof (info->name));
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = stereo ? 2 : 1;
        info->port_type = stereo ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
        info->in_place_pair = isInput ? 1 : 0;
        return true;
    }
};

/** The layouts a host may choose: stereo and mono, in and out alike, as the VST3 accepts. */
constexpr clap_id stereoLayout = 0, monoLayout = 1;

const clap_plugin_audio_ports_config_t audioPortsConfig {
    [] (const clap_plugin_t*) -> uint32_t { return 2; },
    [] (const clap_plugin_t*, uint32_t index, clap_audio_ports_config_t* config) -> bool
    {
        if (index > 1 || config == nullptr)
            return false;

        // The index is a place in the list and the id is what select receives; both tell stereo
        // from mono, and the port counts stay the same.
        const bool stereo = index == 0;
        *config = {};
        config->id = stereo ? stereoLayout : monoLayout;
        copyText (stereo ? "Stereo" : "Mono", config->name, sizeof (config->name));
        config->input_port_count = 1;
        config->output_port_count = 1;
        config->has_main_input = true;
        config->main_input_channel_count = stereo ? 2 : 1;
        config->main_input_port_type = stereo ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
        config->has_main_output = true;
        config->main_output_channel_count = stereo ? 2 : 1;
        config->main_output_port_type = stereo ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
        return true;
    },
    [] (const clap_plugin_t* plugin, clap_id id) -> bool
    {
        // The id is tested first, so an unknown one fails without touching the layout.
        return (id == stereoLayout || id == monoLayout) && ClapPlugin::of (plugin).selectLayout (id == stereoLayout);
    }
};

// Null pointers are stopped in these adapters, because the methods behind them take references or
// read the text without testing it. Whether an id or index exists is left to the methods.
const clap_plugin_params_t params {
    [] (const clap_plugin_t* plugin) { return ClapPlugin::of (plugin).parameterCount(); },
    [] (const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info)
    { return info != nullptr && ClapPlugin::of (plugin).parameterInfo (index, *info); },
    [] (const clap_plugin_t* plugin, clap_id id, double* value)
    { return value != nullptr && ClapPlugin::of (plugin).parameterValue (id, *value); },
    [] (const clap_plugin_t* plugin, clap_id id, double value, char* text, uint32_t capacity)
    { return text != nullptr && ClapPlugin::of (plugin).valueToText (id, value, text, capacity); },
    [] (const clap_plugin_t* plugin, clap_id id, const char* text, double* value)
    { return text != nullptr && value != nullptr && ClapPlugin::of (plugin).textToValue (id, text, *value); },
    [] (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out)
    { ClapPlugin::of (plugin).flush (in, out); }
};

const clap_plugin_state_t state {
    [] (const clap_plugin_t* plugin, const clap_ostream_t* stream) { return stream != nullptr && ClapPlugin::of (plugin).saveState (*stream); },
    [] (const clap_plugin_t* plugin, const clap_istream_t* stream) { return stream != nullptr && ClapPlugin::of (plugin).loadState (*stream); }
};

const clap_plugin_latency_t latency { [] (const clap_plugin_t*) -> uint32_t { return 0; } };

const clap_plugin_tail_t tail { [] (const clap_plugin_t* plugin) { return ClapPlugin::of (plugin).tailFrames(); } };

// The first answer says there is no hard real-time requirement, so a host may render faster or
// slower than real time.
const clap_plugin_render_t render {
    [] (const clap_plugin_t*) { return false; },
    [] (const clap_plugin_t* plugin, clap_plugin_render_mode mode)
    {
        // Any mode other than offline counts as real time.
        ClapPlugin::of (plugin).setRendering (mode == CLAP_RENDER_OFFLINE);
        return true;
    }
};

// Null before createGui has succeeded and after destroyGui, so each callback that uses it tests it
// first.
ClapGui* guiOf (const clap_plugin_t* plugin) { return ClapPlugin::of (plugin).getGui(); }

// The window is embedded and of fixed size, so the callbacks for resizing, size hints, size
// adjustment and a transient parent answer false, and the suggested title is ignored.
const clap_plugin_gui_t gui {
    [] (const clap_plugin_t* p, const char* api, bool floating) { return ClapPlugin::of (p).guiSupported (api, floating); },
    [] (const clap_plugin_t*, const char** api, bool* floating)
    {
        *api = CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool floating) { return ClapPlugin::of (p).createGui (api, floating); },
    [] (const clap_plugin_t* p) { ClapPlugin::of (p).destroyGui(); },
    [] (const clap_plugin_t* p, double scale) { return guiOf (p) != nullptr && guiOf (p)->setScale (scale); },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
    {
        if (guiOf (p) == nullptr || width == nullptr || height == nullptr)
            return false;

        guiOf (p)->size (*width, *height);
        return true;
    },
    [] (const clap_plugin_t*) { return false; },
    [] (const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
    [] (const clap_plugin_t*, uint32_t*, uint32_t*) { return false; },
    [] (const clap_plugin_t* p, uint32_t width, uint32_t height)
    {
        // A fixed size: only the one it has.
        uint32_t w = 0, h = 0;

        if (guiOf (p) == nullptr)
            return false;

        // At scale 1 this accepts 800 x 400 alone; after a scale of 2, 1600 x 800 alone.
        guiOf (p)->size (w, h);
        return width == w && height == h;
    },
    [] (const clap_plugin_t* p, const clap_window_t* window) { return guiOf (p) != nullptr && window != nullptr && guiOf (p)->setParent (*window); },
    [] (const clap_plugin_t*, const clap_window_t*) { return false; },
    [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* p) { return guiOf (p) != nullptr && guiOf (p)->show (true); },
    [] (const clap_plugin_t* p) { return guiOf (p) != nullptr && guiOf (p)->show (false); }
};

// The timer's id is not looked at, since the window registers just one.
const clap_plugin_timer_support_t timerSupport {
    [] (const clap_plugin_t* p, clap_id) { if (auto* g = guiOf (p)) g->onTimer(); }
};

// Which descriptor is ready makes no difference: each one just turns JUCE's loop, which finds the
// work itself.
const clap_plugin_posix_fd_support_t fdSupport {
    [] (const clap_plugin_t* p, int, clap_posix_fd_flags_t) { if (auto* g = guiOf (p)) g->onFd(); }
};

const void* extension (const char* id)
{
    // The tables have static storage and hold nothing of an instance, so the host may keep these
    // pointers and all instances share them. Each callback finds its object from the plug-in
    // pointer it is given.
    const std::pair<const char*, const void*> extensions[] {
        { CLAP_EXT_GUI, &gui },                { CLAP_EXT_TIMER_SUPPORT, &timerSupport },
        { CLAP_EXT_POSIX_FD_SUPPORT, &fdSupport },
        { CLAP_EXT_AUDIO_PORTS, &audioPorts }, { CLAP_EXT_AUDIO_PORTS_CONFIG, &audioPortsConfig },
        { CLAP_EXT_PARAMS, &params },          { CLAP_EXT_STATE, &state },
        { CLAP_EXT_LATENCY, &latency },        { CLAP_EXT_TAIL, &tail },
        { CLAP_EXT_RENDER, &render },
    };

    for (const auto& [name, implementation] : extensions)
        if (id != nullptr && std::strcmp (id, name) == 0)
            return implementation;

    return nullptr;
}
} // namespace

const clap_plugin_descriptor_t& pluginDescriptor() noexcept
{
    // The closing nullptr is the list's only end mark; new features go before it. Both objects are
    // static because the host keeps pointers into them.
    static const char* const features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DELAY,
                                          CLAP_PLUGIN_FEATURE_STEREO, CLAP_PLUGIN_FEATURE_MONO, nullptr };
    static const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION_INIT,
        pluginId,
        "Osmira Reverse Effect",
        "Dalmor",
        "https://dalmor.audio",
        "https://dalmor.audio/plugins/osmira-reverse-effect",
        "https://dalmor.audio",
        OSMIRA_VERSION,
        "Plays the input back in reversed segments of a set length, free or at the host's tempo, "
        "with a tone filter on the reversed signal and a dry/wet mix.",
        features
    };

    return descriptor;
}

const clap_plugin_t* ClapPlugin::create (const clap_host_t* host) noexcept
{
    // Refused before anything is built. The other methods rely on this test and use host without
    // asking whether it is null.
    if (host == nullptr || ! clap_version_is_compatible (host->clap_version))
        return nullptr;

    // Ownership passes to the host here: release() gives up the pointer, and the destroy callback
    // set in the constructor deletes the object. Until then its address must not change, since the
    // host holds the address of its plugin member.
    if (auto made = wrapper::makeWithoutThrowing<ClapPlugin> (host))
        return &made.release()->plugin;

    return nullptr;
}

// The callbacks are given by position, so their order must stay that of clap_plugin_t: init,
// destroy, activate, deactivate, start and stop processing, reset, process, get_extension,
// on_main_thread. The second field, this, leads from the C struct back to the object. Init has
// nothing left to do, as the constructor makes everything that exists before activation.
ClapPlugin::ClapPlugin (const clap_host_t* hostIn)
    : plugin {
          &pluginDescriptor(),
          this,
          [] (const clap_plugin_t*) { return true; },
          [] (const clap_plugin_t* p) { delete &of (p); },
          [] (const clap_plugin_t* p, double rate, uint32_t, uint32_t maxFrames) { return of (p).activate (rate, maxFrames); },
          [] (const clap_plugin_t* p) { of (p).deactivate(); },
          [] (const clap_plugin_t*) { return true; },
          [] (const clap_plugin_t*) {},
          [] (const clap_plugin_t* p) { of (p).reset(); },
          [] (const clap_plugin_t* p, const clap_process_t* process)
          { return process != nullptr ? of (p).process (*process) : CLAP_PROCESS_ERROR; },
          [] (const clap_plugin_t*, const char* id) { return extension (id); },
          [] (const clap_plugin_t*) {}
      },
      host (hostIn),
      // Made at once, so that the host can read and set values before it activates.
      hosted (std::make_unique<wrapper::HostedProcessor> (juce::AudioProcessor::wrapperType_Undefined, 44100.0, 0))
{
    // The processor keeps this pointer, so later calls to playHead.set and advance reach it
    // without setting it again.
    hosted->processor().setPlayHead (&playHead);
}

bool ClapPlugin::activate (double rate, uint32_t maxFrames) noexcept
{
    // Refuses NaN, infinity, zero and negative rates before any of them reaches the processor or
    // the tail's arithmetic.
    if (! (std::isfinite (rate) && rate > 0.0 && rate <= 768000.0))
        return false;

    // Allocating and preparing may throw, and an exception leaving a noexcept function ends the
    // whole host process. Here it becomes a failed activation.
    try
    {
        sampleRate = rate;
        // In mono the second output channel is written here, for a whole block at a time, so it
        // takes the host's full maximum rather than the smaller limit on the next line. At least
        // one element keeps data() a real address.
        spareOutput.assign ((size_t) juce::jmax (maxFrames, 1u), 0.0f);
        // The limit is applied before the cast, so a huge unsigned maximum cannot turn into a
        // negative int.
        hosted->prepare (rate, (int) juce::jmin (maxFrames, 16384u));
        // Set after everything that can throw, so that process() accepts no block until the
        // preparation has succeeded.
        active = true;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void ClapPlugin::reset() noexcept
{
    // On the audio thread: nothing is prepared again, the effect only starts from the top.
    if (active)
        hosted->processor().playFromTheStart();
}

bool ClapPlugin::selectLayout (bool newStereo) noexcept
{
    // The host chooses a layout only while the plug-in is inactive.
    if (active)
        return false;

    // Only a flag: the port description and process() read it, and nothing has to be prepared
    // again.
    stereo = newStereo;
    return true;
}

// Gives the row in the parameter table, or rows::count when no row has the id. Bypass has no row
// of its own, so callers compare with bypassId first and must test the result before using it as
// an index.
std::size_t ClapPlugin::rowOf (clap_id id) noexcept
{
    // The ids, derived once at compile time: events look them up on the audio thread.
    static constexpr auto ids = []
    {
        // rows::count is also the list's length, so the place of an id here is its row in the
        // table.
        std::array<clap_id, rows::count> list {};

        for (std::size_t i = 0; i < rows::count; ++i)
            list[i] = rows::numericIdOf (rows::table[i]);

        return list;
    }();

    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id)
            return i;

    return rows::count;
}

uint32_t ClapPlugin::parameterCount() const noexcept
{
    // The one extra is bypass, which comes after the table's rows.
    return (uint32_t) rows::count + 1;
}

bool ClapPlugin::parameterInfo (uint32_t index, clap_param_info_t& info) const noexcept
{
    // Not >=, because the index equal to rows::count is bypass, handled just below.
    if (index > rows::count)
        return false;

    info = {};

    if (index == rows::count)
    {
        info.id = bypassId;
        info.flags = CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE;
        copyText ("Bypass", info.name, sizeof (info.name));
        info.min_value = 0.0;
        info.max_value = 1.0;
        info.default_value = 0.0;
        return true;
    }

    const auto& row = rows::table[index];
    info.id = rows::numericIdOf (row);
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;

    // An enumeration passes this test and the next, so it is both stepped and an enum; any other
    // kind that is not continuous is stepped only.
    if (row.kind != rows::Kind::continuous)
        info.flags |= CLAP_PARAM_IS_STEPPED;

    if (row.kind == rows::Kind::enumeration)
        info.flags |= CLAP_PARAM_IS_ENUM;

    copyText (row.name, info.name, sizeof (info.name));
    // The range is in plain units rather than JUCE's 0 to 1. Events, parameterValue and the store
    // use the same units, so no value is converted on its way.
    info.min_value = row.start;
    info.max_value = row.end;
    info.default_value = row.defaultValue;
    return true;
}

bool ClapPlugin::parameterValue (clap_id id, double& value) const noexcept
{
    if (id == bypassId)
    {
        // Kept apart from the parameter store, so it is answered before the table is searched.
        value = bypassed.load() ? 1.0 : 0.0;
        return true;
    }

    const auto row = rowOf (id);

    if (row >= rows::count)
        return false;

    value = hosted->processor().getParameterStore().get (row);
    return true;
}

bool ClapPlugin::valueToText (clap_id id, double value, char* text, uint32_t capacity) noexcept
{
    if (! std::isfinite (value))
        return false;

    if (id == bypassId)
    {
        // The same threshold as in takeEvents, so the text tells what the value would do: 0.5 is
        // "On", 0.49 is "Off".
        copyText (value >= 0.5 ? "On" : "Off", text, capacity);
        return true;
    }

    const auto row = rowOf (id);

    if (row >= rows::count)
        return false;

    // The texts of the parameter itself, as the VST3 shows them.
    auto& parameter = *static_cast<juce::RangedAudioParameter*> (hosted->processor().getParameters()[(int) row]);
    // getText expects a normalised value, hence the conversion. The capacity limits its length in
    // characters, and copyText then limits the bytes, as one character can take several in UTF-8.
    copyText (parameter.getText (parameter.convertTo0to1 ((float) value), (int) capacity), text, capacity);
    return true;
}

bool ClapPlugin::textToValue (clap_id id, const char* text, double& value) noexcept
{
    if (id == bypassId)
    {
        const auto word = juce::String::fromUTF8 (text).trim();
        // "On" in any letter case or a number whose whole part is not 0 switches bypass on: "1"
        // gives 1, while "off", "0" and "abc" give 0.
        value = word.equalsIgnoreCase ("on") || word.getIntValue() != 0 ? 1.0 : 0.0;
        return true;
    }

    const auto row = rowOf (id);

    if (row >= rows::count)
        return false;

    // The row serves as an index into JUCE's list, so the processor must add its parameters in the
    // table's order, and each must be a RangedAudioParameter for the cast to hold.
    auto& parameter = *static_cast<juce::RangedAudioParameter*> (hosted->processor().getParameters()[(int) row]);
    // The way of valueToText in reverse: the parameter reads the text as a normalised value, which
    // is then turned into the plain one the host expects.
    value = parameter.convertFrom0to1 (parameter.getValueForText (juce::String::fromUTF8 (text)));
    return true;
}

void ClapPlugin::takeEvents (const clap_input_events_t* events) noexcept
{
    if (events == nullptr || events->size == nullptr || events->get == nullptr)
        return;

    const uint32_t count = events->size (events);

    // Taken in the list's order, so the last of several values for one parameter is the one that
    // stays.
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* header = events->get (events, i);

        // An event's type has a meaning only within its space; another space may use the same
        // number for something else.
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;

        // The header states how many bytes the event has, and a shorter one would be read past its
        // end. A longer one is accepted, since the known fields come first.
        if (header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof (clap_event_param_value_t))
        {
            const auto& change = *reinterpret_cast<const clap_event_param_value_t*> (header);

            // An unknown id or a value that is not finite is passed over. The limit of 1e30 comes
            // before the cast because a double beyond about 3.4e38 does not fit a float;
            // readStateBlock keeps stored values within the same limit.
            if (change.param_id == bypassId)
                bypassed.store (change.value >= 0.5);
            else if (const auto row = rowOf (change.param_id); row < rows::count && std::isfinite (change.value))
                hosted->takeValue (row, (float) juce::jlimit (-1.0e30, 1.0e30, change.value));
        }
        else if (header->type == CLAP_EVENT_TRANSPORT && header->size >= sizeof (clap_event_transport_t))
        {
            playHead.set (reinterpret_cast<const clap_event_transport_t*> (header), sampleRate);
        }
    }
}

void ClapPlugin::flush (const clap_input_events_t* events, const clap_output_events_t* out) noexcept
{
    // The host's events first, then the window's edits, as in process(): where both change one
    // parameter, the user's edit stays.
    takeEvents (events);
    edits.takeInto (out, *hosted);
}

bool ClapPlugin::guiSupported (const char* api, bool floating) const noexcept
{
    // Asked of scanners too (Qtractor's runs in a process of its own, with a host that offers
    // nothing): whether the host can turn the window's event loop is asked when it is made.
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! floating;
}

bool ClapPlugin::createGui (const char* api, bool floating) noexcept
{
    // A host without a timer and file descriptors to turn JUCE's event loop gets no window
    // rather than one that never draws.
    if (gui != nullptr || ! guiSupported (api, floating) || ! ClapGui::hostCanDrive (host))
        return false;

    // The window refers to the processor and the queue, both of which belong to the instance. If
    // making it fails, gui stays null and the host may ask again.
    gui = wrapper::makeWithoutThrowing<ClapGui> (host, *hosted, edits);
    return gui != nullptr;
}

void ClapPlugin::destroyGui() noexcept
{
    // Does nothing without a window. Edits still in the queue outlive it and go out with the next
    // flush or process.
    gui.reset();
}

clap_process_status ClapPlugin::process (const clap_process_t& process) noexcept
{
    if (! active)
        return CLAP_PROCESS_ERROR;

    // A block of no frames only carries events.
    if (process.frames_count == 0)
    {
        // Handled before the buffers are looked at, so such a call succeeds even if it brings no
        // audio ports.
        takeEvents (process.in_events);
        edits.takeInto (process.out_events, *hosted);
        return CLAP_PROCESS_CONTINUE;
    }

    if (process.audio_inputs_count < 1 || process.audio_outputs_count < 1 || process.audio_inputs == nullptr
        || process.audio_outputs == nullptr)
        return CLAP_PROCESS_ERROR;

    const auto& input = process.audio_inputs[0];
    const auto& output = process.audio_outputs[0];
    // The layout chosen decides, not the host's buffers: further channels are left alone, and too
    // few are an error.
    const uint32_t channels = stereo ? 2 : 1;

    if (input.data32 == nullptr || output.data32 == nullptr || input.channel_count < channels || output.channel_count < channels)
        return CLAP_PROCESS_ERROR;

    for (uint32_t c = 0; c < channels; ++c)
        if (input.data32[c] == nullptr || output.data32[c] == nullptr)
            return CLAP_PROCESS_ERROR;

    // Mono writes its second channel to spareOutput, which holds the maximum given to activate; a
    // longer block would run past its end.
    if (! stereo && process.frames_count > spareOutput.size())
        return CLAP_PROCESS_ERROR;

    // The block's transport, then its events: a transport among them counts from this block.
    // The window's edits go out, and apply, as the host's do.
    playHead.set (process.transport, sampleRate);
    takeEvents (process.in_events);
    edits.takeInto (process.out_events, *hosted);

    // The processor is always given two channels. In mono both inputs are the same channel, and
    // the second output lands in spareOutput, where nothing reads it.
    const float* inputs[2] { input.data32[0], stereo ? input.data32[1] : input.data32[0] };
    float* outputs[2] { output.data32[0], stereo ? output.data32[1] : spareOutput.data() };

    // Bypass is read once, so it holds for the whole block. The callback moves the play head on by
    // the frames just played, so that the next slice sees its own position: from 1000, after 256
    // frames, 1256.
    hosted->process (inputs, outputs, process.frames_count, bypassed.load(), [this] (uint32_t played) { playHead.advance (played); });
    return CLAP_PROCESS_CONTINUE;
}

bool ClapPlugin::saveState (const clap_ostream_t& stream) noexcept
{
    if (stream.write == nullptr)
        return false;

    juce::MemoryBlock block;
    hosted->processor().getStateInformation (block);

    // A stream may take fewer bytes than offered, so the rest is offered again from where it
    // stopped: if 600 of 1000 bytes are taken, the next call offers 400 from offset 600.
    for (size_t written = 0; written < block.getSize();)
    {
        const auto n = stream.write (&stream, static_cast<const char*> (block.getData()) + written, block.getSize() - written);

        // Zero counts as a failure as well; going on after it could repeat the same call for ever.
        if (n <= 0)
            return false;

        written += (size_t) n;
    }

    return true;
}

bool ClapPlugin::loadState (const clap_istream_t& stream) noexcept
{
    if (stream.read == nullptr)
        return false;

    juce::MemoryOutputStream bytes;
    char chunk[4096];

    for (;;)
    {
        const auto n = stream.read (&stream, chunk, sizeof (chunk));

        // Tested before the chunk is added, so no more than 1048576 bytes are ever held and the
        // casts of the size to int below cannot overflow. A negative count is a read error.
        if (n < 0 || (int64_t) bytes.getDataSize() + n > maxStateBytes)
            return false;

        // Zero marks the end of the stream; a short chunk does not, so reading goes on after one.
        if (n == 0)
            break;

        bytes.write (chunk, (size_t) n);
    }

    // Only a state of ours, whole, changes anything.
    auto& processor = hosted->processor();
    const auto isParameter = [&processor] (const juce::String& id) { return processor.parameters.getParameter (id) != nullptr; };

    // Only whether this succeeds matters here; the tree it gives is dropped. setStateInformation
    // returns nothing, so this check is what lets the host hear of a refused state, and it comes
    // before any value has changed.
    if (! readStateBlock (bytes.getData(), (int) bytes.getDataSize(), processor.parameters.state.getType(), isParameter))
        return false;

    processor.setStateInformation (bytes.getData(), (int) bytes.getDataSize());

    // The host may still show the values from before the load, so it is asked to read them again.
    // The state is already in place, so a host without this extension still gets true.
    if (const auto* hostParams = host->get_extension != nullptr
                                     ? static_cast<const clap_host_params_t*> (host->get_extension (host, CLAP_EXT_PARAMS))
                                     : nullptr;
        hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);

    return true;
}

uint32_t ClapPlugin::tailFrames() noexcept
{
    // Seconds become frames at the activated rate: 1.5 seconds at 44100 Hz are 66150. A part of a
    // frame is rounded up below, so that the end is not cut.
    const double frames = hosted->processor().getTailLengthSeconds() * sampleRate;
    // Limited before the cast, so an infinite tail becomes INT32_MAX, which CLAP reads as one that
    // never ends.
    return (uint32_t) juce::jlimit (0.0, (double) INT32_MAX, std::ceil (frames));
}

void ClapPlugin::setRendering (bool offline) noexcept
{
    // Sets the flag that JUCE processors read through isNonRealtime(); nothing is prepared again.
    hosted->processor().setNonRealtime (offline);
}
} // namespace osmira::clap
