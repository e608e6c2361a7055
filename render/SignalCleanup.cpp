// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SignalCleanup.h"

#include <array>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace osmira::render::signalCleanup
{
namespace
{
// Keeps a small static table of paths that a signal handler unlinks before the program dies.
// install() sets the handler; add() and release() change the table with the handled signals
// blocked, so the handler needs no lock and no allocation.
struct Slot
{
    char path[PATH_MAX] {};
    volatile std::sig_atomic_t used = 0;
};

std::array<Slot, 4> slots;
constexpr std::array<int, 3> handledSignals { SIGINT, SIGTERM, SIGHUP };

extern "C" void removeAndDie (int signal)
{
    for (auto& slot : slots)
        if (slot.used != 0)
            ::unlink (slot.path);

    // With the default action restored, the raised signal stays pending while the handler runs and
    // ends the process once it returns.
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

/** Holds the handled signals off while the table changes, so the handler never sees half a path. */
struct BlockedSignals
{
    sigset_t previous {};

    BlockedSignals()
    {
        sigset_t set;
        sigemptyset (&set);

        for (const int s : handledSignals)
            sigaddset (&set, s);

        sigprocmask (SIG_BLOCK, &set, &previous);
    }

    ~BlockedSignals() { sigprocmask (SIG_SETMASK, &previous, nullptr); }
};
} // namespace

void install()
{
    struct sigaction action {};
    action.sa_handler = removeAndDie;
    sigemptyset (&action.sa_mask);

    // Blocks the other handled signals too, so one handler run is not interrupted by another.
    for (const int s : handledSignals)
        sigaddset (&action.sa_mask, s);

    for (const int s : handledSignals)
        sigaction (s, &action, nullptr);
}

int add (const char* path)
{
    const BlockedSignals blocked;

    for (size_t i = 0; i < slots.size(); ++i)
    {
        // A path too long for the slot with its terminating null is refused, also with -1.
        if (slots[i].used == 0 && std::strlen (path) < sizeof (slots[i].path))
        {
            std::strcpy (slots[i].path, path);
            slots[i].used = 1;
            return (int) i;
        }
    }

    return -1;
}

void release (int slot)
{
    const BlockedSignals blocked;

    // Accepts the -1 of a failed add() and does nothing.
    if (slot >= 0 && slot < (int) slots.size())
        slots[(size_t) slot].used = 0;
}
} // namespace osmira::render::signalCleanup
