// SPDX-License-Identifier: AGPL-3.0-or-later
// The smallest LV2 host: the module opened with dlopen and driven through its C interface,
// with nothing of its own that could hide what the plug-in does to a host. It keeps Xlib's
// default error handlers, which end the process on any X error or a lost display.
//   osmira_lv2_bare_host MODULE instances RATE COUNT
//       COUNT instances at RATE: prints "refused" when instantiate returns NULL; otherwise
//       runs blocks through all of them, prints "running" once they have played, and goes on
//       until standard input ends, then runs a last round and cleans up.
//   osmira_lv2_bare_host MODULE window [COUNT [ORDER]]
//       COUNT windows of one instance (default 1), each in an X window of the host's own, on
//       the display DISPLAY names, turned by idle calls until the server shows them; prints
//       each one's size, then closes them: first to last ("in-order", the default), last to
//       first ("reverse"), or each by destroying the host's window before the plug-in's
//       cleanup ("parent-first"), as a toolkit may when its window closes.
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> uris;

LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return (LV2_URID) i + 1;

    uris.emplace_back (uri);
    return (LV2_URID) uris.size();
}

LV2_URID_Map map { nullptr, mapUri };
const LV2_Feature mapFeature { LV2_URID__map, &map };

constexpr uint32_t blockLength = 256;
constexpr uint32_t numPorts = 13; // as the plug-in's Turtle lists them

struct Instance
{
    LV2_Handle handle = nullptr;
    std::array<std::array<float, blockLength>, 4> audio {};
    std::array<float, 9> controls { 200.0f, 13.0f, 0.0f, 20000.0f, 100.0f, 1.0f, 0.0f, 0.0f, 0.0f };
    std::array<uint64_t, 8> events {}; // an empty atom sequence, suitably aligned
};

bool standardInputEnded()
{
    pollfd input { STDIN_FILENO, POLLIN, 0 };

    if (poll (&input, 1, 0) <= 0)
        return false;

    char byte;
    return read (STDIN_FILENO, &byte, 1) <= 0;
}

int runInstances (const LV2_Descriptor& descriptor, const char* bundle, double rate, int count)
{
    const LV2_Feature* features[] { &mapFeature, nullptr };
    std::vector<Instance> instances ((size_t) count);

    for (auto& instance : instances)
    {
        instance.handle = descriptor.instantiate (&descriptor, rate, bundle, features);

        if (instance.handle == nullptr)
        {
            std::puts ("refused");
            return 0;
        }

        // The sequence's header: its body size, then its type (left 0: the host knows none).
        reinterpret_cast<uint32_t*> (instance.events.data())[0] = 8;

        for (uint32_t port = 0; port < 4; ++port)
            descriptor.connect_port (instance.handle, port, instance.audio[port].data());

        for (uint32_t port = 4; port < numPorts - 1; ++port)
            descriptor.connect_port (instance.handle, port, &instance.controls[port - 4]);

        descriptor.connect_port (instance.handle, numPorts - 1, instance.events.data());
        descriptor.activate (instance.handle);
    }

    const auto playRound = [&] (uint32_t round)
    {
        for (auto& instance : instances)
        {
            for (uint32_t s = 0; s < blockLength; ++s)
                instance.audio[0][s] = instance.audio[1][s] = std::sin ((float) (round * blockLength + s) * 0.05f);

            descriptor.run (instance.handle, blockLength);
        }
    };

    uint32_t round = 0;

    for (; round < 64; ++round)
        playRound (round);

    std::puts ("running");
    std::fflush (stdout);

    while (! standardInputEnded())
        playRound (round++);

    playRound (round);

    for (auto& instance : instances)
    {
        descriptor.deactivate (instance.handle);
        descriptor.cleanup (instance.handle);
    }

    std::puts ("done");
    return 0;
}

/** One of the plug-in's windows, in an X window of the host's own. */
struct PluginWindow
{
    Window parent = 0;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
};

/** Turns the windows' idle calls until the server shows every one, as a host's idle timer does. */
bool turnUntilShown (Display* display, const LV2UI_Descriptor& ui, std::vector<PluginWindow>& windows)
{
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui.extension_data (LV2_UI__idleInterface));

    for (int turn = 0; turn < 100000; ++turn)
    {
        bool allShown = true;

        for (auto& window : windows)
        {
            if (idle != nullptr)
                idle->idle (window.handle);

            XSync (display, False);
            XWindowAttributes attributes {};
            allShown = allShown && XGetWindowAttributes (display, (Window) window.widget, &attributes) != 0
                    && attributes.map_state == IsViewable;
        }

        if (allShown)
            return true;
    }

    return false;
}

int openWindows (const LV2UI_Descriptor& ui, const char* bundle, const char* pluginUri, int count, const std::string& order)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fputs ("no display\n", stderr);
        return 1;
    }

    std::vector<PluginWindow> windows ((size_t) count);

    for (auto& window : windows)
    {
        window.parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 400, 0, 0, 0);
        XMapWindow (display, window.parent);
        XSync (display, False);

        const LV2_Feature parentFeature { LV2_UI__parent, (void*) window.parent };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] { &mapFeature, &parentFeature, &idleFeature, nullptr };
        window.handle = ui.instantiate (&ui, pluginUri, bundle,
                                        [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr,
                                        &window.widget, features);

        if (window.handle == nullptr || window.widget == nullptr)
        {
            std::fputs ("no window\n", stderr);
            return 1;
        }
    }

    const bool shown = turnUntilShown (display, ui, windows);

    for (const auto& window : windows)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, (Window) window.widget, &attributes);
        std::printf ("window %dx%d %s\n", attributes.width, attributes.height,
                     attributes.map_state == IsViewable ? "shown" : "not shown");
    }

    if (order == "reverse")
        std::reverse (windows.begin(), windows.end());

    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui.extension_data (LV2_UI__idleInterface));

    for (size_t i = 0; i < windows.size(); ++i)
    {
        auto& window = windows[i];

        if (order == "parent-first")
        {
            XDestroyWindow (display, window.parent);
            XSync (display, False);
        }

        ui.cleanup (window.handle);

        if (order != "parent-first")
            XDestroyWindow (display, window.parent);

        XSync (display, False);

        // The windows still open go on being turned, as the host's timer goes on.
        for (size_t j = i + 1; j < windows.size(); ++j)
            if (idle != nullptr)
                idle->idle (windows[j].handle);
    }

    XCloseDisplay (display);
    std::puts ("closed");
    return shown ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fputs ("usage: osmira_lv2_bare_host MODULE instances RATE COUNT | MODULE window [COUNT [ORDER]]\n", stderr);
        return 2;
    }

    auto* module = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
    {
        std::fprintf (stderr, "%s\n", dlerror());
        return 1;
    }

    // The bundle is the module's folder, with its trailing slash.
    std::string bundle = argv[1];
    bundle = bundle.substr (0, bundle.rfind ('/') + 1);

    const auto* pluginDescriptor = reinterpret_cast<LV2_Descriptor_Function> (dlsym (module, "lv2_descriptor")) (0);
    const std::string mode = argv[2];
    int result = 2;

    if (mode == "instances" && argc == 5)
        result = runInstances (*pluginDescriptor, bundle.c_str(), std::strtod (argv[3], nullptr), std::atoi (argv[4]));
    else if (mode == "window" && argc <= 5)
        result = openWindows (*reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (module, "lv2ui_descriptor")) (0),
                              bundle.c_str(), pluginDescriptor->URI, argc > 3 ? std::atoi (argv[3]) : 1,
                              argc > 4 ? argv[4] : "in-order");

    dlclose (module);
    return result;
}
