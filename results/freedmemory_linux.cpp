// SPDX-License-Identifier: GPL-3.0-or-later
#include "freedmemory.h"

#include <malloc.h>

namespace DiskUsageGlobal {

void returnFreedMemoryToSystem()
{
    // glibc keeps freed heap for reuse; a released scan's hundreds of megabytes
    // would otherwise stay in the process until it ends.
    malloc_trim(0);
}

} // namespace DiskUsageGlobal
