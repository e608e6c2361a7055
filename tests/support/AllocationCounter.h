// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace osmira::test
{
/** Counts heap allocations made by the calling thread while a ScopedAllocationCount is alive:
    malloc, calloc, realloc, the aligned C allocators (posix_memalign,
    aligned_alloc, memalign, valloc, pvalloc) and every form of operator new (aligned and
    nothrow included). Linked into one test binary only. */
struct ScopedAllocationCount
{
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    long count() const;
};
} // namespace osmira::test
