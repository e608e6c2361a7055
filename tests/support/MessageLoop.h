// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <thread>

namespace juce::detail
{
// The Linux message queue's own step, which JUCE's plug-in wrappers turn from a host's idle
// calls (juce_LinuxMessageThread.h). Programs built as the plug-in is, without modal loops,
// have no MessageManager::runDispatchLoopUntil.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace osmira::test
{
/** Delivers every message the message thread has pending, and those they post in turn, until
    none is left. Call it on the message thread. */
inline void deliverPendingMessages()
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** Delivers the message thread's messages until `done` holds, and says whether it came to
    hold. The bound only keeps a broken test from hanging: a test asserts on the result. Call
    it on the message thread. */
template <typename Condition>
bool runMessageLoopUntil (Condition&& done, double boundMilliseconds = 30000.0)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + boundMilliseconds;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::yield();
    }

    return true;
}
} // namespace osmira::test
