// SPDX-License-Identifier: AGPL-3.0-or-later
// The .clap's window, through the gui extension, in a host of the tests' own that offers a
// timer and file descriptors and turns them as a host's main loop does. Run under xvfb-run.
#include "support/ClapHost.h"
#include "support/DesktopAtoms.h"
#include "ParameterTable.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace osmira::test;

namespace
{
/** What a host's main loop gives a plug-in's window: a timer and file descriptors. */
struct MainLoop
{
    std::vector<clap_id> timers;
    std::vector<std::pair<int, clap_posix_fd_flags_t>> fds;
    clap_id nextTimer = 7;

    clap_host_timer_support_t timerSupport {
        [] (const clap_host_t* h, uint32_t, clap_id* id)
        {
            auto& loop = *static_cast<MainLoop*> (static_cast<ClapInstance*> (h->host_data)->loop);
            *id = loop.nextTimer++;
            loop.timers.push_back (*id);
            return true;
        },
        [] (const clap_host_t* h, clap_id id)
        {
            auto& timers = static_cast<MainLoop*> (static_cast<ClapInstance*> (h->host_data)->loop)->timers;
            const auto before = timers.size();
            timers.erase (std::remove (timers.begin(), timers.end(), id), timers.end());
            return timers.size() < before;
        }
    };

    clap_host_posix_fd_support_t fdSupport {
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
        {
            static_cast<MainLoop*> (static_cast<ClapInstance*> (h->host_data)->loop)->fds.emplace_back (fd, flags);
            return true;
        },
        [] (const clap_host_t*, int, clap_posix_fd_flags_t) { return true; },
        [] (const clap_host_t* h, int fd)
        {
            auto& fds = static_cast<MainLoop*> (static_cast<ClapInstance*> (h->host_data)->loop)->fds;
            fds.erase (std::remove_if (fds.begin(), fds.end(), [fd] (const auto& f) { return f.first == fd; }), fds.end());
            return true;
        }
    };

    /** One turn: the timers fire, and each readable descriptor is handed over. */
    void turn (const ClapInstance& instance)
    {
        const auto* timer = instance.extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
        const auto* fd = instance.extension<clap_plugin_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);

        for (const auto id : std::vector<clap_id> (timers))
            timer->on_timer (instance.plugin, id);

        for (const auto& [descriptor, flags] : std::vector<std::pair<int, clap_posix_fd_flags_t>> (fds))
        {
            pollfd p { descriptor, POLLIN, 0 };

            if (poll (&p, 1, 0) > 0)
                fd->on_fd (instance.plugin, descriptor, CLAP_POSIX_FD_READ);
        }
    }
};

bool hasDisplay() { return std::getenv ("DISPLAY") != nullptr; }

/** Only guards against a window that never comes: the loops below wait on their condition. */
std::chrono::steady_clock::time_point deadline() { return std::chrono::steady_clock::now() + std::chrono::seconds (60); }

/** The events a plug-in hands to the host. */
struct OutputEvents
{
    std::vector<std::vector<unsigned char>> events;

    clap_output_events_t list { this, [] (const clap_output_events_t* l, const clap_event_header_t* e)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (e);
        static_cast<OutputEvents*> (l->ctx)->events.emplace_back (bytes, bytes + e->size);
        return true;
    } };

    const clap_event_header_t& at (size_t i) const { return *reinterpret_cast<const clap_event_header_t*> (events[i].data()); }

    std::vector<uint16_t> types() const
    {
        std::vector<uint16_t> list;

        for (size_t i = 0; i < events.size(); ++i)
            list.push_back (at (i).type);

        return list;
    }

    clap_id idOf (size_t i) const
    {
        return at (i).type == CLAP_EVENT_PARAM_VALUE ? reinterpret_cast<const clap_event_param_value_t&> (at (i)).param_id
                                                     : reinterpret_cast<const clap_event_param_gesture_t&> (at (i)).param_id;
    }

    double valueOf (size_t i) const { return reinterpret_cast<const clap_event_param_value_t&> (at (i)).value; }
};
} // namespace

