// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render takes paths as the system resolves them: ".." after a symlink is the link
// target's parent, "~" is the shell's to expand, a trailing slash names a folder, and a name
// need not be UTF-8.
#include "support/ChildRun.h"
#include "support/RendererFiles.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;
using osmira::test::readSamples;
using osmira::test::runChild;
using osmira::test::writeSamples;

namespace
{
class RendererPaths : public ::testing::Test
{
protected:
    osmira::test::TemporaryFolder file;

    void writeFrames (const std::string& name, int frames) const
    {
        ASSERT_TRUE (writeSamples (file (name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100,
                                   osmira::test::noiseSamples ((size_t) frames, 11, 0xffff0000u, 2), {}));
    }

    /** The renderer run from the test's folder, its paths given as they are typed there. */
    osmira::test::ChildRun runInTheFolder (const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", file.path().string(), OSMIRA_RENDER,
                                           "--tail", "0" };
        command.insert (command.end(), arguments.begin(), arguments.end());
        return runChild (command);
    }
};
} // namespace

// With lnk -> real/sub, lnk/../in.wav is real/in.wav; read lexically it was ./in.wav.
TEST_F (RendererPaths, DotDotAfterASymlinkIsTheTargetsParent)
{
    fs::create_directories (file.path() / "real" / "sub");
    fs::create_directory_symlink ("real/sub", file.path() / "lnk");
    writeFrames ("real/in.wav", 1000);
    writeFrames ("in.wav", 500);

    const auto run = runInTheFolder ({ "lnk/../in.wav", "lnk/../out.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readSamples (file ("real/out.wav"), true)->info.frames, 1000);
    EXPECT_FALSE (fs::exists (file ("out.wav")));
}

// "~root/o.wav" from a script is a folder named ~root here, as it is for every other program.
TEST_F (RendererPaths, ATildeIsLeftToTheShell)
{
    // The user running the tests: the one whose home this process may look into.
    const auto* user = ::getpwuid (::geteuid());
    ASSERT_NE (user, nullptr);
    const auto tilde = std::string ("~") + user->pw_name;
    const auto homesFile = fs::path (user->pw_dir) / "osmira-render-tilde-test.wav";
    ASSERT_FALSE (fs::exists (homesFile));
    writeFrames ("in.wav", 300);
    fs::create_directory (file.path() / tilde);

    const auto run = runInTheFolder ({ "in.wav", tilde + "/osmira-render-tilde-test.wav" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readSamples (file (tilde + "/osmira-render-tilde-test.wav"), true)->info.frames, 300);
    EXPECT_FALSE (fs::exists (homesFile)) << "wrote into " << user->pw_dir;
    fs::remove (homesFile);
}

TEST_F (RendererPaths, ATrailingSlashNamesAFolder)
{
    writeFrames ("in.wav", 300);

    for (const auto& arguments : { std::vector<std::string> { "in.wav", "out.wav/" },
                                   std::vector<std::string> { "in.wav/", "out.wav" },
                                   std::vector<std::string> { "--plot", "plot.png/", "in.wav", "out.wav" } })
    {
        const auto run = runInTheFolder (arguments);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_NE (run.output.find ("ends in a slash, which names a folder"), std::string::npos) << run.output;
        EXPECT_FALSE (fs::exists (file ("out.wav")));
    }
}

// Linux names are bytes: one that is not UTF-8 is read and written as given, and shown escaped.
TEST_F (RendererPaths, NamesThatAreNotUtf8AreTakenAsTheyAre)
{
    writeFrames ("in\xff.wav", 400);

    const auto run = runInTheFolder ({ "--plot", "plot\xfe.png", "in\xff.wav", "out\xfe.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readSamples (file ("out\xfe.wav"), true)->info.frames, 400);
    EXPECT_TRUE (fs::exists (file ("plot\xfe.png")));
    EXPECT_NE (run.output.find ("out\\xfe.wav through"), std::string::npos) << run.output;
}
