// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace DiskUsageGlobal {

// True when the two texts name the same folder as the platform's file system
// compares names: exactly on Linux, where "/x/Data" and "/x/data" are two
// folders; ignoring letter case on Windows. Neither path is resolved or cleaned.
bool samePath(const QString &a, const QString &b);

} // namespace DiskUsageGlobal
