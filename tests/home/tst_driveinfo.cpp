// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include "driveinfo.h"
#include "driveinfo_linux.h"
#include "mountinfo_linux.h"

using namespace DiskUsageGlobal;

// Checks how mount entries and file system figures become the texts, percentages and feature marks
// of a drive entry. Most tests build a TVolumeFacts or TMountEntry by hand, pass it to
// fillDriveInfo or readVolumeInfo, and compare the resulting TDriveInfo fields and tile helpers
// with fixed values. Two tests leave the made-up data: one holds the drives of the running machine
// against QStorageInfo, the other creates ext2 images with mke2fs and probes them. The class has
// no fields, so the tests share no state and can run alone or in any order.
class DriveInfoTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot ending in _data first to fill a table, then runs the slot of the same
    // name once per row, so the two names must stay paired.
    void spaceTexts_data();
    void spaceTexts();
    void serialNumber_data();
    void serialNumber();
    void serialFromUuidText_data();
    void serialFromUuidText();
    void namesAndPaths_data();
    void namesAndPaths();
    void fileSystemFlagBits_data();
    void fileSystemFlagBits();
    void featuresFollowFlagBits();
    void sectorsFromLogicalBlockSize();
    void failedSpaceQueryLeavesTextsEmpty();
    void vanishedMountPoint();
    void folderThatIsNoLongerAMountPoint();
    void realDrivesMatchStorageInfo();
    void labelAndUuidFromTheDevice_data();
    void labelAndUuidFromTheDevice();
};

// Each row gives sizes in bytes, the three expected texts and the whole-number used percentage of
// the bar. "GB" in the texts means 2^30 bytes, so 120 * GiB reads "120.00 GB".
void DriveInfoTest::spaceTexts_data()
{
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("userFree");
    QTest::addColumn<QString>("totalText");
    QTest::addColumn<QString>("freeText");
    QTest::addColumn<QString>("percentText");
    QTest::addColumn<int>("bar");
    constexpr quint64 GiB = quint64(1) << 30;
    QTest::newRow("120-GiB-30-free") << 120 * GiB << 30 * GiB << "120.00 GB" << "30.00 GB" << "25.00%" << 75;
    QTest::newRow("three-half-GiB") << 3 * (GiB / 2) << quint64(0) << "1.50 GB" << "0.00 GB" << "0.00%" << 100;
    QTest::newRow("half-GiB-all-free") << GiB / 2 << GiB / 2 << "0.50 GB" << "0.50 GB" << "100.00%" << 0;
    // The text is rounded but the bar is cut off: one third free shows "33.33%", and the 66.67
    // used becomes 66, not 67.
    QTest::newRow("third-free-truncates-bar") << 3 * GiB << GiB << "3.00 GB" << "1.00 GB" << "33.33%" << 66;
    QTest::newRow("seventh-free") << 7 * GiB << GiB << "7.00 GB" << "1.00 GB" << "14.29%" << 85;
    // 499421655040 / 2^30 is about 465.123, and 10737418 bytes are just under a hundredth of a
    // GiB, shown as "0.01 GB". The free share, about 0.002 percent, rounds to "0.00%", yet the bar
    // stays at 99 because 99.998 is cut off.
    QTest::newRow("rounds-to-two-decimals") << quint64(499421655040) << quint64(10737418) << "465.12 GB"
                                            << "0.01 GB" << "0.00%" << 99;
    QTest::newRow("no-grouping-above-1000-GB") << 2000 * GiB << 1000 * GiB << "2000.00 GB" << "1000.00 GB"
                                               << "50.00%" << 50;
    // A volume that reports zero bytes must not be divided by its total. Its free share counts as
    // 0, so the bar reads 100; this differs from a failed query, where the tile bar is 0.
    QTest::newRow("empty-total-no-division") << quint64(0) << quint64(0) << "0.00 GB" << "0.00 GB" << "0.00%" << 100;
}

