// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Asks the processor for the cache line at address ahead of its use. The
// layout and the shading read records and names at random places of a result
// many times larger than the caches; fetching them a little ahead keeps the
// waits for memory from adding up. Does nothing where the compiler has no way to ask.
inline void treemapPrefetch(const void *address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}
