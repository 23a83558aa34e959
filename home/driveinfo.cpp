// SPDX-License-Identifier: GPL-3.0-or-later
// Display forms of a drive record and the feature table of the file-system types.
#include "driveinfo.h"

#include <QHash>

namespace DiskUsageGlobal {

namespace {

constexpr quint32 kFeatureFlags[kDriveFeatureCount] = {
    FileCasePreservedNames,    FileCaseSensitiveSearch,        FileFileCompression,
    FileNamedStreams,          FilePersistentAcls,             FileReadOnlyVolume,
    FileSequentialWriteOnce,   FileSupportsEncryption,         FileSupportsExtendedAttributes,
    FileSupportsHardLinks,     FileSupportsObjectIds,          FileSupportsOpenByFileId,
    FileSupportsReparsePoints, FileSupportsSparseFiles,        FileSupportsTransactions,
    FileSupportsUsnJournal,    FileUnicodeOnDisk,              FileVolumeIsCompressed,
    FileVolumeQuotas,
};

// What the Linux drivers of each type offer. Symbolic links stand in for reparse
// points, file handles (open_by_handle_at) for opening by file ID, and POSIX
// ACLs for persistent ACLs.
quint32 typeFlags(const QString &type)
{
    constexpr quint32 posix = FileCaseSensitiveSearch | FileCasePreservedNames | FileUnicodeOnDisk
        | FilePersistentAcls | FileSupportsExtendedAttributes | FileSupportsHardLinks
        | FileSupportsReparsePoints | FileSupportsSparseFiles | FileSupportsOpenByFileId;
    // fuseblk is nearly always ntfs-3g; it carries no subtype in the mount table.
    constexpr quint32 ntfs = FileCaseSensitiveSearch | FileCasePreservedNames | FileUnicodeOnDisk
        | FilePersistentAcls | FileFileCompression | FileNamedStreams | FileSupportsExtendedAttributes
        | FileSupportsHardLinks | FileSupportsObjectIds | FileSupportsOpenByFileId | FileSupportsReparsePoints
        | FileSupportsSparseFiles;
    constexpr quint32 fat = FileCasePreservedNames | FileUnicodeOnDisk;
    static const QHash<QString, quint32> table = {
        {QStringLiteral("ext2"), posix},
        {QStringLiteral("ext3"), posix},
        {QStringLiteral("ext4"), posix | FileSupportsEncryption},
        {QStringLiteral("xfs"), posix},
        {QStringLiteral("btrfs"), posix | FileFileCompression},
        {QStringLiteral("f2fs"), posix | FileFileCompression | FileSupportsEncryption},
        {QStringLiteral("jfs"), posix},
        {QStringLiteral("reiserfs"), posix},
        {QStringLiteral("zfs"), posix | FileFileCompression | FileSupportsEncryption},
        {QStringLiteral("bcachefs"), posix | FileFileCompression | FileSupportsEncryption},
        {QStringLiteral("ntfs"), ntfs},
        {QStringLiteral("ntfs3"), ntfs},
        {QStringLiteral("fuseblk"), ntfs},
        {QStringLiteral("vfat"), fat},
        {QStringLiteral("exfat"), fat},
    };
    return table.value(type, 0);
}

bool isQuotaOption(const QString &option)
{
    static const QStringList names = {
        QStringLiteral("quota"),       QStringLiteral("usrquota"),    QStringLiteral("grpquota"),
        QStringLiteral("prjquota"),    QStringLiteral("uquota"),      QStringLiteral("gquota"),
        QStringLiteral("pquota"),      QStringLiteral("qnoenforce"),  QStringLiteral("uqnoenforce"),
        QStringLiteral("gqnoenforce"), QStringLiteral("pqnoenforce"),
    };
    return names.contains(option) || option.startsWith(QLatin1String("usrjquota="))
        || option.startsWith(QLatin1String("grpjquota="));
}

bool isCompressOption(const QString &option)
{
    // btrfs: "compress", "compress=zstd:3", "compress-force=lzo"; "compress=no" turns it off.
    if (option == QLatin1String("compress") || option == QLatin1String("compress-force"))
        return true;
    for (const QLatin1String prefix : {QLatin1String("compress="), QLatin1String("compress-force=")}) {
        if (option.startsWith(prefix))
            return option.mid(prefix.size()) != QLatin1String("no");
    }
    return false;
}

QString hexDigitsOnly(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c == QLatin1Char('-'))
            continue;
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return {};
        digits.append(c);
    }
    return digits;
}

