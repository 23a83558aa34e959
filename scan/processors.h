// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// How many threads a scan can put to work.
namespace DiskUsageGlobal {

// The processors this process may run on: those its affinity mask allows
// (taskset and the like narrow them), not all the machine has; when the
// platform cannot tell, the machine's. At least 1. Made per platform, in
// direnum_<platform>.cpp.
int usableProcessors();

// How long the calling thread has run so far, and how long it was ready to
// run but waited for a processor (0 where the system does not say), in
// nanoseconds. What is left of its time it was blocked: waiting for a disk,
// say. Made per platform, in direnum_<platform>.cpp.
struct TThreadTimes
{
    qint64 running = 0;
    qint64 waitingToRun = 0;
};
TThreadTimes threadTimes();

} // namespace DiskUsageGlobal
