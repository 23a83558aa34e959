// SPDX-License-Identifier: GPL-3.0-or-later
// Display forms of a drive record and the order of its features.
#include "driveinfo.h"

#include <QCoreApplication>

#include "direnum.h"

namespace DiskUsageGlobal {

namespace {

// Turns the raw facts about one volume into the texts and numbers of a drive record. fillDriveInfo
// runs the conversion and hands each value to a small formatter; the tile functions later read the
// finished record. This table ties the features to their bits: entry i belongs to
// TDriveInfo::features[i], so its order must stay that of the FileSystemFlag list.
constexpr quint32 kFeatureFlags[kDriveFeatureCount] = {
    FileCasePreservedNames,    FileCaseSensitiveSearch,        FileFileCompression,
    FileNamedStreams,          FilePersistentAcls,             FileReadOnlyVolume,
    FileSequentialWriteOnce,   FileSupportsEncryption,         FileSupportsExtendedAttributes,
    FileSupportsHardLinks,     FileSupportsObjectIds,          FileSupportsOpenByFileId,
    FileSupportsReparsePoints, FileSupportsSparseFiles,        FileSupportsTransactions,
    FileSupportsUsnJournal,    FileUnicodeOnDisk,              FileVolumeIsCompressed,
    FileVolumeQuotas,
};

// 2^-30: bytes to GB.
constexpr double kBytesToGigabytes = 9.313225746154785e-10;

} // namespace

quint32 driveFeatureFlag(int index)
{
    // An index outside the table gives 0, which matches no flag bit.
    return index >= 0 && index < kDriveFeatureCount ? kFeatureFlags[index] : 0;
}

std::array<bool, kDriveFeatureCount> featuresFromFlags(quint32 flags)
{
    std::array<bool, kDriveFeatureCount> features{};
    for (int i = 0; i < kDriveFeatureCount; ++i)
        features[i] = (flags & kFeatureFlags[i]) != 0;
    return features;
}

void fillDriveInfo(const TVolumeFacts &facts, TDriveInfo &drive)
{
    // Clears what an earlier fill left behind, solidState included, so a caller sets that field
    // after this call.
    drive = TDriveInfo();
    drive.name = driveDisplayName(facts.label, facts.mountPoint);
    drive.letter = 0;
    drive.rootPath = driveRootPath(facts.mountPoint);
    if (facts.hasSerial)
        drive.serialNumber = formatSerialNumber(facts.serial);
    drive.fileSystem = facts.fileSystem.left(255);
    // Without sizes these texts stay empty, and the tile functions take an empty totalSpace to
    // mean unknown.
    if (facts.hasSpace) {
        drive.maxFileNameLength = QString::number(facts.maxComponentLength);
        drive.totalSpace = formatGigabytes(facts.totalBytes);
        drive.freeSpace = formatGigabytes(facts.userFreeBytes);
        drive.freePercent = freePercentOf(facts.userFreeBytes, facts.totalBytes);
        drive.freePercentText = formatFreePercent(drive.freePercent);
        drive.totalClusters = QString::number(facts.totalClusters);
        drive.freeClusters = QString::number(facts.freeClusters);
        // Zero means unknown and would divide by zero below; 4096-byte clusters on 512-byte
        // sectors give 8.
        if (facts.bytesPerSector > 0) {
            drive.bytesPerSector = QString::number(facts.bytesPerSector);
            drive.sectorsPerCluster = QString::number(facts.clusterBytes / facts.bytesPerSector);
        }
    }
    drive.features = featuresFromFlags(facts.flags);
}

QString driveDisplayName(const QString &label, const QString &mountPoint)
{
    const QString shown = label.isEmpty() ? QStringLiteral("Local Disk") : label;
    return shown + QLatin1String(" (") + mountPoint + QLatin1Char(')');
}

QString driveRootPath(const QString &mountPoint)
{
    if (mountPoint.isEmpty() || mountPoint.endsWith(QLatin1Char('/')))
        return mountPoint;
    return mountPoint + QLatin1Char('/');
}

QString driveScanPath(const QString &rootPath)
{
    // The length test keeps "/" whole, as chopping it would leave an empty path.
    if (rootPath.size() > 1 && rootPath.endsWith(kPathSeparator))
        return rootPath.chopped(1);
    return rootPath;
}

QString formatGigabytes(quint64 bytes)
{
    return QString::number(double(bytes) * kBytesToGigabytes, 'f', 2) + QLatin1String(" GB");
}

float freePercentOf(quint64 freeBytes, quint64 totalBytes)
{
    const double totalGigabytes = double(totalBytes) * kBytesToGigabytes;
    if (totalGigabytes <= 0.0)
        return 0.0f;
    const double freeGigabytes = double(freeBytes) * kBytesToGigabytes;
    // Narrowed to float before scaling, so the result keeps single precision: 120 GB free of 480
    // GB is 12000 / 480 = 25.
    const float scaled = float(freeGigabytes) * 100.0f;
    return float(double(scaled) / totalGigabytes);
}

QString formatFreePercent(float freePercent)
{
    return QString::number(double(freePercent), 'f', 2) + QLatin1Char('%');
}

QString formatSerialNumber(quint32 serial)
{
    // Padding to four characters keeps the insert position inside the text: 0xAB becomes two
    // spaces, then "AB-".
    QString text = QStringLiteral("%1").arg(serial, 4, 16, QLatin1Char(' '));
    text.insert(4, QLatin1Char('-'));
    return text.toUpper();
}

int usedPercent(float freePercent)
{
    const float used = 100.0f - freePercent;
    // Written as a negation so that a NaN also ends here instead of reaching the int conversion.
    if (!(used > 0.0f))
        return 0;
    if (used >= 100.0f)
        return 100;
    // Truncation keeps a nearly full drive below 100: 0.5 percent free gives 99.
    return int(used);
}

QString driveTileSizeText(const TDriveInfo &drive)
{
    if (drive.totalSpace.isEmpty())
        return {};
    return QCoreApplication::translate("DiskUsageForm", "%1 free of %2 (%3)")
        .arg(drive.freeSpace, drive.totalSpace, drive.freePercentText);
}

int driveTileUsedPercent(const TDriveInfo &drive)
{
    // Unknown sizes leave freePercent at 0, which usedPercent alone would turn into a full bar.
    return drive.totalSpace.isEmpty() ? 0 : usedPercent(drive.freePercent);
}

} // namespace DiskUsageGlobal
