// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstring>
#include <ctime>

namespace
{
// Counts lock acquisitions and waits by defining the C library's own pthread and semaphore
// functions, so that calls bound to these names arrive here first. Each wrapper finds the real
// function, passes it with the caller's address to acquire, attempt or wait, and returns the real
// result. Those helpers ask counts whether the call matters and then raise the counters.
// ScopedLockCount switches counting on and off for its own thread through thread-local state; only
// the total of waits is shared between threads.
thread_local bool counting = false;
thread_local long acquired = 0;
thread_local long waited = 0;
thread_local const char* moduleFilter = nullptr;
// Atomic because any counting thread may add to it. It is not reset by ScopedLockCount, so a
// caller interested in one stretch of work has to compare values from before and after.
std::atomic<long> waitsEverywhere { 0 };

template <typename Function>
Function next (const char* name)
{
    // RTLD_NEXT searches the objects loaded after this one. A default lookup could find the
    // wrapper itself, which would then call itself without end.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

// pthread_cond_* exist in two ABIs; plain dlsym may hand out the old one (GLIBC_2.2.5), which
// would misread the condition variables every caller built against glibc 2.3.2 and later.
template <typename Function>
Function nextCurrentCondition (const char* name)
{
    return reinterpret_cast<Function> (dlvsym (RTLD_NEXT, name, "GLIBC_2.3.2"));
}

// Decides whether a call from `caller`, a return address, is counted on this thread. The flag is
// tested first so that threads that are not counting pay almost nothing, and the costlier module
// lookup runs only when a filter is set.
bool counts (const void* caller)
{
    if (! counting)
        return false;

    if (moduleFilter == nullptr)
        return true;

    // dladdr maps the address to the file it was loaded from. The filter may match anywhere in
    // that path: "Foo.so" accepts "/tmp/Foo.so" and also "/tmp/Foo.so.1". An address that belongs
    // to no known module is not counted.
    Dl_info info {};
    return dladdr (caller, &info) != 0 && info.dli_fname != nullptr && std::strstr (info.dli_fname, moduleFilter) != nullptr;
}

void noteWait()
{
    ++waited;
    waitsEverywhere.fetch_add (1);
}

/** A blocking acquisition: taken at once unless another thread holds the object, which is
    then a wait. */
template <typename Object, typename... Rest>
int acquire (const void* caller, int (*tryTake) (Object*), int (*take) (Object*, Rest...), Object* object, Rest... rest)
{
    // Without counting, the try step is skipped and the call goes straight through.
    if (! counts (caller))
        return take (object, rest...);

    // Counted once per call, before the outcome is known. A free mutex adds 1 acquisition and 0
    // waits, a held one adds 1 and 1, and a timed call that ends in a timeout still adds both.
    ++acquired;

    // Success here means the object is already taken, so the blocking function must not be called
    // as well.
    if (tryTake (object) == 0)
        return 0;

    noteWait();
    return take (object, rest...);
}

/** An attempt that never blocks: an acquisition whether it succeeds or not. */
template <typename Object>
int attempt (const void* caller, int (*tryTake) (Object*), Object* object)
{
    if (counts (caller))
        ++acquired;

    return tryTake (object);
}

// For condition variables: each counted call is a wait, even if it returns at once on a passed
// deadline, and is not an acquisition.
template <typename Function, typename... Arguments>
int wait (const void* caller, Function waitFor, Arguments... arguments)
{
    if (counts (caller))
        noteWait();

    return waitFor (arguments...);
}

using MutexFunction = int (*) (pthread_mutex_t*);
using RwlockFunction = int (*) (pthread_rwlock_t*);
using RwlockTimedFunction = int (*) (pthread_rwlock_t*, const timespec*);
using SpinFunction = int (*) (pthread_spinlock_t*);
using SemaphoreFunction = int (*) (sem_t*);
using SemaphoreTimedFunction = int (*) (sem_t*, const timespec*);
} // namespace

// Forwarding wrappers around the C library's lock and wait functions; they only count.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // Looked up on the first call and kept, so later calls do not search again.
    static const auto real = next<MutexFunction> ("pthread_mutex_lock");
    static const auto realTry = next<MutexFunction> ("pthread_mutex_trylock");
    // The return address has to be read in the wrapper itself. Inside acquire it could point back
    // into this module, and the module filter would then judge the wrong caller.
    return acquire (__builtin_return_address (0), realTry, real, mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static const auto realTry = next<MutexFunction> ("pthread_mutex_trylock");
    return attempt (__builtin_return_address (0), realTry, mutex);
}

extern "C" int pthread_mutex_timedlock (pthread_mutex_t* mutex, const timespec* deadline)
{
    // A free mutex is taken by the try step without looking at the deadline, which agrees with
    // POSIX: a lock that is available at once does not time out.
    static const auto real = next<int (*) (pthread_mutex_t*, const timespec*)> ("pthread_mutex_timedlock");
    static const auto realTry = next<MutexFunction> ("pthread_mutex_trylock");
    return acquire (__builtin_return_address (0), realTry, real, mutex, deadline);
}

extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    static const auto real = next<RwlockFunction> ("pthread_rwlock_rdlock");
    static const auto realTry = next<RwlockFunction> ("pthread_rwlock_tryrdlock");
    return acquire (__builtin_return_address (0), realTry, real, lock);
}

extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    static const auto real = next<RwlockFunction> ("pthread_rwlock_wrlock");
    static const auto realTry = next<RwlockFunction> ("pthread_rwlock_trywrlock");
    return acquire (__builtin_return_address (0), realTry, real, lock);
}

extern "C" int pthread_rwlock_timedrdlock (pthread_rwlock_t* lock, const timespec* deadline)
{
    static const auto real = next<RwlockTimedFunction> ("pthread_rwlock_timedrdlock");
    static const auto realTry = next<RwlockFunction> ("pthread_rwlock_tryrdlock");
    return acquire (__builtin_return_address (0), realTry, real, lock, deadline);
}

extern "C" int pthread_rwlock_timedwrlock (pthread_rwlock_t* lock, const timespec* deadline)
{
    static const auto real = next<RwlockTimedFunction> ("pthread_rwlock_timedwrlock");
    static const auto realTry = next<RwlockFunction> ("pthread_rwlock_trywrlock");
    return acquire (__builtin_return_address (0), realTry, real, lock, deadline);
}

extern "C" int pthread_rwlock_tryrdlock (pthread_rwlock_t* lock)
{
    static const auto realTry = next<RwlockFunction> ("pthread_rwlock_tryrdlock");
    return attempt (__builtin_return_address (0), realTry, lock);
}

extern "C" int pthread_rwlock_trywrlock (pthread_rwlock_t* lock)
{
    static const auto realTry = next<RwlockFunction> ("pthread_rwlock_trywrlock");
    return attempt (__builtin_return_address (0), realTry, lock);
}

extern "C" int pthread_spin_lock (pthread_spinlock_t* lock)
{
    // A contended spin lock counts as a wait too, although the thread keeps running while it
    // spins.
    static const auto real = next<SpinFunction> ("pthread_spin_lock");
    static const auto realTry = next<SpinFunction> ("pthread_spin_trylock");
    return acquire (__builtin_return_address (0), realTry, real, lock);
}

extern "C" int pthread_spin_trylock (pthread_spinlock_t* lock)
{
    static const auto realTry = next<SpinFunction> ("pthread_spin_trylock");
    return attempt (__builtin_return_address (0), realTry, lock);
}

extern "C" int sem_wait (sem_t* semaphore)
{
    // sem_trywait returns -1 when the count is zero, which leads acquire to note a wait and then
    // block in sem_wait.
    static const auto real = next<SemaphoreFunction> ("sem_wait");
    static const auto realTry = next<SemaphoreFunction> ("sem_trywait");
    return acquire (__builtin_return_address (0), realTry, real, semaphore);
}

extern "C" int sem_timedwait (sem_t* semaphore, const timespec* deadline)
{
    static const auto real = next<SemaphoreTimedFunction> ("sem_timedwait");
    static const auto realTry = next<SemaphoreFunction> ("sem_trywait");
    return acquire (__builtin_return_address (0), realTry, real, semaphore, deadline);
}

extern "C" int sem_trywait (sem_t* semaphore)
{
    static const auto realTry = next<SemaphoreFunction> ("sem_trywait");
    return attempt (__builtin_return_address (0), realTry, semaphore);
}

extern "C" int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    static const auto real = nextCurrentCondition<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
    return wait (__builtin_return_address (0), real, condition, mutex);
}

extern "C" int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline)
{
    static const auto real =
        nextCurrentCondition<int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*)> ("pthread_cond_timedwait");
    return wait (__builtin_return_address (0), real, condition, mutex, deadline);
}

// What std::condition_variable's timed waits on the steady clock call.
extern "C" int pthread_cond_clockwait (pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                                       const timespec* deadline)
{
    // This function is newer than the change of condition variable ABI, so the plain lookup is
    // enough.
    static const auto real =
        next<int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*)> ("pthread_cond_clockwait");
    return wait (__builtin_return_address (0), real, condition, mutex, clock, deadline);
}

namespace osmira::test
{
ScopedLockCount::ScopedLockCount (const char* onlyFromModule)
{
    // The counters belong to the thread, not to this object, so a second object made on the same
    // thread while this one lives would reset them.
    acquired = 0;
    waited = 0;
    // Only the pointer is kept, so the string must stay valid for as long as counting is on.
    moduleFilter = onlyFromModule;
    // Set last, so that counting starts with the counters and the filter already in place.
    counting = true;
}

ScopedLockCount::~ScopedLockCount()
{
    counting = false;
}

// Like waits, this reads the calling thread's counter, so it must be asked on the thread that made
// the object.
long ScopedLockCount::acquisitions() const { return acquired; }
long ScopedLockCount::waits() const { return waited; }
// Covers only waits that happened while the waiting thread was itself counting and that passed its
// filter.
long ScopedLockCount::waitsOnAllThreads() { return waitsEverywhere.load(); }
} // namespace osmira::test