void DriveInfoTest::spaceTexts()
{
    QFETCH(quint64, total);
    QFETCH(quint64, userFree);
    QFETCH(QString, totalText);
    QFETCH(QString, freeText);
    QFETCH(QString, percentText);
    QFETCH(int, bar);
    TVolumeFacts facts;
    facts.mountPoint = QStringLiteral("/data");
    // Marks the sizes as valid; without it fillDriveInfo leaves the size texts empty.
    facts.hasSpace = true;
    facts.totalBytes = total;
    facts.userFreeBytes = userFree;
    TDriveInfo drive;
    fillDriveInfo(facts, drive);
    QCOMPARE(drive.totalSpace, totalText);
    QCOMPARE(drive.freeSpace, freeText);
    QCOMPARE(drive.freePercentText, percentText);
    QCOMPARE(usedPercent(drive.freePercent), bar);
    // The tile helper has to agree with usedPercent whenever sizes are known; they part only when
    // the query failed.
    QCOMPARE(driveTileUsedPercent(drive), bar);
    QCOMPARE(driveTileSizeText(drive), freeText + QLatin1String(" free of ") + totalText + QLatin1String(" (")
                                           + percentText + QLatin1Char(')'));
}

// The number is written in upper-case hex without leading zeros, padded with blanks to four
// characters, and a hyphen follows the fourth. So 0x12 gives two blanks, "12" and "-", and
// 0x00AB12CD splits as "AB12-CD" rather than "00AB-12CD".
void DriveInfoTest::serialNumber_data()
{
    QTest::addColumn<quint32>("serial");
    QTest::addColumn<QString>("text");
    QTest::newRow("ABCD-trailing-hyphen") << quint32(0xABCD) << "ABCD-";
    QTest::newRow("12-padded-with-blanks") << quint32(0x12) << "  12-";
    QTest::newRow("1A2B3C4D") << quint32(0x1A2B3C4D) << "1A2B-3C4D";
    QTest::newRow("AB12CD-leading-zeros-dropped") << quint32(0x00AB12CD) << "AB12-CD";
    QTest::newRow("zero") << quint32(0) << "   0-";
    QTest::newRow("all-bits") << quint32(0xFFFFFFFF) << "FFFF-FFFF";
}

void DriveInfoTest::serialNumber()
{
    QFETCH(quint32, serial);
    QFETCH(QString, text);
    QCOMPARE(formatSerialNumber(serial), text);
}

// The type decides which part of the UUID text becomes the 32-bit serial: the whole eight digits
// for vfat and exfat, the low half for ntfs3, the first eight digits for ext4.
void DriveInfoTest::serialFromUuidText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<bool>("found");
    QTest::addColumn<quint32>("serial");
    QTest::newRow("vfat-serial") << "vfat" << "ABCD-1234" << true << quint32(0xABCD1234);
    QTest::newRow("exfat-serial") << "exfat" << "1a2b-3c4d" << true << quint32(0x1A2B3C4D);
    // Of 0123456789ABCDEF the last eight digits, 89ABCDEF, are kept.
    QTest::newRow("ntfs-low-half") << "ntfs3" << "0123456789ABCDEF" << true << quint32(0x89ABCDEF);
    QTest::newRow("ext4-first-32-bits") << "ext4" << "b9f1a2c3-4d5e-6f70-8192-a3b4c5d6e7f8" << true
                                        << quint32(0xB9F1A2C3);
    QTest::newRow("no-uuid") << "ext4" << "" << false << quint32(0);
    QTest::newRow("not-hex") << "ext4" << "zzzzzzzz-0000" << false << quint32(0);
    // Sixteen digits are fine for ntfs3 but not for vfat, so the length is judged by type and the
    // text is refused rather than shortened.
    QTest::newRow("vfat-too-long") << "vfat" << "0123456789ABCDEF" << false << quint32(0);
}

void DriveInfoTest::serialFromUuidText()
{
    QFETCH(QString, type);
    QFETCH(QString, uuid);
    QFETCH(bool, found);
    QFETCH(quint32, serial);
    quint32 value = 0;
    QCOMPARE(serialFromUuid(type, uuid, value), found);
    // The output value is compared only on success; the rows that fail say nothing about what it
    // holds afterwards.
    if (found)
        QCOMPARE(value, serial);
}

