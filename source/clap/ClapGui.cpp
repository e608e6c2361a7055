// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ClapGui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace juce
{
// JUCE's Linux event loop's own list of descriptors (juce_EventLoopInternal_linux.h), which
// JUCE's VST3 wrapper hands to a host's run loop as this file does to a CLAP host.
struct LinuxEventLoopInternal
{
    static std::vector<int> getRegisteredFds();
};
} // namespace juce

namespace osmira::clap
{
namespace
{
// The size before scaling; size() multiplies it by the host's scale, so a scale of 1.5 gives 1200
// x 600.
constexpr int editorWidth = 800, editorHeight = 400;

/** How often the host turns JUCE's event loop, besides the descriptors' callbacks. */
constexpr uint32_t timerPeriodMs = 16;

template <typename Extension>
const Extension* hostExtension (const clap_host_t* host, const char* id) noexcept
{
    // A host without get_extension counts as one that lacks the extension, so callers have one
    // pointer to test. The cast is unchecked: each id must be asked for with its own struct type.
    return host != nullptr && host->get_extension != nullptr ? static_cast<const Extension*> (host->get_extension (host, id)) : nullptr;
}
} // namespace

// Must have returned true for this host before a ClapGui is made: the constructor and
// followJuceDescriptors call these functions without testing them again. ClapPlugin::createGui
// asks first.
bool ClapGui::hostCanDrive (const clap_host_t* host) noexcept
{
    const auto* timers = hostExtension<clap_host_timer_support_t> (host, CLAP_EXT_TIMER_SUPPORT);
    const auto* fds = hostExtension<clap_host_posix_fd_support_t> (host, CLAP_EXT_POSIX_FD_SUPPORT);
    return timers != nullptr && timers->register_timer != nullptr && timers->unregister_timer != nullptr && fds != nullptr
        && fds->register_fd != nullptr && fds->unregister_fd != nullptr;
}

ClapGui::ClapGui (const clap_host_t* hostIn, wrapper::HostedProcessor& hostedIn, EditQueue& editsIn)
    : host (hostIn),
      hosted (hostedIn),
      edits (editsIn),
      timers (hostExtension<clap_host_timer_support_t> (hostIn, CLAP_EXT_TIMER_SUPPORT)),
      descriptors (hostExtension<clap_host_posix_fd_support_t> (hostIn, CLAP_EXT_POSIX_FD_SUPPORT))
{
    // The timer lives as long as the window: a host may stop an editor's timer once it closes.
    if (! timers->register_timer (host, timerPeriodMs, &timer))
        timer = CLAP_INVALID_ID;
}

ClapGui::~ClapGui()
{
    // The editor goes first, while its descriptors and the timer are still registered. The loop
    // object is declared before the reset so that it is in scope for the whole teardown.
    if (editor != nullptr)
    {
        const wrapper::HostDrivenMessageLoop loop;
        editor.reset();
    }

    for (const int fd : registeredDescriptors)
        descriptors->unregister_fd (host, fd);

    if (timer != CLAP_INVALID_ID)
        timers->unregister_timer (host, timer);
}

bool ClapGui::setParent (const clap_window_t& window)
{
    // One editor at a time: a second parent is refused while one is open. The api is compared
    // before window.x11 is read, because the handle is a union and that member holds only for X11.
    if (editor != nullptr || window.api == nullptr || std::strcmp (window.api, CLAP_WINDOW_API_X11) != 0)
        return false;

    // EditorHost is a private base, so the conversion has to be made here, inside the class; a
    // helper template given *this could not do it.
    editor = wrapper::openOnHostThread<wrapper::EmbeddedEditor> ((void*) window.x11, (float) scale, static_cast<wrapper::EditorHost&> (*this));

    if (editor == nullptr || ! editor->hasEditor())
    {
        // Dropping an editor that has nothing to show keeps one rule for the other methods: a
        // non-null editor is an open one. The host may also try setParent again.
        editor.reset();
        return false;
    }

    // Whatever the host set before the window opened.
    shown.fill (std::numeric_limits<float>::quiet_NaN());
    // NaN equals nothing, itself included, so this first pass finds each value changed and sends
    // the whole set to the new editor.
    showHostValues();
    // Registers what the editor has just opened at once, rather than at the next timer tick.
    followJuceDescriptors();
    return true;
}

bool ClapGui::setScale (double newScale)
{
    // Put as a negated range so that NaN, which fails each comparison, is refused too. The limits
    // keep the window between 200 x 100 and 6400 x 3200.
    if (! (std::isfinite (newScale) && newScale >= 0.25 && newScale <= 8.0))
        return false;

    // Kept without an editor as well: setParent hands it on when the window opens, and size() uses
    // it before then.
    scale = newScale;

    if (editor != nullptr)
        editor->setScale ((float) scale);

    return true;
}

void ClapGui::size (uint32_t& width, uint32_t& height) const noexcept
{
    width = (uint32_t) juce::roundToInt (editorWidth * scale);
    height = (uint32_t) juce::roundToInt (editorHeight * scale);
}

bool ClapGui::show (bool visible)
{
    if (editor == nullptr)
        return false;

    editor->setShown (visible);
    return true;
}

void ClapGui::onTimer()
{
    if (editor == nullptr)
        return;

    // The values go in before the loop turns, so that this tick can already draw them. The
    // descriptors come last, since the messages just handled may have opened or closed some.
    showHostValues();
    editor->idle();
    followJuceDescriptors();
}

void ClapGui::onFd()
{
    // Only turns the loop; the values and the descriptor list wait for the next onTimer.
    if (editor != nullptr)
        editor->idle();
}

void ClapGui::showHostValues()
{
    const auto& store = hosted.processor().getParameterStore();

    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        const float value = store.get (i);

        // An exact comparison, so the smallest change shows and an unchanged value never reaches
        // the editor. The user's own edits come back this way too, once takeInto has applied them.
        if (! juce::exactlyEqual (value, shown[i]))
        {
            shown[i] = value;
            editor->showHostValue (i, value);
        }
    }
}

