// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace osmira::test
{
/** Counts the locks the calling thread takes while a ScopedLockCount is alive, and how often
    it had to wait: mutexes, reader-writer locks and spin locks (plain, try and timed), and
    semaphores are acquisitions, and a wait when another thread held them; every wait on a
    condition variable is a wait. With a module name, only calls made by code in a loaded
    module whose file name contains it count (the plug-in, not the host around it). Linked
    into one test binary only. */
struct ScopedLockCount
{
    explicit ScopedLockCount (const char* onlyFromModule = nullptr);
    ~ScopedLockCount();

    long acquisitions() const;
    long waits() const;

    /** Waits counted on any thread since the program started: lets a test's other thread see
        that a counted thread has started to wait, without sleeping for a guessed time. */
    static long waitsOnAllThreads();
};
} // namespace osmira::test
