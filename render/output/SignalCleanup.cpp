// SPDX-License-Identifier: AGPL-3.0-or-later
#include "output/SignalCleanup.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace osmira::render::signalCleanup
{
namespace
{
struct Slot
{
    char path[PATH_MAX] {};
    std::atomic<int> used { 0 };
};

std::array<Slot, 4> slots;

/** Signals sent to end the program (by a user, a shell, a pipe's reader gone, a file size or
    CPU limit). The real-time signals end it too and are added when installing. */
constexpr std::array<int, 15> sentSignals { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                                            SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT };

/** Signals of a fault in the program itself: the handler cleans up and lets them end it even
    while the outputs are going into place, since returning would only repeat the fault. */
constexpr std::array<int, 6> faultSignals { SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS };

enum State : int { rendering, ending, committing };
std::atomic<int> state { rendering };
static_assert (std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

bool isFault (int signal)
{
    for (const int s : faultSignals)
        if (s == signal)
            return true;

    return false;
}

template <typename Function>
void forEachHandledSignal (Function&& function)
{
    for (const int s : sentSignals)
        function (s);

    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        function (s);

    for (const int s : faultSignals)
        function (s);
}

extern "C" void removeAndDie (int signal)
{
    int before = rendering;
    state.compare_exchange_strong (before, ending);

    // Committing: the outputs are going into place, and that finishes. Ending: another thread's
    // handler is already removing the files and ending the program by its own signal.
    if (before != rendering && ! isFault (signal))
        return;

    for (auto& slot : slots)
        if (slot.used.load() != 0)
            ::unlink (slot.path);

    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset (&fallback.sa_mask);
    sigaction (signal, &fallback, nullptr);
    // Held until this handler returns (it is in its own mask), then delivered as the default.
    ::raise (signal);
}

sigset_t handledSet()
{
    sigset_t set;
    sigemptyset (&set);
    forEachHandledSignal ([&set] (int s) { sigaddset (&set, s); });
    return set;
}

/** Holds the handled signals off on this thread while the table changes, so that a handler
    running here never sees half a path. */
struct BlockedSignals
{
    sigset_t previous {};

    BlockedSignals()
    {
        const sigset_t set = handledSet();
        pthread_sigmask (SIG_BLOCK, &set, &previous);
    }

    ~BlockedSignals() { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }
};
} // namespace

void install()
{
    struct sigaction action {};
    action.sa_handler = removeAndDie;
    action.sa_mask = handledSet();

    forEachHandledSignal ([&action] (int s)
    {
        // A signal ignored or caught already was meant to be (nohup, a background job, a
        // sanitizer's fault handler): taking it over would end the render where it should not.
        struct sigaction current {};

        if (sigaction (s, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL)
            sigaction (s, &action, nullptr);
    });
}

int add (const char* path)
{
    const BlockedSignals blocked;

    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (slots[i].used.load() == 0 && std::strlen (path) < sizeof (slots[i].path))
        {
            std::strcpy (slots[i].path, path);
            slots[i].used.store (1);
            return (int) i;
        }
    }

    return -1;
}

void release (int slot)
{
    const BlockedSignals blocked;

    if (slot >= 0 && slot < (int) slots.size())
        slots[(size_t) slot].used.store (0);
}

void holdForCommit()
{
    int before = rendering;

    if (state.compare_exchange_strong (before, committing) || before == committing)
        return;

    // A handler on another thread is removing the files and will end the program by its signal.
    for (;;)
        ::pause();
}
} // namespace osmira::render::signalCleanup
