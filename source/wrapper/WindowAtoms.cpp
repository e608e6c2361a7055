// SPDX-License-Identifier: AGPL-3.0-or-later
// Kept apart from the processor's headers: the X11 declarations' macros clash with the DSP
// module's names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "WindowAtoms.h"

namespace osmira::wrapper
{
void makeWindowManagerAtoms()
{
    // The names JUCE's window code looks up only if they exist.
    static constexpr const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                           "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                           "_NET_WM_STATE_HIDDEN" };

    // Once JUCE has opened the display it has looked them up: nothing more to do, and its
    // binding of libX11 is left as it is.
    if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
        return;

    // JUCE's own binding of libX11, loaded at run time: the module links no X library.
    auto* x11 = juce::X11Symbols::getInstance();

    if (! x11->loadAllSymbols())
        return;

    if (auto* display = x11->xOpenDisplay (nullptr))
    {
        for (const auto* name : names)
            x11->xInternAtom (display, name, False);

        x11->xCloseDisplay (display);
    }
}
} // namespace osmira::wrapper
