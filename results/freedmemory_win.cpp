// SPDX-License-Identifier: GPL-3.0-or-later
#include "freedmemory.h"

#include <malloc.h>

#include <windows.h>

namespace DiskUsageGlobal {

void returnFreedMemoryToSystem()
{
    // The C runtime's heap and the process heap both keep freed blocks for
    // reuse; a released scan's hundreds of megabytes go back now.
    _heapmin();
    ::HeapCompact(::GetProcessHeap(), 0);
}

} // namespace DiskUsageGlobal
