// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace osmira::wrapper
{
class MessageThread;
class HostDrivenMessages;

/** JUCE's message loop on a thread of its own, shared by every instance in the process, for
    as long as one exists and no window turns the loop instead: JUCE's asynchronous calls and
    timers run on it. It never opens the X display: an instance with no window open keeps
    working when the display goes away. */
class PluginMessageThread
{
public:
    PluginMessageThread();
    ~PluginMessageThread();

private:
    juce::SharedResourcePointer<MessageThread> thread;
};

/** While a window is open, the host's UI thread is JUCE's message thread, and the host's
    idle calls turn the message loop; the shared thread waits meanwhile, until the last
    window has closed. */
class HostDrivenMessageLoop
{
public:
    HostDrivenMessageLoop();
    ~HostDrivenMessageLoop();

    void dispatchPendingMessages();

private:
    juce::SharedResourcePointer<HostDrivenMessages> messages;
};
} // namespace osmira::wrapper
