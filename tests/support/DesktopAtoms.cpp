// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DesktopAtoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace osmira::test
{
// Gives tests the pieces of an X11 desktop they need: window manager atoms, a mapped parent
// window, and ways to measure, check and click windows by ID. Each free function opens a
// connection of its own and so asks the server itself, while the two classes hold theirs for as
// long as they live. Without a display, the queries return zeros or false and the rest does
// nothing. Interning with False creates missing atoms, which last at least as long as this
// connection stays open.
ScopedDesktopAtoms::ScopedDesktopAtoms() : display (XOpenDisplay (nullptr))
{
    if (display != nullptr)
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);
}

HostParentWindow::HostParentWindow (int width, int height) : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;

    window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
    // A child counts as viewable only when all its ancestors are mapped, so the checks below
    // depend on this.
    XMapWindow (display, window);
    // The plug-in's window is made on another connection: the server must know this one first.
    XSync (display, False);
}

HostParentWindow::~HostParentWindow()
{
    if (display == nullptr)
        return;

    XDestroyWindow (display, window);
    XCloseDisplay (display);
}

std::pair<int, int> windowSizeOnScreen (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    XWindowAttributes attributes {};
    // Window 0 is ruled out before the server is asked, and gives a size of 0 by 0.
    const bool known = window != 0 && XGetWindowAttributes (display, (Window) window, &attributes) != 0;
    XCloseDisplay (display);
    return known ? std::make_pair (attributes.width, attributes.height) : std::make_pair (0, 0);
}

bool isViewableOnScreen (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    // A window already destroyed is a BadWindow error, which must not end the test program.
    const auto previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes {};
    // The query waits for the server's reply, so a BadWindow error arrives while the silent
    // handler is still set.
    const bool viewable = window != 0 && XGetWindowAttributes (display, (Window) window, &attributes) != 0
                       && attributes.map_state == IsViewable;
    // The handler is shared by the whole process, so the previous one must come back.
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return viewable;
}

std::pair<int, int> childSizeOnScreen (unsigned long parent)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr || parent == 0)
        return {};

    Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    std::pair<int, int> size {};

    // XQueryTree lists children from the bottom of the stacking order up, so with several children
    // the first is the lowest.
    if (XQueryTree (display, (Window) parent, &root, &parentOfParent, &children, &numChildren) != 0 && numChildren > 0)
    {
        XWindowAttributes attributes {};

        // A child that exists but is not yet viewable leaves the size at 0 by 0, the same as no
        // child.
        if (XGetWindowAttributes (display, children[0], &attributes) != 0 && attributes.map_state == IsViewable)
            size = { attributes.width, attributes.height };
    }

    if (children != nullptr)
        XFree (children);

    XCloseDisplay (display);
    return size;
}

void clickInFirstChild (unsigned long parent, int x, int y)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr || parent == 0)
        return;

    Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int numChildren = 0;

    if (XQueryTree (display, (Window) parent, &root, &parentOfParent, &children, &numChildren) != 0 && numChildren > 0)
    {
        // Press comes before release, and state holds the buttons down just before each event:
        // none for the press, Button1Mask for the release.
        for (const bool press : { true, false })
        {
            XEvent event {};
            auto& button = event.xbutton;
            button.type = press ? ButtonPress : ButtonRelease;
            button.display = display;
            button.window = children[0];
            button.root = root;
            button.time = CurrentTime;
            button.x = button.x_root = x;
            button.y = button.y_root = y;
            button.state = press ? 0 : Button1Mask;
            button.button = Button1;
            button.same_screen = True;
            // With propagation True, an event the child does not select goes on to its ancestors.
            XSendEvent (display, children[0], True, press ? ButtonPressMask : ButtonReleaseMask, &event);
        }

        // Waits until the server has handled both requests, not until the receiving program has
        // reacted to them.
        XSync (display, False);
    }

    if (children != nullptr)
        XFree (children);

    XCloseDisplay (display);
}

ScopedDesktopAtoms::~ScopedDesktopAtoms()
{
    if (display != nullptr)
        XCloseDisplay (display);
}
} // namespace osmira::test
