// SPDX-License-Identifier: AGPL-3.0-or-later
// Which bundle osmira-render uses when none is named: the one built beside it, then the
// user's, then the system-wide one a package installs.
#include "host/PluginReference.h"

#include <gtest/gtest.h>

namespace
{
// Checks which bundle path `defaultPlugin` returns for each mix of existing folders. The fixture
// lays out a built, a user and a system location under one temporary root, and a row's flags
// decide which of them are created on disk before the call. The returned path is then compared
// with the one the row names, and the root is deleted after each row.
enum class Where { built, user, system };

struct Case
{
    const char* name;
    // `builtPathCompiledIn` decides whether the built path is passed at all, `built` whether its
    // folder exists. BuiltNotCompiledIn needs the two apart: the folder is there, but an empty
    // string is passed, so the user path is expected.
    bool builtPathCompiledIn, built, user, system;
    Where expected;
};

class DefaultPluginTest : public ::testing::TestWithParam<Case>
{
protected:
    // Supplies only an unused name. The folder itself appears when `createDirectory` makes a
    // bundle below it, parents included.
    juce::TemporaryFile folderName;
    juce::File root = folderName.getFile();
    juce::File built = root.getChildFile ("build/Osmira Reverse Effect.vst3");
    juce::File home = root.getChildFile ("home");
    juce::File user = home.getChildFile (".vst3/Osmira Reverse Effect.vst3");
    juce::File system = root.getChildFile ("usr/lib/vst3");

    void TearDown() override { root.deleteRecursively(); }
};
} // namespace

TEST_P (DefaultPluginTest, TakesTheFirstBundleThatExists)
{
    const auto& c = GetParam();

    if (c.built)
        ASSERT_TRUE (built.createDirectory());
    if (c.user)
        ASSERT_TRUE (user.createDirectory());
    if (c.system)
        ASSERT_TRUE (system.getChildFile ("Osmira Reverse Effect.vst3").createDirectory());

    const auto chosen = osmira::render::defaultPlugin (c.builtPathCompiledIn ? built.getFullPathName() : juce::String(),
                                                       home, system);
    // With no bundle on disk the user path is still expected, as in NoneNamesUserFolder, so the
    // result can name a folder that does not exist.
    const auto expected = c.expected == Where::built ? built
                        : c.expected == Where::user  ? user
                                                     : system.getChildFile ("Osmira Reverse Effect.vst3");
    EXPECT_EQ (chosen.getFullPathName(), expected.getFullPathName());
}

INSTANTIATE_TEST_SUITE_P (
    Lookup, DefaultPluginTest,
    ::testing::Values (
        // name                        compiled-in built  user   system  expected
        Case { "BuiltTreeFirst",          true,  true,  true,  true,  Where::built },
        Case { "UserWhenBuiltIsGone",     true,  false, true,  true,  Where::user },
        Case { "SystemWhenOnlyInstalled", true,  false, false, true,  Where::system },
        Case { "PackagedUsesUser",        false, false, true,  true,  Where::user },
        Case { "PackagedUsesSystem",      false, false, false, true,  Where::system },
        Case { "NoneNamesUserFolder",     false, false, false, false, Where::user },
        Case { "BuiltNotCompiledIn",      false, true,  false, false, Where::user }),
    [] (const auto& info) { return std::string (info.param.name); });