// 2^-30: bytes to GB.
constexpr double kBytesToGigabytes = 9.313225746154785e-10;

} // namespace

quint32 driveFeatureFlag(int index)
{
    return index >= 0 && index < kDriveFeatureCount ? kFeatureFlags[index] : 0;
}

std::array<bool, kDriveFeatureCount> featuresFromFlags(quint32 flags)
{
    std::array<bool, kDriveFeatureCount> features{};
    for (int i = 0; i < kDriveFeatureCount; ++i)
        features[i] = (flags & kFeatureFlags[i]) != 0;
    return features;
}

quint32 fileSystemFlags(const QString &fileSystemType, const QStringList &mountOptions,
                        const QStringList &superOptions)
{
    quint32 flags = typeFlags(fileSystemType);
    QStringList options = mountOptions;
    options += superOptions;
    for (const QString &option : std::as_const(options)) {
        if (option == QLatin1String("ro"))
            flags |= FileReadOnlyVolume;
        else if (isQuotaOption(option))
            flags |= FileVolumeQuotas;
        else if (fileSystemType == QLatin1String("btrfs") && isCompressOption(option))
            flags |= FileVolumeIsCompressed;
    }
    return flags;
}

bool serialFromUuid(const QString &fileSystemType, const QString &uuid, quint32 &serial)
{
    const QString digits = hexDigitsOnly(uuid.trimmed());
    QString part;
    if (fileSystemType == QLatin1String("vfat") || fileSystemType == QLatin1String("exfat")) {
        if (digits.size() > 8)
            return false;
        part = digits;
    } else if (digits.size() == 16) {
        // ntfs: the 64-bit volume serial; Windows shows its low half.
        part = digits.right(8);
    } else if (digits.size() >= 8) {
        part = digits.left(8);
    }
    if (part.isEmpty())
        return false;
    bool ok = false;
    serial = part.toUInt(&ok, 16);
    return ok;
}

void fillDriveInfo(const TVolumeFacts &facts, TDriveInfo &drive)
{
    drive = TDriveInfo();
    drive.name = driveDisplayName(facts.label, facts.mountPoint);
    drive.letter = 0;
    drive.rootPath = driveRootPath(facts.mountPoint);
    if (facts.hasSerial)
        drive.serialNumber = formatSerialNumber(facts.serial);
    drive.fileSystem = facts.fileSystem.left(255);
    if (facts.hasSpace) {
        drive.maxFileNameLength = QString::number(facts.maxComponentLength);
        drive.totalSpace = formatGigabytes(facts.totalBytes);
        drive.freeSpace = formatGigabytes(facts.userFreeBytes);
        drive.freePercent = freePercentOf(facts.userFreeBytes, facts.totalBytes);
        drive.freePercentText = formatFreePercent(drive.freePercent);
        drive.totalClusters = QString::number(facts.totalClusters);
        drive.freeClusters = QString::number(facts.freeClusters);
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
    if (rootPath.size() > 1 && rootPath.endsWith(QLatin1Char('/')))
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
    const float scaled = float(freeGigabytes) * 100.0f;
    return float(double(scaled) / totalGigabytes);
}

QString formatFreePercent(float freePercent)
{
    return QString::number(double(freePercent), 'f', 2) + QLatin1Char('%');
}

QString formatSerialNumber(quint32 serial)
{
    QString text = QStringLiteral("%1").arg(serial, 4, 16, QLatin1Char(' '));
    text.insert(4, QLatin1Char('-'));
    return text.toUpper();
}

int usedPercent(float freePercent)
{
    const float used = 100.0f - freePercent;
    if (!(used > 0.0f))
        return 0;
    if (used >= 100.0f)
        return 100;
    return int(used);
}

} // namespace DiskUsageGlobal
