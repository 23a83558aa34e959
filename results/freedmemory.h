// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace DiskUsageGlobal {

// Hands memory that the process has freed but the allocator still keeps back to
// the system, so leaving a large result shrinks the program again. Any thread.
void returnFreedMemoryToSystem();

} // namespace DiskUsageGlobal