// An empty label falls back to "Local Disk" in the name. The root path ends in a slash, which must
// not be doubled for "/", and the scan path drops that slash again except for "/" itself.
void DriveInfoTest::namesAndPaths_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("rootPath");
    QTest::addColumn<QString>("scanPath");
    QTest::newRow("root-unlabelled") << "" << "/" << "Local Disk (/)" << "/" << "/";
    QTest::newRow("home") << "" << "/home" << "Local Disk (/home)" << "/home/" << "/home";
    QTest::newRow("labelled") << "Data" << "/mnt/data" << "Data (/mnt/data)" << "/mnt/data/" << "/mnt/data";
    QTest::newRow("space-in-both") << "My Disk" << "/mnt/My Disk" << "My Disk (/mnt/My Disk)" << "/mnt/My Disk/"
                                   << "/mnt/My Disk";
}

void DriveInfoTest::namesAndPaths()
{
    QFETCH(QString, label);
    QFETCH(QString, mountPoint);
    QFETCH(QString, name);
    QFETCH(QString, rootPath);
    QFETCH(QString, scanPath);
    TVolumeFacts facts;
    facts.label = label;
    facts.mountPoint = mountPoint;
    TDriveInfo drive;
    fillDriveInfo(facts, drive);
    QCOMPARE(drive.name, name);
    QCOMPARE(drive.rootPath, rootPath);
    // Mount points have no drive letter, so the field stays at the zero character.
    QCOMPARE(drive.letter, char(0));
    QCOMPARE(driveScanPath(drive.rootPath), scanPath);
}

// Read-only is taken from the options of the mount, quota and compression from those of the
// superblock, and the other bits here from the type. Each row looks at one bit.
void DriveInfoTest::fileSystemFlagBits_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("mountOptions");
    QTest::addColumn<QStringList>("superOptions");
    QTest::addColumn<quint32>("flag");
    QTest::addColumn<bool>("set");
    const QStringList rw{QStringLiteral("rw"), QStringLiteral("relatime")};
    const QStringList ro{QStringLiteral("ro"), QStringLiteral("relatime")};
    QTest::newRow("ext4-rw-not-read-only") << "ext4" << rw << rw << quint32(FileReadOnlyVolume) << false;
    // The same file system can be writable in its superblock and read-only at this mount; the "ro"
    // of the mount is enough to set the bit.
    QTest::newRow("ext4-ro-read-only") << "ext4" << ro << rw << quint32(FileReadOnlyVolume) << true;
    QTest::newRow("ext4-case-sensitive") << "ext4" << rw << rw << quint32(FileCaseSensitiveSearch) << true;
    QTest::newRow("ext4-no-quota-options") << "ext4" << rw << rw << quint32(FileVolumeQuotas) << false;
    QTest::newRow("ext4-usrquota") << "ext4" << rw << QStringList{QStringLiteral("usrquota")}
                                   << quint32(FileVolumeQuotas) << true;
    // Journalled quotas appear as an option with a value, so comparing with whole words such as
    // "usrquota" would miss them.
    QTest::newRow("ext4-journalled-quota") << "ext4" << rw << QStringList{QStringLiteral("usrjquota=aquota.user")}
                                           << quint32(FileVolumeQuotas) << true;
    QTest::newRow("xfs-prjquota") << "xfs" << rw << QStringList{QStringLiteral("prjquota")}
                                  << quint32(FileVolumeQuotas) << true;
    QTest::newRow("btrfs-compress") << "btrfs" << rw << QStringList{QStringLiteral("compress=zstd:3")}
                                    << quint32(FileVolumeIsCompressed) << true;
    // The option name alone is not enough: the value "no" means that compression is off.
    QTest::newRow("btrfs-compress-no") << "btrfs" << rw << QStringList{QStringLiteral("compress=no")}
                                       << quint32(FileVolumeIsCompressed) << false;
    QTest::newRow("btrfs-uncompressed") << "btrfs" << rw << rw << quint32(FileVolumeIsCompressed) << false;
    QTest::newRow("vfat-case-insensitive") << "vfat" << rw << rw << quint32(FileCaseSensitiveSearch) << false;
    QTest::newRow("vfat-no-hard-links") << "vfat" << rw << rw << quint32(FileSupportsHardLinks) << false;
    QTest::newRow("ntfs3-named-streams") << "ntfs3" << rw << rw << quint32(FileNamedStreams) << true;
    QTest::newRow("ext4-no-named-streams") << "ext4" << rw << rw << quint32(FileNamedStreams) << false;
}

