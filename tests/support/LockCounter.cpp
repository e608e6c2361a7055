// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstring>

namespace
{
thread_local bool counting = false;
thread_local long acquired = 0;
thread_local long waited = 0;
thread_local const char* moduleFilter = nullptr;

template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

using MutexFunction = int (*) (pthread_mutex_t*);

bool counts (const void* caller)
{
    if (! counting)
        return false;

    if (moduleFilter == nullptr)
        return true;

    Dl_info info {};
    return dladdr (caller, &info) != 0 && info.dli_fname != nullptr && std::strstr (info.dli_fname, moduleFilter) != nullptr;
}
} // namespace

// Forwarding wrappers around the C library's mutex functions; they only count.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static const auto realLock = next<MutexFunction> ("pthread_mutex_lock");
    static const auto realTryLock = next<MutexFunction> ("pthread_mutex_trylock");

    if (! counts (__builtin_return_address (0)))
        return realLock (mutex);

    ++acquired;

    // Taken at once unless another thread holds it: that is a wait.
    if (realTryLock (mutex) == 0)
        return 0;

    ++waited;
    return realLock (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static const auto realTryLock = next<MutexFunction> ("pthread_mutex_trylock");

    if (counts (__builtin_return_address (0)))
        ++acquired;

    return realTryLock (mutex);
}

namespace osmira::test
{
ScopedLockCount::ScopedLockCount (const char* onlyFromModule)
{
    acquired = 0;
    waited = 0;
    moduleFilter = onlyFromModule;
    counting = true;
}

ScopedLockCount::~ScopedLockCount()
{
    counting = false;
}

long ScopedLockCount::acquisitions() const { return acquired; }
long ScopedLockCount::waits() const { return waited; }
} // namespace osmira::test
