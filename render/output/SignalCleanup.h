// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace osmira::render
{
/** Removes the registered temporary files when a signal ends the program, then ends it by that
    signal, so that its exit status names the signal. Every signal whose default is to end the
    program is caught (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1, ...)
    unless the program started with it ignored or caught: `nohup` leaves SIGHUP ignored, a
    shell's background job SIGINT, and those stay as they were. The table is fixed in size and
    the handler only calls unlink(), which is safe inside a signal handler. */
namespace signalCleanup
{
void install();

/** A slot that holds `path` until released; -1 when the table is full. */
int add (const char* path);
void release (int slot);

/** Called just before the first output is put in place: from then on a signal that would end
    the program is let go, so that every output is replaced and the render reported as done
    (SIGKILL aside, which nothing can catch). The handler may run on any of the program's
    threads, so a state shared by all of them decides, not one thread's signal mask. Never
    returns when a signal is already ending the program. */
void holdForCommit();
} // namespace signalCleanup
} // namespace osmira::render
