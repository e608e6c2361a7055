// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Running a program as a child process and telling how it ended. JUCE's ChildProcess reports
// exit code 0 for a child killed by a signal, so a crash (an abort, a segfault, ASan's
// abort_on_error) would pass for success; this helper keeps the wait status instead.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace osmira::test
{
/** A finished child: how it ended and what it printed (stdout and stderr, in writing order). */
struct ChildRun
{
    bool started = false;
    int exitCode = -1; // -1 unless it exited
    int signal = 0;    // the signal that ended it, 0 if none did
    std::string output;
    long peakKilobytes = 0; // the child's peak resident memory (getrusage)
};

/** "exited with status 2", "ended by signal SIGABRT (Aborted)" or "did not start". */
std::string describeEnd (const ChildRun& run);

/** Succeeds when the child ended as a test expects: by exiting (with any status, which the
    caller compares) when `expectedSignal` is 0, otherwise by exactly that signal. */
::testing::AssertionResult endedAsExpected (const ChildRun& run, int expectedSignal = 0);

struct ChildOptions
{
    /** "NAME=value" entries replacing or adding to this process's environment. */
    std::vector<std::string> environment;
    /** Called with the child's process ID once it runs, for sending it signals. */
    std::function<void (int pid)> whenStarted;
    /** The signal the test sends the child and expects it to end by, if any. */
    int expectedSignal = 0;
};

/** Runs `command` (command[0] is the program's path) and waits for it to end. A child that
    does not end as `endedAsExpected` requires fails the running test, naming the signal. */
ChildRun runChild (const std::vector<std::string>& command, const ChildOptions& options = {});
} // namespace osmira::test
