// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

// glibc's own allocator entry points, to which the replacements below forward. Every block
// they hand out, aligned ones included, goes back through __libc_free.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void* __libc_valloc (std::size_t);
extern "C" void* __libc_pvalloc (std::size_t);
extern "C" void __libc_free (void*);

namespace
{
// Both are per thread, so a count covers the thread that turned it on and needs no lock or atomic.
// Their constant initialisers mean that no constructor has to run when malloc first reads them.
thread_local bool counting = false;
thread_local long allocations = 0;

// Runs before the request is forwarded, so an allocation that then fails still counts. Frees are
// not counted.
void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}

// n & (n - 1) clears the lowest set bit, which leaves zero only for a power of two: 16 & 15 is 0,
// but 24 & 23 is 16. Zero would pass that test too, hence the separate check.
constexpr bool isPowerOfTwo (std::size_t n) noexcept { return n != 0 && (n & (n - 1)) == 0; }

void* allocate (std::size_t size) noexcept
{
    noteAllocation();
    // Goes straight to glibc, not through malloc above, which would count the same request twice.
    // A size of 0 becomes 1 because operator new owes its caller a real pointer even then, and
    // orThrow takes null for failure.
    return __libc_malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    noteAllocation();
    return __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size);
}

void* orThrow (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();

    return p;
}
} // namespace

extern "C" void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

// Counts one for each call, whether the block grows, shrinks or stays where it is.
extern "C" void* realloc (void* pointer, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

extern "C" void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    if (! isPowerOfTwo (alignment))
    {
        errno = EINVAL;
        return nullptr;
    }

    // memalign does the counting, so a note here would make it two. A rejected alignment returns
    // earlier and counts nothing.
    return memalign (alignment, size);
}

extern "C" int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // With 8-byte pointers, 16 passes, 4 fails as smaller than a pointer, and 24 fails as no power
    // of two.
    if (! isPowerOfTwo (alignment) || alignment % sizeof (void*) != 0)
        return EINVAL;

    const int savedErrno = errno;
    void* p = memalign (alignment, size);
    errno = savedErrno; // posix_memalign reports through its result, and leaves errno alone

    // On failure the caller's pointer is left as it was.
    if (p == nullptr)
        return ENOMEM;

    *result = p;
    return 0;
}

extern "C" void* valloc (std::size_t size)
{
    noteAllocation();
    return __libc_valloc (size);
}

extern "C" void* pvalloc (std::size_t size)
{
    noteAllocation();
    return __libc_pvalloc (size);
}

extern "C" void free (void* pointer)
{
    __libc_free (pointer);
}

void* operator new (std::size_t size) { return orThrow (allocate (size)); }
void* operator new[] (std::size_t size) { return orThrow (allocate (size)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return orThrow (allocateAligned (size, alignment)); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return orThrow (allocateAligned (size, alignment)); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}

// The deletes ignore size and alignment, since __libc_free needs only the pointer.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }

namespace osmira::test
{
// Starts from zero each time, so these must not nest on one thread: an inner one would wipe the
// outer count, and its destructor would end the counting for both.
ScopedAllocationCount::ScopedAllocationCount()
{
    allocations = 0;
    counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    counting = false;
}

// Reads the calling thread's total, so ask on the thread that made the object.
long ScopedAllocationCount::count() const
{
    return allocations;
}
} // namespace osmira::test
