// SPDX-License-Identifier: GPL-3.0-or-later
#include "driveicon.h"

#include <QIcon>

namespace DiskUsageGlobal {

QPixmap driveTileIcon(const TDriveInfo &drive)
{
    constexpr int kSize = 48;
    // A mount point's icon from the file icon provider is a folder, drawn at 16
    // pixels whatever the size asked: the icon theme names drives by kind.
    QStringList names;
    if (drive.solidState)
        names << QStringLiteral("drive-harddisk-solidstate");
    names << QStringLiteral("drive-harddisk");
    for (const QString &name : std::as_const(names)) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) {
            const QPixmap pixmap = icon.pixmap(kSize, kSize);
            if (!pixmap.isNull())
                return pixmap;
        }
    }
    return QPixmap(QStringLiteral(":/resources/images/DriveHarddisk48.png"));
}

} // namespace DiskUsageGlobal
