// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "driveinfo.h"

// The Windows drive records: a drive is a letter.
namespace DiskUsageGlobal {

// Fills drive for the drive letter with root path rootPath ("C:\"). A query
// that fails (no medium, a drive gone since it was listed) leaves its texts
// empty and its numbers zero; letter, root path and name are always set.
void readVolumeInfo(char letter, const QString &rootPath, TDriveInfo &drive);

} // namespace DiskUsageGlobal
