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

/** A window of the host's own, on the host's own connection to the X server, as a GTK or Qt
    host makes the window it gives a plug-in's window for its parent: nothing of it goes
    through the JUCE the windows use, whose message thread may be another thread's while it
    is made. */
class HostParentWindow
{
public:
    HostParentWindow (int width, int height);
    ~HostParentWindow();

    HostParentWindow (const HostParentWindow&) = delete;
    HostParentWindow& operator= (const HostParentWindow&) = delete;

    /** The window as ui:parent carries it; null without a display. */
    void* handle() const noexcept { return reinterpret_cast<void*> (window); }

private:
    _XDisplay* const display;
    unsigned long window = 0;
};

/** The size of an X window as the X server has it now, in its pixels (requests another
    connection has not flushed yet are not in it); {0, 0} without a display or window. */
std::pair<int, int> windowSizeOnScreen (unsigned long window);

/** Whether an X window exists and the X server shows it (it and every parent mapped). */
bool isViewableOnScreen (unsigned long window);

/** The size of a window's first child, once the X server shows it; {0, 0} before. */
std::pair<int, int> childSizeOnScreen (unsigned long parent);

/** A click of the first mouse button at a point of a window's first child, as the X server
    would deliver a user's (sent as events to that window, in its own coordinates). */
void clickInFirstChild (unsigned long parent, int x, int y);
} // namespace osmira::test
