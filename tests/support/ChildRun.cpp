// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ChildRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program with posix_spawn, gathers what it prints in a temporary file and turns its wait
// status into a ChildRun. runChild builds the argument and environment arrays, spawns, waits for
// the end and only then reads the file back. endedAsExpected judges the finished run and
// describeEnd words it, so a spawn error, an exit and a death by signal reach the running test in
// the same form.
extern char** environ;

namespace osmira::test
{
namespace
{
std::vector<std::string> environmentWith (const std::vector<std::string>& changes)
{
    // The '=' stays in the name, so "PATH=/bin" gives "PATH=" and cannot match "PATHS=/x". An
    // entry without '=' gives an empty name, because npos + 1 wraps to 0.
    const auto nameOf = [] (std::string_view entry) { return entry.substr (0, entry.find ('=') + 1); };
    std::vector<std::string> variables;

    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const auto replaced = std::any_of (changes.begin(), changes.end(),
                                           [&] (const auto& change) { return nameOf (change) == nameOf (*variable); });

        if (! replaced)
            variables.emplace_back (*variable);
    }

    variables.insert (variables.end(), changes.begin(), changes.end());
    return variables;
}

// The pointers lead into the strings' own buffers, so `words` must outlive the result and stay
// unchanged. The closing null marks the end of argv and envp for the spawn.
std::vector<char*> pointersTo (std::vector<std::string>& words)
{
    std::vector<char*> pointers;

    for (auto& word : words)
        pointers.push_back (word.data());

    pointers.push_back (nullptr);
    return pointers;
}

std::string signalName (int signal)
{
    const char* abbreviation = ::sigabbrev_np (signal);
    return (abbreviation != nullptr ? "SIG" + std::string (abbreviation) : "signal " + std::to_string (signal)) + " ("
         + ::strsignal (signal) + ")";
}
} // namespace

std::string describeEnd (const ChildRun& run)
{
    // Checked first, because the default fields of a run that never started would otherwise read
    // as an exit with status -1.
    if (! run.started)
        return "did not start";

    if (run.signal != 0)
        return "ended by " + signalName (run.signal);

    return "exited with status " + std::to_string (run.exitCode);
}

::testing::AssertionResult endedAsExpected (const ChildRun& run, int expectedSignal)
{
    const bool asExpected = run.started && run.signal == expectedSignal;
    auto result = asExpected ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    result << "the child " << describeEnd (run);

    if (expectedSignal != 0)
        result << ", expected to end by " << signalName (expectedSignal);

    return result << "; its output:\n" << run.output;
}

ChildRun runChild (const std::vector<std::string>& command, const ChildOptions& options)
{
    ChildRun run;

    // Output goes to an unlinked file rather than pipes: the child can never stall on a full
    // pipe while this thread waits for it, and stdout and stderr keep their order.
    char outputName[] = "/tmp/osmira-child-output-XXXXXX";
    // Close-on-exec keeps this descriptor out of the child; the copies made there as 1 and 2 do
    // not carry the flag.
    const int outputFd = ::mkostemp (outputName, O_CLOEXEC);

    if (outputFd < 0)
    {
        ADD_FAILURE() << "no file for the child's output: " << std::strerror (errno);
        return run;
    }

    ::unlink (outputName);

    auto words = command;
    auto variables = environmentWith (options.environment);
    const auto argv = pointersTo (words);
    const auto envp = pointersTo (variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    // Both copies share one file offset, so a write lands after the previous one whichever stream
    // it came from.
    posix_spawn_file_actions_adddup2 (&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2 (&actions, outputFd, 2);
    pid_t pid = 0;
    const int spawnError = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);

    // posix_spawn returns its error number, so errno is not consulted here.
    if (spawnError != 0)
    {
        ::close (outputFd);
        run.output = "could not start " + command[0] + ": " + std::strerror (spawnError);
        // `started` is still false, so this fails whatever signal was expected and reports the
        // text set above.
        EXPECT_TRUE (endedAsExpected (run, options.expectedSignal));
        return run;
    }

    run.started = true;

    // This comes before the wait: until the child is reaped its ID cannot pass to another process,
    // even if it has already ended.
    if (options.whenStarted)
        options.whenStarted ((int) pid);

    int status = 0;
    struct rusage usage {};

    while (::wait4 (pid, &status, 0, &usage) < 0 && errno == EINTR)
        ;

    run.peakKilobytes = usage.ru_maxrss;
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;

    // The child moved the shared file offset to the end of its output, so reading must first go
    // back to the start.
    char buffer[4096];
    ::lseek (outputFd, 0, SEEK_SET);

    for (ssize_t n; (n = ::read (outputFd, buffer, sizeof (buffer))) > 0;)
        run.output.append (buffer, (size_t) n);

    ::close (outputFd);
    EXPECT_TRUE (endedAsExpected (run, options.expectedSignal)) << command[0];
    return run;
}
} // namespace osmira::test
