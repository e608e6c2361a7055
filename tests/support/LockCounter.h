// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace osmira::test
{
/** Counts the mutexes (pthread_mutex_lock and trylock) the calling thread acquires while a
    ScopedLockCount is alive, and how often it had to wait because another thread held one.
    With a module name, only calls made by code in a loaded module whose file name contains
    it count (the plug-in, not the host around it). Linked into one test binary only. */
struct ScopedLockCount
{
    explicit ScopedLockCount (const char* onlyFromModule = nullptr);
    ~ScopedLockCount();

    long acquisitions() const;
    long waits() const;
};
} // namespace osmira::test
