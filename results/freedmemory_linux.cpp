// SPDX-License-Identifier: GPL-3.0-or-later
#include "freedmemory.h"

#ifdef KESTRUNE_WITH_JEMALLOC
#include <jemalloc/jemalloc.h>

#include <cstdio>
#else
#include <malloc.h>
#endif

namespace DiskUsageGlobal {

void returnFreedMemoryToSystem()
{
#ifdef KESTRUNE_WITH_JEMALLOC
    // jemalloc gives unused pages back some seconds after they were freed;
    // a released scan's hundreds of megabytes go back now, from every arena.
    char name[32];
    std::snprintf(name, sizeof(name), "arena.%u.purge", unsigned(MALLCTL_ARENAS_ALL));
    mallctl(name, nullptr, nullptr, nullptr, 0);
#else
    // glibc keeps freed heap for reuse; a released scan's hundreds of megabytes
    // would otherwise stay in the process until it ends.
    malloc_trim(0);
#endif
}

} // namespace DiskUsageGlobal
