// SPDX-License-Identifier: GPL-3.0-or-later
#include "pathcompare.h"

namespace DiskUsageGlobal {

bool samePath(const QString &a, const QString &b)
{
    return a == b;
}

} // namespace DiskUsageGlobal
