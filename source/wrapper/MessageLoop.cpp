// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce::detail
{
// The Linux message queue's own step (juce_Messaging_linux.cpp), which JUCE's plug-in
// wrappers turn as this file does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace osmira::wrapper
{
class MessageThread final : private juce::Thread
{
public:
    MessageThread() : juce::Thread ("Osmira Reverse Effect messages") { start(); }
    ~MessageThread() override { stop(); }

    void start()
    {
        if (isThreadRunning() || ! startThread())
            return;

        // Returns once the thread is the message thread, so that nothing is posted to a
        // loop that nobody turns yet.
        ready.wait (-1);
    }

    void stop()
    {
        if (! isThreadRunning())
            return;

        signalThreadShouldExit();
        // Wakes the loop, which waits for its next message.
        juce::MessageManager::callAsync ([] {});
        stopThread (-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        ready.signal();

        while (! threadShouldExit())
            juce::detail::dispatchNextMessageOnSystemQueue (false);
    }

    // JUCE's message manager, made before the thread and deleted after it.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::WaitableEvent ready;
};

class HostDrivenMessages
{
public:
    HostDrivenMessages()
    {
        thread->stop();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    ~HostDrivenMessages() { thread->start(); }

private:
    juce::SharedResourcePointer<MessageThread> thread;
};

PluginMessageThread::PluginMessageThread() = default;
PluginMessageThread::~PluginMessageThread() = default;

HostDrivenMessageLoop::HostDrivenMessageLoop() = default;
HostDrivenMessageLoop::~HostDrivenMessageLoop() = default;

void HostDrivenMessageLoop::dispatchPendingMessages()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace osmira::wrapper
