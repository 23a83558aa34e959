// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>

#include "driveinfo.h"

namespace DiskUsageGlobal {

// The 48-pixel picture of a drive's tile: the desktop's own drive icon for its
// kind (Windows: the shell's icon of its root), else the program's own.
// GUI thread only.
QPixmap driveTileIcon(const TDriveInfo &drive);

} // namespace DiskUsageGlobal
