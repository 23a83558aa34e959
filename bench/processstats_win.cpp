// SPDX-License-Identifier: GPL-3.0-or-later
#include "processstats.h"

#include <windows.h>

#include <psapi.h>

qint64 currentRssBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    return ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))
        ? qint64(counters.WorkingSetSize) : 0;
}

qint64 peakRssBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    return ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))
        ? qint64(counters.PeakWorkingSetSize) : 0;
}

double threadCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    // A FILETIME is a 64-bit count of 100 ns units in two halves; the high one must be widened
    // before the shift, or its bits would be lost.
    const auto ticks = [](const FILETIME &time) {
        return (quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // Kernel and user time together, at 10,000,000 units a second: 25,000,000 units give 2.5.
    return double(ticks(kernel) + ticks(user)) / 1e7;
}
