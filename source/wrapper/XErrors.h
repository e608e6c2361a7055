// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace osmira::wrapper
{
/** Keeps the X errors of JUCE's own display connection from the host's error handler, as JUCE
    does in an application of its own. JUCE's window code may ask the server about a window
    the host has already destroyed (the host's window that held ours, destroyed before the
    plug-in's cleanup, takes ours with it), and the refusal would otherwise reach the host's
    handler: Xlib's default one ends the host. Errors on every other connection go to the
    handler the host had. Installed once, on the host's thread; the host's handler is put back
    when the module is unloaded. */
void keepJuceXErrorsFromTheHost();
} // namespace osmira::wrapper
