// SPDX-License-Identifier: AGPL-3.0-or-later
// Kept apart from the processor's headers: JUCE's Linux message thread needs the X11
// declarations, whose macros clash with the DSP module's names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include "Lv2MessageLoop.h"

namespace osmira::lv2
{
struct PluginMessageThread::Shared
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<juce::detail::MessageThread> thread;
};

PluginMessageThread::PluginMessageThread() : shared (std::make_unique<Shared>()) {}
PluginMessageThread::~PluginMessageThread() = default;

struct HostDrivenMessageLoop::Shared
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> loop;
};

HostDrivenMessageLoop::HostDrivenMessageLoop() : shared (std::make_unique<Shared>()) {}
HostDrivenMessageLoop::~HostDrivenMessageLoop() = default;

void HostDrivenMessageLoop::dispatchPendingMessages()
{
    shared->loop->processPendingEvents();
}
} // namespace osmira::lv2
