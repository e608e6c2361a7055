// SPDX-License-Identifier: AGPL-3.0-or-later
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#if OSMIRA_ON_VIRTUAL_DISPLAY
 #include "DesktopAtoms.h"
#endif

// The tests run on the main thread, which JUCE's initialiser makes the message thread, as
// it is in a host: plug-in hosting, parameter attachments and editors all expect that.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
   #if OSMIRA_ON_VIRTUAL_DISPLAY
    const osmira::test::ScopedDesktopAtoms atoms;
   #endif
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
