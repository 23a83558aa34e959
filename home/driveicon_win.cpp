// SPDX-License-Identifier: GPL-3.0-or-later
#include "driveicon.h"

#include "shellservices.h"

namespace DiskUsageGlobal {

// Gets the tile picture from the shell icon lookup, keyed by root path alone.
QPixmap driveTileIcon(const TDriveInfo &drive)
{
    return extraLargeShellIcon(drive.rootPath);
}

} // namespace DiskUsageGlobal
