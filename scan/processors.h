// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How many threads a scan can put to work.
namespace DiskUsageGlobal {

// The processors this process may run on: those its affinity mask allows
// (taskset and the like narrow them), not all the machine has; when the
// platform cannot tell, the machine's. At least 1. Made per platform, in
// direnum_<platform>.cpp.
int usableProcessors();

} // namespace DiskUsageGlobal
