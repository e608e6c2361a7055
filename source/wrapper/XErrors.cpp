// SPDX-License-Identifier: AGPL-3.0-or-later
// Kept apart from the processor's headers: the X11 declarations' macros clash with the DSP
// module's names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XErrors.h"

#include <dlfcn.h>

namespace osmira::wrapper
{
namespace
{
using ErrorHandler = int (*) (::Display*, XErrorEvent*);

ErrorHandler hostHandler = nullptr;

int keepJuceErrors (::Display* display, XErrorEvent* event)
{
    // Only while JUCE's connection is open: a later connection could be given the same address.
    if (const auto* system = juce::XWindowSystem::getInstanceWithoutCreating(); system != nullptr && system->getDisplay() == display)
        return 0;

    return hostHandler != nullptr ? hostHandler (display, event) : 0;
}

/** Puts the host's handler back when the module is unloaded, should libX11 still be loaded and
    the handler still be ours: libX11 must not call into a module that is gone. */
struct HandlerRestoredAtUnload
{
    ~HandlerRestoredAtUnload()
    {
        if (hostHandler == nullptr)
            return;

        if (auto* library = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD))
        {
            if (auto* setHandler = reinterpret_cast<ErrorHandler (*) (ErrorHandler)> (::dlsym (library, "XSetErrorHandler")))
                if (const auto current = setHandler (hostHandler); current != keepJuceErrors)
                    setHandler (current);

            ::dlclose (library);
        }
    }
} handlerRestoredAtUnload;
} // namespace

void keepJuceXErrorsFromTheHost()
{
    if (hostHandler != nullptr)
        return;

    // JUCE's own binding of libX11, loaded at run time: the module links no X library.
    auto* x11 = juce::X11Symbols::getInstance();

    if (x11->loadAllSymbols())
        hostHandler = x11->xSetErrorHandler (keepJuceErrors);
}
} // namespace osmira::wrapper
