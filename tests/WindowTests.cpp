// SPDX-License-Identifier: AGPL-3.0-or-later
// Opens the plug-in's window on a real (virtual) X display through the built bundle, as a
// DAW does: the host asks the hosted plug-in for its editor and puts it on the desktop.
// Run under xvfb-run by CTest.
#include "support/BundleLoader.h"
#include "support/DesktopAtoms.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using osmira::test::deliverPendingMessages;
using osmira::test::runMessageLoopUntil;

class WindowTest : public ::testing::TestWithParam<osmira::test::BundleFormat>
{
};

// Through the LV2, JUCE's LV2 hosting opens the bundle's LV2 UI (ui.ttl) in the host's window.
TEST_P (WindowTest, EditorOpensAndClosesInADesktopWindowThroughTheBundle)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs an X display (xvfb-run)";

    auto instance = osmira::test::loadBundle (GetParam());
    ASSERT_NE (instance, nullptr);

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        editor->setOpaque (true);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr);
        const auto window = (unsigned long) editor->getPeer()->getNativeHandle();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return osmira::test::isViewableOnScreen (window); }))
            << "the window never showed on the X server";

        EXPECT_TRUE (editor->isShowing());
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 400);

        // Closed as a host closes it: the editor goes while its window is still up.
        editor.reset();
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! osmira::test::isViewableOnScreen (window); }))
            << "the window stayed on the X server after its editor went";
    }

    instance.reset();
    deliverPendingMessages();
}

INSTANTIATE_TEST_SUITE_P (Formats, WindowTest,
                          ::testing::Values (osmira::test::BundleFormat::vst3, osmira::test::BundleFormat::lv2),
                          [] (const auto& info) { return std::string (osmira::test::nameOf (info.param)); });

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const osmira::test::ScopedDesktopAtoms atoms;
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
