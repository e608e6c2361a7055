// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace osmira::render
{
/** Removes the registered temporary files when SIGINT, SIGTERM or SIGHUP ends the program,
    then ends it by that signal, so that its exit status names the signal. The table is fixed
    in size and the handler only calls unlink(), which is safe inside a signal handler. */
namespace signalCleanup
{
void install();

/** A slot that holds `path` until released; -1 when the table is full. */
int add (const char* path);
void release (int slot);
} // namespace signalCleanup
} // namespace osmira::render
