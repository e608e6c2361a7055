// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

namespace juce::detail
{
// The Linux message queue's own step, which JUCE's plug-in wrappers turn from a host's idle
// calls (juce_LinuxMessageThread.h). Programs built as the plug-in is, without modal loops,
// have no MessageManager::runDispatchLoopUntil.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace osmira::test
{
/** Delivers the message thread's messages for the given time, as runDispatchLoopUntil does:
    with 0, the next pending message at most. Call it on the message thread. */
inline void runMessageLoop (int milliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (juce::jmax (0, milliseconds));

    for (;;)
    {
        const auto dispatched = juce::detail::dispatchNextMessageOnSystemQueue (true);

        if (juce::Time::getMillisecondCounter() >= end)
            return;

        if (! dispatched)
            juce::Thread::sleep (1);
    }
}
} // namespace osmira::test
