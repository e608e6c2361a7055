// SPDX-License-Identifier: AGPL-3.0-or-later
// The helper that runs every child process of the tests: a child killed by a signal (a crash,
// an abort from a sanitizer) must fail the test, named, and never pass for an exit status.
#include "support/ChildRun.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using osmira::test::ChildOptions;
using osmira::test::ChildRun;
using osmira::test::describeEnd;
using osmira::test::runChild;

namespace
{
struct Ending
{
    const char* name;
    const char* script;
    int expectedSignal;
    int exitCode, signal;
    const char* failure; // what the recorded failure says, or nullptr for none
};

void PrintTo (const Ending& c, std::ostream* os) { *os << c.name; }

class ChildEnding : public ::testing::TestWithParam<Ending>
{
};

ChildRun runScript (const char* script, int expectedSignal)
{
    ChildOptions options;
    options.expectedSignal = expectedSignal;
    // No core file from the deliberate crashes.
    return runChild ({ "/bin/sh", "-c", std::string ("ulimit -c 0; ") + script }, options);
}
} // namespace

TEST_P (ChildEnding, IsJudgedByHowItEnded)
{
    const auto& c = GetParam();
    ChildRun run;

    if (c.failure == nullptr)
        run = runScript (c.script, c.expectedSignal);
    else
        EXPECT_NONFATAL_FAILURE (run = runScript (c.script, c.expectedSignal), c.failure);

    EXPECT_TRUE (run.started);
    EXPECT_EQ (run.exitCode, c.exitCode) << describeEnd (run);
    EXPECT_EQ (run.signal, c.signal) << describeEnd (run);
}

INSTANTIATE_TEST_SUITE_P (
    Children, ChildEnding,
    ::testing::Values (
        Ending { "AbortIsAFailure", "kill -ABRT $$", 0, -1, SIGABRT, "ended by SIGABRT (Aborted)" },
        Ending { "SegfaultIsAFailure", "kill -SEGV $$", 0, -1, SIGSEGV, "ended by SIGSEGV (Segmentation fault)" },
        Ending { "ExitStatusIsTheCallersToJudge", "exit 3", 0, 3, 0, nullptr },
        Ending { "TheExpectedSignalPasses", "kill -TERM $$", SIGTERM, -1, SIGTERM, nullptr },
        Ending { "AnotherSignalThanTheExpectedFails", "kill -ABRT $$", SIGTERM, -1, SIGABRT,
                 "ended by SIGABRT (Aborted), expected to end by SIGTERM" },
        Ending { "ExitingWhenASignalWasExpectedFails", "exit 0", SIGINT, 0, 0,
                 "exited with status 0, expected to end by SIGINT" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ChildRun, KeepsBothStreamsInOrderHoweverMuchTheChildWrites)
{
    // More than any pipe holds, on both streams, so a reader that drained one stream only
    // after the other would stall.
    const auto run = runChild ({ "/bin/sh", "-c",
                                 "echo first; echo second >&2; head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; "
                                 "echo last >&2" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.output.size(), 600000u + 18u);
    EXPECT_EQ (run.output.rfind ("first\nsecond\n", 0), 0u);
    EXPECT_EQ (run.output.substr (run.output.size() - 5), "last\n");
}

TEST (ChildRun, AProgramThatCannotStartIsAFailure)
{
    ChildRun run;
    EXPECT_NONFATAL_FAILURE (run = runChild ({ "/no/such/program" }), "did not start");
    EXPECT_FALSE (run.started);
    EXPECT_NE (run.exitCode, 0);
}

TEST (ChildRun, ReplacesOnlyTheVariablesItIsGiven)
{
    ChildOptions options;
    options.environment = { "HOME=/somewhere/else", "OSMIRA_CHILD_TEST=1" };
    const auto run = runChild ({ "/bin/sh", "-c", "echo \"$HOME $OSMIRA_CHILD_TEST\"; env | grep -c '^HOME='; echo \"$PATH\"" },
                               options);
    EXPECT_EQ (run.output, "/somewhere/else 1\n1\n" + std::string (std::getenv ("PATH")) + "\n");
}
