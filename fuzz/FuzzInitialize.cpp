// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer's start-up hook, shared by every target: JUCE's message machinery, started once
// and never shut down (libFuzzer exits the process).
#include <juce_events/juce_events.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    return 0;
}
