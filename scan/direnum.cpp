// SPDX-License-Identifier: GPL-3.0-or-later
#include "direnum.h"

namespace DiskUsageGlobal {

DirEnumerator::~DirEnumerator() = default;

TFileTime fileTimeFromUnix(qint64 seconds, qint64 nanoseconds)
{
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr qint64 kEpochDifference = 11644473600;
    constexpr qint64 kTicksPerSecond = 10000000;
    if (seconds < -kEpochDifference)
        return 0;
    const quint64 ticks = quint64(seconds + kEpochDifference) * kTicksPerSecond;
    return ticks + quint64(nanoseconds > 0 ? nanoseconds / 100 : 0);
}

} // namespace DiskUsageGlobal