TEST (ClapWindowTest, AHostWithoutATimerOrDescriptorsIsOfferedNoWindow)
{
    const ClapModule module;
    ClapInstance instance (module);
    ASSERT_NE (instance.plugin, nullptr);
    const auto* gui = instance.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    // The window is described (a scanner asks with no more than this host offers), but not made.
    EXPECT_TRUE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->create (instance.plugin, CLAP_WINDOW_API_X11, false));
}

TEST (ClapWindowTest, TheWindowOpensAtItsSizeScalesAndCloses)
{
    ASSERT_TRUE (hasDisplay()) << "needs an X display (xvfb-run)";
    const ClapModule module;
    MainLoop loop;

    // At the editor's own scale and at 2; closed first, or after the host destroyed its own
    // window (with Xlib's default error handler, which would end this process at an X error).
    for (const auto [scale, parentGoesFirst] : { std::pair { 1.0, false }, std::pair { 2.0, false }, std::pair { 1.0, true } })
    {
        SCOPED_TRACE (testing::Message() << "scale " << scale << (parentGoesFirst ? ", the host's window destroyed first" : ""));
        ClapInstance instance (module, "audio.dalmor.osmira-reverse-effect", &loop, &loop.timerSupport, &loop.fdSupport);
        ASSERT_NE (instance.plugin, nullptr);
        const auto* gui = instance.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        ASSERT_NE (gui, nullptr);

        EXPECT_TRUE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, true)) << "no floating window";
        EXPECT_FALSE (gui->is_api_supported (instance.plugin, "win32", false));
        EXPECT_FALSE (gui->can_resize (instance.plugin));

        ASSERT_TRUE (gui->create (instance.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_EQ (loop.timers.size(), 1u) << "the timer comes with the window";
        ASSERT_TRUE (gui->set_scale (instance.plugin, scale));

        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (instance.plugin, &width, &height));
        const std::pair<int, int> expected { (int) (800 * scale), (int) (400 * scale) };
        EXPECT_EQ (std::make_pair ((int) width, (int) height), expected);

        auto parent = std::make_unique<HostParentWindow> (expected.first, expected.second);
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = (clap_xwnd) parent->handle();
        ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
        ASSERT_TRUE (gui->show (instance.plugin));
        EXPECT_FALSE (loop.fds.empty()) << "JUCE's descriptors reach the host";

        for (const auto& [fd, flags] : loop.fds)
            EXPECT_EQ (flags, CLAP_POSIX_FD_READ) << fd;

        // The host's loop turns until the server shows the window, at its size.
        auto onScreen = childSizeOnScreen ((unsigned long) parent->handle());

        for (const auto guard = deadline(); onScreen != expected && std::chrono::steady_clock::now() < guard;)
        {
            loop.turn (instance);
            std::this_thread::yield();
            onScreen = childSizeOnScreen ((unsigned long) parent->handle());
        }

        EXPECT_EQ (onScreen, expected);

        // A click on the SYNC switch: the window tells the host, which flushes, and the edit
        // arrives as one gesture around the new value, which the plug-in then holds.
        if (! parentGoesFirst)
        {
            const auto syncId = osmira::parameters::numericIdOf (osmira::parameters::table[osmira::parameters::sync]);
            clickInFirstChild ((unsigned long) parent->handle(), (int) (512 * scale), (int) (359 * scale));

            for (const auto guard = deadline(); instance.flushRequests == 0 && std::chrono::steady_clock::now() < guard;)
            {
                loop.turn (instance);
                std::this_thread::yield();
            }

            ASSERT_GT (instance.flushRequests, 0) << "the window never asked the host to flush";
            OutputEvents out;
            const EventList none;
            instance.params->flush (instance.plugin, &none.list, &out.list);
            ASSERT_EQ (out.types(), (std::vector<uint16_t> { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END }));
            EXPECT_EQ (out.idOf (1), syncId);
            EXPECT_EQ (out.valueOf (1), 0.0);
            EXPECT_EQ (instance.value (syncId), 0.0) << "the plug-in did not take its window's edit";
        }

        if (parentGoesFirst)
        {
            parent.reset();
            loop.turn (instance);
        }

        gui->destroy (instance.plugin);
        EXPECT_TRUE (loop.timers.empty()) << "the timer outlived the window";
        EXPECT_TRUE (loop.fds.empty()) << "descriptors outlived the window";
    }
}
