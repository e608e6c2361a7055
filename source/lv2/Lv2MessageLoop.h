// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <memory>

namespace osmira::lv2
{
/** JUCE's message thread, shared by every instance in the process, for as long as one
    exists: the parameter tree's timers and the processor's teardown rely on it. */
class PluginMessageThread
{
public:
    PluginMessageThread();
    ~PluginMessageThread();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};

/** While a window is open, the host's UI thread is JUCE's message thread, and the host's
    idle calls turn the message loop (JUCE's own thread waits meanwhile). */
class HostDrivenMessageLoop
{
public:
    HostDrivenMessageLoop();
    ~HostDrivenMessageLoop();

    void dispatchPendingMessages();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};
} // namespace osmira::lv2