void ClapGui::followJuceDescriptors()
{
    // JUCE's list can change while the window is open, so it is compared with ours in both
    // directions. With 5 and 7 registered and 7 and 9 current, 5 is unregistered, 7 stays and 9 is
    // added.
    const auto current = juce::LinuxEventLoopInternal::getRegisteredFds();

    for (const int fd : registeredDescriptors)
        if (std::find (current.begin(), current.end(), fd) == current.end())
            descriptors->unregister_fd (host, fd);

    std::vector<int> kept;

    for (const int fd : current)
    {
        const bool known = std::find (registeredDescriptors.begin(), registeredDescriptors.end(), fd) != registeredDescriptors.end();

        // A known descriptor is not registered twice. One the host refuses stays out of the list,
        // so the next tick tries it again.
        if (known || descriptors->register_fd (host, fd, CLAP_POSIX_FD_READ))
            kept.push_back (fd);
    }

    registeredDescriptors = std::move (kept);
}

void ClapGui::push (uint16_t type, std::size_t parameter, float value)
{
    // The host then calls flush (or process), which hands the edits on.
    if (! edits.push (type, parameter, value))
        return;

    if (const auto* params = hostExtension<clap_host_params_t> (host, CLAP_EXT_PARAMS); params != nullptr && params->request_flush != nullptr)
        params->request_flush (host);
}

void ClapGui::userChangedValue (std::size_t parameter, float plainValue)
{
    push (CLAP_EVENT_PARAM_VALUE, parameter, plainValue);
}

void ClapGui::userHolds (std::size_t parameter, bool held)
{
    // A gesture carries no value; the 0 only fills the slot, and takeInto does not read it.
    push (held ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END, parameter, 0.0f);
}

void ClapGui::sizeChanged (int width, int height)
{
    if (const auto* gui = hostExtension<clap_host_gui_t> (host, CLAP_EXT_GUI); gui != nullptr && gui->request_resize != nullptr)
        gui->request_resize (host, (uint32_t) width, (uint32_t) height);
}

// AbstractFifo allows one writer and one reader at a time: the main thread pushes, and one thread
// at a time may be in takeInto.
bool EditQueue::push (uint16_t type, std::size_t parameter, float value) noexcept
{
    // One slot is asked for, and it lies in either block or, with the ring full, in neither. It
    // becomes readable when scope ends, after the edit is stored, so the reader never meets a
    // half-written one.
    const auto scope = fifo.write (1);

    if (scope.blockSize1 > 0)
        edits[(size_t) scope.startIndex1] = { type, (uint16_t) parameter, value };
    else if (scope.blockSize2 > 0)
        edits[(size_t) scope.startIndex2] = { type, (uint16_t) parameter, value };
    else
        return false;

    return true;
}

void EditQueue::takeInto (const clap_output_events_t* out, wrapper::HostedProcessor& hosted) noexcept
{
    // Takes what is ready now; an edit pushed meanwhile waits for the next call. The slots are
    // freed when scope ends, so they can be read in place.
    const auto scope = fifo.read (fifo.getNumReady());

    const auto send = [out, &hosted] (const Edit& edit)
    {
        const auto id = parameters::numericIdOf (parameters::table[edit.parameter]);

        if (edit.type == CLAP_EVENT_PARAM_VALUE)
        {
            // The plug-in takes its window's value as it takes the host's.
            hosted.takeValue (edit.parameter, edit.value);
            // Zeroed first, so that the fields not set below, such as the cookie, are null.
            clap_event_param_value_t e {};
            e.header = { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = id;
            // -1 is CLAP's wildcard: the value belongs to the whole plug-in, not to one note,
            // port, channel or key.
            e.note_id = e.port_index = e.channel = e.key = -1;
            e.value = edit.value;

            if (out != nullptr && out->try_push != nullptr)
                out->try_push (out, &e.header);
        }
        else
        {
            clap_event_param_gesture_t e {};
            e.header = { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, edit.type, 0 };
            e.param_id = id;

            if (out != nullptr && out->try_push != nullptr)
                out->try_push (out, &e.header);
        }
    };

    // The second block is the part past the ring's end, so this order keeps the edits as they were
    // made, a gesture's begin before its values and its end. Four edits from slot 254 are read as
    // 254, 255, 0, 1.
    for (int i = 0; i < scope.blockSize1; ++i)
        send (edits[(size_t) (scope.startIndex1 + i)]);

    for (int i = 0; i < scope.blockSize2; ++i)
        send (edits[(size_t) (scope.startIndex2 + i)]);
}
} // namespace osmira::clap
