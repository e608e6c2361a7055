// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <utility>

struct _XDisplay;

namespace osmira::test
{
/** A bare X server (Xvfb) has no window manager, so the atoms a window manager would have
    made do not exist yet and JUCE's queries for them fail. Making them first gives plug-in
    windows the environment of a desktop session; the connection stays open while this
    object lives, so that the server keeps them. Does nothing without a display. */
class ScopedDesktopAtoms
{
public:
    ScopedDesktopAtoms();
    ~ScopedDesktopAtoms();

    ScopedDesktopAtoms (const ScopedDesktopAtoms&) = delete;
    ScopedDesktopAtoms& operator= (const ScopedDesktopAtoms&) = delete;

private:
    _XDisplay* const display;
};

/** Makes X protocol errors non-fatal in this process, as GTK and Qt hosts keep them: JUCE,
    built as a plug-in, leaves Xlib's default handler, which ends the process. */
void keepGoingOnXErrors();

/** The size of an X window as the X server has it now, in its pixels (requests another
    connection has not flushed yet are not in it); {0, 0} without a display or window. */
std::pair<int, int> windowSizeOnScreen (unsigned long window);
} // namespace osmira::test
