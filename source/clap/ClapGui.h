// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../wrapper/EmbeddedEditor.h"
#include "../wrapper/HostedProcessor.h"

#include <clap/clap.h>

#include <array>
#include <memory>
#include <vector>

namespace osmira::clap
{
/** The user's edits in the window, on their way from the main thread to whichever thread
    hands events to the host next (process, or flush): a fixed ring that never waits. Lives as
    long as the instance, so the audio thread never meets a window being closed. */
class EditQueue
{
public:
    /** An edit; true when the ring had room for it. */
    bool push (uint16_t type, std::size_t parameter, float value) noexcept;

    /** The edits since the last call, as events for the host, and the values into the store. */
    void takeInto (const clap_output_events_t* out, wrapper::HostedProcessor& hosted) noexcept;

private:
    struct Edit
    {
        uint16_t type; // CLAP_EVENT_PARAM_GESTURE_BEGIN, _VALUE or _GESTURE_END
        uint16_t parameter;
        float value;
    };

    std::array<Edit, 256> edits {};
    juce::AbstractFifo fifo { 256 };
};

/**
    The CLAP's window: the shared embedded editor in the host's X11 window, fixed at 800 x 400
    pixels times the host's scale. JUCE's event loop runs on the host's main thread from the
    host's timer and file descriptors (for reading), so a host without timer-support and
    posix-fd-support gets no window rather than one that never draws. The window changes the
    plug-in only as the host does: the user's edits go to the host as gesture and value events
    (asking the host to flush), and the values the host holds show in the window.

    Main thread only.
*/
class ClapGui final : private wrapper::EditorHost
{
public:
    ClapGui (const clap_host_t* host, wrapper::HostedProcessor& hosted, EditQueue& edits);
    ~ClapGui() override;

    /** Whether the host can drive a window's event loop. */
    static bool hostCanDrive (const clap_host_t* host) noexcept;

    bool setParent (const clap_window_t& window);
    bool setScale (double scale);
    void size (uint32_t& width, uint32_t& height) const noexcept;
    bool show (bool visible);

    void onTimer();
    void onFd();

private:
    void userChangedValue (std::size_t parameter, float plainValue) override;
    void userHolds (std::size_t parameter, bool held) override;
    void sizeChanged (int width, int height) override;

    /** The descriptors JUCE's event loop waits on, registered with the host. */
    void followJuceDescriptors();

    /** Shows what the host now holds. */
    void showHostValues();

    void push (uint16_t type, std::size_t parameter, float value);

    const clap_host_t* const host;
    wrapper::HostedProcessor& hosted;
    EditQueue& edits;
    const clap_host_timer_support_t* const timers;
    const clap_host_posix_fd_support_t* const descriptors;
    clap_id timer = CLAP_INVALID_ID;
    std::vector<int> registeredDescriptors;

    double scale = 1.0;
    std::unique_ptr<wrapper::EmbeddedEditor> editor;
    std::array<float, parameters::count> shown {};
};
} // namespace osmira::clap
