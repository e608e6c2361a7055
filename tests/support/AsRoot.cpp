// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AsRoot.h"

#include "ChildRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace osmira::test
{
namespace
{
// Decides how a test that needs root is run. A process that is already root goes straight on;
// otherwise one probe of sudo chooses between running the same binary again, filtered to the
// current test, and skipping. The child run is root, so the same check lets its test body go on
// instead of starting another child.
constexpr auto sudoProgram = "/usr/bin/sudo";

bool sudoAsksNoPassword()
{
    // The static keeps the answer for the whole process, and -n makes sudo fail instead of waiting
    // for a password.
    static const bool asksNone = std::filesystem::exists (sudoProgram) && runChild ({ sudoProgram, "-n", "/bin/true" }).exitCode == 0;
    return asksNone;
}

void skipForWantOfRoot()
{
    GTEST_SKIP() << "needs root (it gives files to other users or runs the renderer as one): "
                    "run the tests as root, or as a user whom sudo lets in without a password";
}

/** The running test alone, in this same program run as root. sudo starts it with a clean
    environment: what a sanitizer build's run needs is handed on. */
void runThisTestAsRoot()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name = std::string (test->test_suite_name()) + "." + test->name();
    std::vector<std::string> command { sudoProgram, "-n", "/usr/bin/env" };

    for (const char* variable : { "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR" })
        if (const char* value = std::getenv (variable))
            command.push_back (std::string (variable) + "=" + value);

    // Resolved here, since inside the child /proc/self/exe would name the child's own program.
    command.push_back (std::filesystem::read_symlink ("/proc/self/exe").string());
    command.push_back ("--gtest_filter=" + name);
    const auto run = runChild (command);

    EXPECT_EQ (run.exitCode, 0) << "as root through sudo:\n" << run.output;
    // Exit code 0 is not enough: gtest also returns it when the test was skipped or the filter
    // matched nothing.
    EXPECT_NE (run.output.find ("[  PASSED  ] 1 test."), std::string::npos) << "as root through sudo:\n" << run.output;
    std::cout << "ran as root through sudo\n";
}
} // namespace

bool goesOnAsRoot()
{
    if (::geteuid() == 0)
        return true;

    if (sudoAsksNoPassword())
        runThisTestAsRoot();
    else
        skipForWantOfRoot();

    // Also after a passing root run, so the caller does not repeat its body unprivileged.
    return false;
}
} // namespace osmira::test
