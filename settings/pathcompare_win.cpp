// SPDX-License-Identifier: GPL-3.0-or-later
#include "pathcompare.h"

namespace DiskUsageGlobal {

// NTFS and FAT names are case-insensitive for the user, so C:\Data and c:\data
// are one folder.
bool samePath(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

} // namespace DiskUsageGlobal
