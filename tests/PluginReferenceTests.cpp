// SPDX-License-Identifier: AGPL-3.0-or-later
// What --plugin names: an LV2 plug-in by its URI, or a bundle whose format its name or its
// contents tell.
#include "host/PluginReference.h"

#include <gtest/gtest.h>

using osmira::render::PluginReference;

TEST (PluginReferenceTest, TellsUrisAndEachBundlesFormat)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.getChildFile ("renamed/manifest.ttl").create().wasOk());
    ASSERT_TRUE (folder.getChildFile ("a:b.vst3").createDirectory().wasOk());

    struct Case
    {
        const char* text;
        PluginReference::Format format;
        const char* uri; // empty for a bundle
        const char* bundle;
    };

    const auto lv2 = PluginReference::Format::lv2, vst3 = PluginReference::Format::vst3;
    const Case cases[] = {
        { "https://dalmor.audio/plugins/osmira-reverse-effect", lv2, "https://dalmor.audio/plugins/osmira-reverse-effect", "" },
        { "urn:example:reverse", lv2, "urn:example:reverse", "" },
        { "Osmira Reverse Effect.lv2", lv2, "", "Osmira Reverse Effect.lv2" },
        { "Any.LV2", lv2, "", "Any.LV2" },
        { "renamed", lv2, "", "renamed" }, // a folder holding an LV2 manifest
        { "Osmira Reverse Effect.vst3", vst3, "", "Osmira Reverse Effect.vst3" },
        { "a:b.vst3", vst3, "", "a:b.vst3" }, // looks like a URI, but names a file that exists
        { "missing", vst3, "", "missing" },
        { ":nothing", vst3, "", ":nothing" },
        { "1x:y", vst3, "", "1x:y" }, // a scheme starts with a letter
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto reference = PluginReference::fromText (c.text, folder);
        EXPECT_EQ (reference.format, c.format);
        EXPECT_EQ (reference.uri, juce::String (c.uri));
        EXPECT_EQ (reference.namedByUri(), *c.uri != '\0');
        EXPECT_EQ (reference.bundle, *c.bundle != '\0' ? folder.getChildFile (c.bundle) : juce::File());
    }

    folder.deleteRecursively();
}
