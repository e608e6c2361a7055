// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SyscallStop.h"

#include <algorithm>
#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>

namespace osmira::test
{
bool atFirstSyscall (int pid, std::initializer_list<long> numbers, const std::function<void()>& action)
{
    // PTRACE_SEIZE attaches without stopping the child, so the interrupt is what brings the first
    // stop for the loop to wait on. TRACESYSGOOD adds 0x80 to system call stops, which tells them
    // from a real SIGTRAP.
    if (::ptrace (PTRACE_SEIZE, pid, nullptr, (void*) (long) (PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0
        || ::ptrace (PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0)
        return false;

    for (;;)
    {
        int status = 0;

        if (::waitpid (pid, &status, __WALL) != pid || ! WIFSTOPPED (status))
            return false;

        int passOn = 0;

        if (WSTOPSIG (status) == (SIGTRAP | 0x80))
        {
            __ptrace_syscall_info call {};
            ::ptrace (PTRACE_GET_SYSCALL_INFO, pid, (void*) sizeof (call), &call);

            // A system call stops the child on entry and again on exit; only the entry counts.
            if (call.op == PTRACE_SYSCALL_INFO_ENTRY
                && std::find (numbers.begin(), numbers.end(), (long) call.entry.nr) != numbers.end())
            {
                action();
                return ::ptrace (PTRACE_DETACH, pid, nullptr, nullptr) == 0;
            }
        }
        else if ((status >> 16) == 0)
        {
            // Stops of ptrace's own, such as the first interrupt, have bits above 16 set and
            // resume with signal 0.
            passOn = WSTOPSIG (status); // a signal on its way to the child, not a stop of ptrace's own
        }

        ::ptrace (PTRACE_SYSCALL, pid, nullptr, (void*) (long) passOn);
    }
}
} // namespace osmira::test
