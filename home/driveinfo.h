// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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
    // No spinning disk under it (Linux: the disk's queue/rotational is 0); the
    // tile shows a solid-state drive's icon.
    bool solidState = false;
};

// Empties drives and refills it with one record per fixed drive, ordered by mount point.
void listFixedDrives(QList<TDriveInfo> &drives);

// File-system flag bits, with the values the Windows volume query reports, in
// the order of TDriveInfo::features.
enum FileSystemFlag : quint32 {
    FileCasePreservedNames = 0x00000002,
    FileCaseSensitiveSearch = 0x00000001,
    FileFileCompression = 0x00000010,
    FileNamedStreams = 0x00040000,
    FilePersistentAcls = 0x00000008,
    FileReadOnlyVolume = 0x00080000,
    FileSequentialWriteOnce = 0x00100000,
    FileSupportsEncryption = 0x00020000,
    FileSupportsExtendedAttributes = 0x00800000,
    FileSupportsHardLinks = 0x00400000,
    FileSupportsObjectIds = 0x00010000,
    FileSupportsOpenByFileId = 0x01000000,
    FileSupportsReparsePoints = 0x00000080,
    FileSupportsSparseFiles = 0x00000040,
    FileSupportsTransactions = 0x00200000,
    FileSupportsUsnJournal = 0x02000000,
    FileUnicodeOnDisk = 0x00000004,
    FileVolumeIsCompressed = 0x00008000,
    FileVolumeQuotas = 0x00000020,
};

// The flag bit behind features[index], 0 <= index < kDriveFeatureCount.
quint32 driveFeatureFlag(int index);
// One boolean per feature, true when its bit is set in flags.
std::array<bool, kDriveFeatureCount> featuresFromFlags(quint32 flags);

// What was learnt about one volume, before it is turned into display texts.
struct TVolumeFacts
{
    QString label;              // empty: none
    QString mountPoint;
    bool hasSerial = false;
    quint32 serial = 0;
    QString fileSystem;
    bool hasSpace = false;      // false: the volume's sizes could not be read
    quint64 maxComponentLength = 0;
    quint64 totalBytes = 0;
    quint64 userFreeBytes = 0;  // what the user may still write, not the volume's free bytes
    quint64 totalClusters = 0;
    quint64 freeClusters = 0;
    quint64 clusterBytes = 0;
    quint64 bytesPerSector = 0; // 0: unknown
    quint32 flags = 0;
};

// Writes every field of drive from facts in the display forms below. Unknown
// values give empty texts and zero numbers.
void fillDriveInfo(const TVolumeFacts &facts, TDriveInfo &drive);

// "<label> (<mount point>)", with "Local Disk" for a volume without a label.
QString driveDisplayName(const QString &label, const QString &mountPoint);
// The mount point with one trailing "/": "/home" gives "/home/", "/" stays "/".
QString driveRootPath(const QString &mountPoint);
// The folder a drive tile scans: the root path without its trailing separator,
// except for "/" itself ("/home/" gives "/home", "C:\\" gives "C:").
QString driveScanPath(const QString &rootPath);
// Bytes in GB (2^30) with two decimals and the unit: "120.00 GB", "0.50 GB".
QString formatGigabytes(quint64 bytes);
// Free bytes as a percentage of the total, computed in single precision; 0 for an
// empty total.
float freePercentOf(quint64 freeBytes, quint64 totalBytes);
// "25.00%".
QString formatFreePercent(float freePercent);
// Hexadecimal digits right-aligned in four characters, "-" after the fourth
// character, upper case: 0x1A2B3C4D gives "1A2B-3C4D", 0xABCD gives "ABCD-".
QString formatSerialNumber(quint32 serial);
// The used share shown by a drive tile's bar: 100 - freePercent, truncated, 0 to 100.
int usedPercent(float freePercent);
// What a drive tile shows of drive: "<free> free of <total> (<percent>)" and
// its bar's used share. A drive whose sizes could not be read shows no text
// and an empty bar, not a full one.
QString driveTileSizeText(const TDriveInfo &drive);
int driveTileUsedPercent(const TDriveInfo &drive);

} // namespace DiskUsageGlobal
