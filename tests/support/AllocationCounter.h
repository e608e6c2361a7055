// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace osmira::test
{
/** Counts heap allocations (malloc, calloc, realloc and operator new) made by the calling
    thread while a ScopedAllocationCount is alive. Linked into one test binary only. */
struct ScopedAllocationCount
{
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    long count() const;
};
} // namespace osmira::test