void DriveInfoTest::fileSystemFlagBits()
{
    QFETCH(QString, type);
    QFETCH(QStringList, mountOptions);
    QFETCH(QStringList, superOptions);
    QFETCH(quint32, flag);
    QFETCH(bool, set);
    // Masking with the row's flag leaves the other bits out, so a row does not break when the type
    // gains a further flag.
    QCOMPARE((fileSystemFlags(type, mountOptions, superOptions) & flag) != 0, set);
}

// Ties feature rows to flag bits by index. The positions matter because callers read features by
// number, as the checks on 1, 5 and 18 in this class do.
void DriveInfoTest::featuresFollowFlagBits()
{
    const auto two = featuresFromFlags(FileCasePreservedNames | FileUnicodeOnDisk);
    for (int i = 0; i < kDriveFeatureCount; ++i)
        QVERIFY2(two[i] == (i == 0 || i == 16), qPrintable(QStringLiteral("feature %1").arg(i)));

    // Every row has a bit of its own: all bits set gives all rows, each bit one row.
    quint32 all = 0;
    for (int i = 0; i < kDriveFeatureCount; ++i)
        all |= driveFeatureFlag(i);
    const auto every = featuresFromFlags(all);
    // std::count returns a signed difference type, and QCOMPARE wants both sides of the same type,
    // hence the cast.
    QCOMPARE(int(std::count(every.begin(), every.end(), true)), kDriveFeatureCount);
    QCOMPARE(featuresFromFlags(FileVolumeQuotas)[18], true);
    QCOMPARE(featuresFromFlags(FileCaseSensitiveSearch)[1], true);
}

void DriveInfoTest::sectorsFromLogicalBlockSize()
{
    TVolumeFacts facts;
    facts.mountPoint = QStringLiteral("/");
    facts.hasSpace = true;
    facts.maxComponentLength = 255;
    facts.totalClusters = 66053021;
    facts.freeClusters = 61808125;
    facts.clusterBytes = 4096;
    facts.bytesPerSector = 512;
    TDriveInfo drive;
    fillDriveInfo(facts, drive);
    QCOMPARE(drive.maxFileNameLength, QStringLiteral("255"));
    QCOMPARE(drive.totalClusters, QStringLiteral("66053021"));
    QCOMPARE(drive.freeClusters, QStringLiteral("61808125"));
    QCOMPARE(drive.bytesPerSector, QStringLiteral("512"));
    // Sectors per cluster is derived, not read: 4096 / 512 = 8.
    QCOMPARE(drive.sectorsPerCluster, QStringLiteral("8"));

    // Counts beyond 32 bits (a large disk with small blocks) are written whole.
    facts.totalClusters = quint64(5) << 32;
    // A sector size of zero means unknown: no division may happen, and since drive is reused, the
    // "512" and "8" of the first fill must be cleared as well.
    facts.bytesPerSector = 0;
    fillDriveInfo(facts, drive);
    QCOMPARE(drive.totalClusters, QStringLiteral("21474836480"));
    QVERIFY(drive.bytesPerSector.isEmpty());
    QVERIFY(drive.sectorsPerCluster.isEmpty());
}

