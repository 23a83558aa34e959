// SPDX-License-Identifier: GPL-3.0-or-later
// What a mounted Linux file system offers, in the volume query's flags, and
// its serial number from the UUID udev reports.
#include "driveinfo.h"
#include "driveinfo_linux.h"

#include <QHash>
#include <QStringList>

namespace DiskUsageGlobal {

namespace {

// What the Linux drivers of each type offer. Symbolic links stand in for reparse
// points, file handles (open_by_handle_at) for opening by file ID, and POSIX
// ACLs for persistent ACLs.
quint32 typeFlags(const QString &type)
{
    // The common base for the native Linux types; the table adds compression or encryption bits
    // where a type has them.
    constexpr quint32 posix = FileCaseSensitiveSearch | FileCasePreservedNames | FileUnicodeOnDisk
        | FilePersistentAcls | FileSupportsExtendedAttributes | FileSupportsHardLinks
        | FileSupportsReparsePoints | FileSupportsSparseFiles | FileSupportsOpenByFileId;
    // fuseblk is nearly always ntfs-3g; it carries no subtype in the mount table.
    constexpr quint32 ntfs = FileCaseSensitiveSearch | FileCasePreservedNames | FileUnicodeOnDisk
        | FilePersistentAcls | FileFileCompression | FileNamedStreams | FileSupportsExtendedAttributes
        | FileSupportsHardLinks | FileSupportsObjectIds | FileSupportsOpenByFileId | FileSupportsReparsePoints
        | FileSupportsSparseFiles;
    // FAT names keep their case but are not matched by it, so the case-sensitive bit is left out.
    constexpr quint32 fat = FileCasePreservedNames | FileUnicodeOnDisk;
    // Built on the first call and shared by later ones; the keys must equal the mount table's type
    // names exactly, including case.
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
    // A type missing from the table offers nothing, so only the bits taken from mount options can
    // appear for it.
    return table.value(type, 0);
}

// Most options are compared as whole words, so "noquota" does not count as "quota". The two
// journaled forms carry a value after the equals sign and are therefore matched by prefix.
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
    // The equals sign belongs to each prefix, so "compress-force=lzo" cannot match "compress=" and
    // the order of the two does not matter.
    for (const QLatin1String prefix : {QLatin1String("compress="), QLatin1String("compress-force=")}) {
        // The first matching prefix decides: "compress=zstd:3" leaves "zstd:3" and counts, while
        // "compress=no" leaves "no" and does not.
        if (option.startsWith(prefix))
            return option.mid(prefix.size()) != QLatin1String("no");
    }
    return false;
}

// Drops the dashes and keeps the digits in order, so "ABCD-1234" gives "ABCD1234". One foreign
// character empties the whole result, which keeps serialFromUuid from building a number out of
// part of a malformed text.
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

} // namespace

quint32 fileSystemFlags(const QString &fileSystemType, const QStringList &mountOptions,
                        const QStringList &superOptions)
{
    // Starts from what the type supports; the loop only adds bits and never takes one away.
    quint32 flags = typeFlags(fileSystemType);
    // Both option lists are joined because either may carry a relevant word: an "ro" in one of
    // them is enough to mark the volume read-only.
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
    // A missing UUID arrives as an empty text, gives no digits and ends in the empty check below.
    const QString digits = hexDigitsOnly(uuid.trimmed());
    QString part;
    if (fileSystemType == QLatin1String("vfat") || fileSystemType == QLatin1String("exfat")) {
        // More than eight hex digits would not fit the 32-bit serial; fewer are accepted and read
        // as a smaller number.
        if (digits.size() > 8)
            return false;
        part = digits;
    } else if (digits.size() == 16) {
        // ntfs: the 64-bit volume serial; Windows shows its low half.
        part = digits.right(8);
    } else if (digits.size() >= 8) {
        // Other types use the leading eight digits, so a UUID starting "1b2c3d4e-" gives
        // 0x1B2C3D4E. With fewer than eight digits the part stays empty.
        part = digits.left(8);
    }
    if (part.isEmpty())
        return false;
    bool ok = false;
    // The part holds at most eight digits here, so the value cannot overflow. The serial is
    // written even when parsing fails, so callers must go by the returned result.
    serial = part.toUInt(&ok, 16);
    return ok;
}

} // namespace DiskUsageGlobal
