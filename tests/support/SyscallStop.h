// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Acting on a child at an exact point of its run: where it enters a given system call.

#include <functional>
#include <initializer_list>

namespace osmira::test
{
/** Traces the child's main thread (ptrace) until it enters one of the system calls `numbers`
    (SYS_...), calls `action` there, while the child waits, and lets it go on untraced. False
    when the child ended before. Signals on their way to the child reach it as before. */
bool atFirstSyscall (int pid, std::initializer_list<long> numbers, const std::function<void()>& action);
} // namespace osmira::test