// hasSpace is left at its default here. Name, type, serial and features do not depend on the space
// query and must still be filled, while the size texts stay empty.
void DriveInfoTest::failedSpaceQueryLeavesTextsEmpty()
{
    TVolumeFacts facts;
    facts.mountPoint = QStringLiteral("/data");
    facts.fileSystem = QStringLiteral("xfs");
    facts.hasSerial = true;
    facts.serial = 0x1A2B3C4D;
    facts.flags = FileCaseSensitiveSearch;
    facts.totalBytes = quint64(1) << 40;   // not to be shown: the query failed
    TDriveInfo drive;
    // An old text in a reused entry must be wiped, not just left unset.
    drive.totalSpace = QStringLiteral("stale");
    fillDriveInfo(facts, drive);
    QCOMPARE(drive.name, QStringLiteral("Local Disk (/data)"));
    QCOMPARE(drive.fileSystem, QStringLiteral("xfs"));
    QCOMPARE(drive.serialNumber, QStringLiteral("1A2B-3C4D"));
    QVERIFY(drive.features[1]);
    for (const QString *text : {&drive.totalSpace, &drive.freeSpace, &drive.freePercentText, &drive.maxFileNameLength,
                                &drive.totalClusters, &drive.freeClusters, &drive.sectorsPerCluster,
                                &drive.bytesPerSector})
        QVERIFY2(text->isEmpty(), qPrintable(*text));
    QCOMPARE(drive.freePercent, 0.0f);
    // The tile shows no sizes and an empty bar rather than " free of  ()" and a full one.
    QCOMPARE(driveTileSizeText(drive), QString());
    // usedPercent would turn a free share of 0 into 100, so the tile has to tell unknown sizes
    // from a full volume.
    QCOMPARE(driveTileUsedPercent(drive), 0);
}

// The path does not exist, so the space query cannot succeed; what the mount entry itself carries
// must still reach the drive entry.
void DriveInfoTest::vanishedMountPoint()
{
    TMountEntry mount;
    mount.major = 8;
    mount.minor = 1;
    mount.mountPoint = QStringLiteral("/nonexistent-kestrune-mount/data");
    mount.fileSystemType = QStringLiteral("ext4");
    mount.source = QStringLiteral("/dev/nonexistent-kestrune");
    mount.mountOptions = {QStringLiteral("ro")};
    TDriveInfo drive;
    readVolumeInfo(mount, drive);
    QCOMPARE(drive.name, QStringLiteral("Local Disk (/nonexistent-kestrune-mount/data)"));
    QCOMPARE(drive.rootPath, QStringLiteral("/nonexistent-kestrune-mount/data/"));
    QCOMPARE(drive.fileSystem, QStringLiteral("ext4"));
    QVERIFY(drive.features[5]);   // "Read Only Volume" comes from the mount, not the query
    QVERIFY(drive.totalSpace.isEmpty());
    QVERIFY(drive.maxFileNameLength.isEmpty());
    QCOMPARE(drive.freePercent, 0.0f);
}

void DriveInfoTest::folderThatIsNoLongerAMountPoint()
{
    // The folder still exists but the file system has been unmounted from it:
    // what statvfs says there belongs to the file system underneath.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TMountEntry mount;
    // Device numbers that do not match those of the folder. The folder exists and a space query on
    // it would succeed, so the sizes can stay empty only if the mismatch is noticed.
    mount.major = 4095;
    mount.minor = 4095;
    mount.mountPoint = folder.path();
    mount.fileSystemType = QStringLiteral("ext4");
    TDriveInfo drive;
    readVolumeInfo(mount, drive);
    QCOMPARE(drive.rootPath, folder.path() + QLatin1Char('/'));
    QVERIFY2(drive.totalSpace.isEmpty(), qPrintable(drive.totalSpace));
}

void DriveInfoTest::realDrivesMatchStorageInfo()
{
    QList<TDriveInfo> drives;
    // listFixedDrives must replace the list, not add to it; a leftover blank entry would fail the
    // checks in the loop.
    drives.append(TDriveInfo());   // emptied first
    listFixedDrives(drives);

    bool haveRoot = false;
    QString previous;
    for (const TDriveInfo &drive : std::as_const(drives)) {
        const QString path = driveScanPath(drive.rootPath);
        // Paths must rise strictly, which checks the sort order and rules out listing a mount
        // point twice.
        QVERIFY2(previous.isEmpty() || previous < path, qPrintable(previous + QLatin1String(" before ") + path));
        previous = path;
        haveRoot = haveRoot || path == QLatin1String("/");
        const QStorageInfo storage(path);
        // QStorageInfo reports the mount that holds a path, so rootPath equals path only if the
        // path is a mount point itself.
        QVERIFY2(storage.isValid() && storage.rootPath() == path, qPrintable(path));
        QCOMPARE(drive.fileSystem, QString::fromLatin1(storage.fileSystemType()));
        // The total is steady enough to compare as text. Free space can change between the two
        // queries, so its percentage is only checked for being present.
        QCOMPARE(drive.totalSpace, formatGigabytes(quint64(storage.bytesTotal())));
        QVERIFY2(!drive.maxFileNameLength.isEmpty(), qPrintable(path));
        QVERIFY(!drive.freePercentText.isEmpty());
    }

    // A root file system on a local disk (not a container's overlay) is a drive.
    const QStorageInfo root = QStorageInfo::root();
    const QString device = QString::fromLocal8Bit(root.device());
    // The root is expected in the list only if its type is accepted and its device lies under
    // /dev/ and is no loop device; on other machines this check is skipped and the list may lack
    // "/".
    if (isLocalBlockFileSystem(QString::fromLatin1(root.fileSystemType())) && device.startsWith(QLatin1String("/dev/"))
        && !device.startsWith(QLatin1String("/dev/loop")))
        QVERIFY2(haveRoot, qPrintable(QLatin1String("root on ") + device + QLatin1String(" not listed")));
}

