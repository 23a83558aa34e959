// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <array>

// The fixed drives of the machine and what the home page shows of each.
namespace DiskUsageGlobal {

inline constexpr int kDriveFeatureCount = 19;

struct TDriveInfo
{
    QString name;               // "<label or Local Disk> (<mount point>)"
    char letter = 0;            // no drive letters on this platform
    QString rootPath;           // the mount point with a trailing "/"
    QString serialNumber;
    QString fileSystem;
    QString maxFileNameLength;
    QString totalSpace;         // "465.12 GB"
    QString freeSpace;          // space available to the user, same form
    float freePercent = 0.0f;
    QString freePercentText;    // "25.00%"
    QString totalClusters;
    QString freeClusters;
    QString sectorsPerCluster;
    QString bytesPerSector;
    std::array<bool, kDriveFeatureCount> features{};
};

// Empties drives and refills it with one record per fixed drive, ordered by mount point.
void listFixedDrives(QList<TDriveInfo> &drives);

} // namespace DiskUsageGlobal
