// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace osmira::wrapper
{
/** Makes on the X server the atoms that a window manager makes, before JUCE first opens
    the display. JUCE looks some of them up without making them, and sets window properties
    through what it found: on a server with no window manager that is atom 0, which the
    server refuses, and a host that keeps Xlib's default error handler is ended by the
    refusal. Once made, they stay as long as the host's own connection does. Does nothing
    without a display, or once JUCE has opened it. Call it on JUCE's message thread. */
void makeWindowManagerAtoms();
} // namespace osmira::wrapper