void DriveInfoTest::labelAndUuidFromTheDevice_data()
{
    QTest::addColumn<QString>("label");   // "" makes a file system without one
    QTest::addColumn<QString>("uuid");
    QTest::newRow("labelled") << "Kestrune Data" << "1a2b3c4d-0000-4000-8000-00000000abcd";
    QTest::newRow("no-label") << "" << "0f1e2d3c-1111-4222-8333-444455556666";
}

// What stands in for udev's /dev/disk links: the file system's own superblock,
// here in an image file, which libblkid reads as it reads a device.
void DriveInfoTest::labelAndUuidFromTheDevice()
{
    QFETCH(QString, label);
    QFETCH(QString, uuid);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("volume.img"));
    // -F lets mke2fs work on a plain file instead of a block device, and -U fixes the UUID so that
    // it can be compared later.
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-t"), QStringLiteral("ext2"),
                          QStringLiteral("-U"), uuid};
    if (!label.isEmpty())
        arguments << QStringLiteral("-L") << label;
    // Without a unit the size counts kilobytes, so the image is 1 MiB; mke2fs creates the file
    // itself.
    arguments << image << QStringLiteral("1024");
    QProcess mkfs;
    mkfs.start(QStringLiteral("/usr/sbin/mke2fs"), arguments);
    // The test needs mke2fs at this path: if it cannot start, or takes more than 20 seconds,
    // waitForFinished returns false and the test fails.
    QVERIFY2(mkfs.waitForFinished(20000) && mkfs.exitCode() == 0, mkfs.readAllStandardError().constData());

    // For the row without a label a successful probe must empty this text, not leave the old one.
    QString readLabel = QStringLiteral("stale");
    QString readUuid;
    QVERIFY(probeBlockIdTags(QFile::encodeName(image), readLabel, readUuid));
    QCOMPARE(readLabel, label);
    QCOMPARE(readUuid, uuid);
    quint32 serial = 0;
    QVERIFY(serialFromUuid(QStringLiteral("ext2"), readUuid, serial));
    // Follows the ext rule for serials: 1a2b3c4d-0000-... gives 0x1A2B3C4D.
    QCOMPARE(serial, uuid.left(8).toUInt(nullptr, 16));

    // Neither a file without a file system nor a missing one gives anything.
    QFile zeros(dir.filePath(QStringLiteral("zeros.img")));
    // Resizing an empty file to 1 MiB makes it read as zeros, so there is no superblock to find.
    QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.resize(1 << 20));
    zeros.close();
    QString untouched = QStringLiteral("kept");
    QVERIFY(!probeBlockIdTags(QFile::encodeName(zeros.fileName()), untouched, readUuid));
    QVERIFY(!probeBlockIdTags(QFile::encodeName(dir.filePath(QStringLiteral("none.img"))), untouched, readUuid));
    // A failed probe leaves the caller's label alone, unlike a successful one that finds no label.
    QCOMPARE(untouched, QStringLiteral("kept"));
}

// No application object is created; the one child process is waited for with a blocking call and
// needs no running event loop. The moc output is included below because the Q_OBJECT class is
// declared in a source file, not a header.
QTEST_APPLESS_MAIN(DriveInfoTest)
#include "tst_driveinfo.moc"
