// SPDX-License-Identifier: GPL-3.0-or-later
#include <QHash>
#include <QTest>

#include "mountinfo_linux.h"

using namespace DiskUsageGlobal;

namespace {

// A machine's mount table: root and a separate /home on one NVMe disk, a btrfs
// data disk mounted at two places, a USB stick, an NFS share, tmpfs, a snap, a
// mount point with a space in its name, a bind mount of /home and an sshfs mount.
const QByteArray kMountTable =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:5 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:6 - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8000000k\n"
    "26 22 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:7 - tmpfs tmpfs rw,size=1600000k,mode=755\n"
    "30 22 259:3 / /home rw,relatime shared:30 - ext4 /dev/nvme0n1p3 rw,usrquota\n"
    "31 22 0:40 /@data /srv/data rw,relatime shared:31 - btrfs /dev/sda1 rw,compress=zstd:3,subvol=/@data\n"
    "32 22 0:40 /@data /mnt/d rw,relatime shared:32 - btrfs /dev/sda1 rw,compress=zstd:3,subvol=/@data\n"
    "33 22 8:17 / /media/user/STICK rw,nosuid,nodev,relatime shared:33 - vfat /dev/sdb1 rw,fmask=0022\n"
    "34 22 0:50 / /mnt/nfs rw,relatime shared:34 - nfs4 server:/export rw,vers=4.2\n"
    "35 22 7:3 / /snap/core20/2015 ro,nodev,relatime shared:35 - squashfs /dev/loop3 ro\n"
    "36 22 8:33 / /mnt/My\\040Disk ro,relatime shared:36 - ntfs3 /dev/sdc1 rw,uid=1000\n"
    "37 22 259:3 /user /srv/home-bind rw,relatime shared:30 - ext4 /dev/nvme0n1p3 rw,usrquota\n"
    "38 22 0:60 / /mnt/ssh rw,nosuid,nodev,relatime shared:38 - fuse.sshfs me@host:/ rw,user_id=0\n"
    "39 22 0:61 / /tmp rw,nosuid,nodev shared:39 - tmpfs tmpfs rw\n";

// One row of the fake block device table. Parent numbers lead from a partition to its whole disk,
// as 8:17 leads to 8:16.
struct FakeDisk
{
    const char *name;
    bool removable;
    quint32 parentMajor;   // 0: a whole disk
    quint32 parentMinor;
};

// The sysfs view of that machine; btrfs mounts carry anonymous numbers, which
// the real view resolves through the source device (here: by name).
TBlockDevice fakeView(quint32 major, quint32 minor, const QString &source)
{
    // Keyed by the text major:minor, the same form the lookup below builds. Being static, the
    // table is built once and shared by the calls.
    static const QHash<QString, FakeDisk> disks = {
        {QStringLiteral("259:0"), {"nvme0n1", false, 0, 0}},
        {QStringLiteral("259:2"), {"nvme0n1p2", false, 259, 0}},
        {QStringLiteral("259:3"), {"nvme0n1p3", false, 259, 0}},
        {QStringLiteral("8:0"), {"sda", false, 0, 0}},
        {QStringLiteral("8:1"), {"sda1", false, 8, 0}},
        {QStringLiteral("8:16"), {"sdb", true, 0, 0}},
        {QStringLiteral("8:17"), {"sdb1", false, 8, 16}},
        {QStringLiteral("8:32"), {"sdc", false, 0, 0}},
        {QStringLiteral("8:33"), {"sdc1", false, 8, 32}},
        {QStringLiteral("7:3"), {"loop3", false, 0, 0}},
    };
    QString key = QStringLiteral("%1:%2").arg(major).arg(minor);
    // The btrfs mounts carry 0:40, which has no row, so the source name leads to 8:1 instead.
    // Other mounts with major 0, such as tmpfs, fall through to the failed lookup.
    if (major == 0 && source == QLatin1String("/dev/sda1"))
        key = QStringLiteral("8:1");
    TBlockDevice device;
    const auto found = disks.constFind(key);
    // Unknown numbers give a default device. The rows for virtio, zram and ZFS take this way, so
    // their outcome rests on the mount line alone.
    if (found == disks.constEnd())
        return device;
    device.exists = true;
    device.kernelName = QLatin1String(found->name);
    device.removable = found->removable;
    // Major 0 marks a whole disk in the table. For 8:17 this gives a parent of 8:16, and only that
    // parent carries the removable flag.
    device.hasParent = found->parentMajor != 0;
    device.parentMajor = found->parentMajor;
    device.parentMinor = found->parentMinor;
    return device;
}

// Keeps the order of the entries, so comparing its result with a list checks the order as well as
// the choice.
QStringList mountPoints(const QList<TMountEntry> &entries)
{
    QStringList points;
    for (const TMountEntry &entry : entries)
        points.append(entry.mountPoint);
    return points;
}

} // namespace

// Three layers are tested on plain text: decoding and parsing of mount lines, the choice of drives
// to show, and the decisions a walk takes at mounts. No real mount table is read, and fakeView
// stands in for sysfs, so results do not depend on the machine. Each slot ending in _data supplies
// the rows for the slot of the same name.
class MountInfoTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodeField_data();
    void decodeField();
    void decodeLinkName_data();
    void decodeLinkName();
    void parsesFields();
    void skipsMalformedLines_data();
    void skipsMalformedLines();
    void fixedDrivesOfTheTable();
    void fixedDriveFilter_data();
    void fixedDriveFilter();
    void laterMountHidesEarlier();
    void oneTilePerFileSystem_data();
    void oneTilePerFileSystem();
    void walkCrossings_data();
    void walkCrossings();
    void subvolumeCountedOnce();
    void mountAtTakesTheTopMount();
    void mountPointParents_data();
    void mountPointParents();
};

void MountInfoTest::decodeField_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << QByteArray("/mnt/data") << QStringLiteral("/mnt/data");
    // The doubled backslash is C++ quoting; the field holds one backslash and three octal digits.
    // Octal 040 is 32, a space.
    QTest::newRow("space") << QByteArray("/mnt/My\\040Disk") << QStringLiteral("/mnt/My Disk");
    QTest::newRow("tab") << QByteArray("/mnt/a\\011b") << QStringLiteral("/mnt/a\tb");
    QTest::newRow("newline") << QByteArray("/mnt/a\\012b") << QStringLiteral("/mnt/a\nb");
    QTest::newRow("backslash") << QByteArray("/mnt/a\\134b") << QStringLiteral("/mnt/a\\b");
    // Decoding is a single pass: \134 becomes a backslash, and the 040 after it stays plain text.
    // A second pass would wrongly turn the two into a space.
    QTest::newRow("escaped-backslash-before-digits") << QByteArray("/mnt/\\134040") << QStringLiteral("/mnt/\\040");
    QTest::newRow("utf8") << QByteArray("/mnt/D\xc3\xa4ten") << QStringLiteral("/mnt/D\u00e4ten");
    // An escape needs exactly three octal digits; with two, the text is kept.
    QTest::newRow("short-escape-kept") << QByteArray("/mnt/a\\04") << QStringLiteral("/mnt/a\\04");
    QTest::newRow("non-octal-kept") << QByteArray("/mnt/a\\089") << QStringLiteral("/mnt/a\\089");
    // Octal 777 is 511, more than a byte can hold, so it is no escape.
    QTest::newRow("too-large-kept") << QByteArray("/mnt/\\777") << QStringLiteral("/mnt/\\777");
    QTest::newRow("hex-not-mountinfo") << QByteArray("/mnt/a\\x20b") << QStringLiteral("/mnt/a\\x20b");
}

void MountInfoTest::decodeField()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, decoded);
    QCOMPARE(decodeMountInfoField(field), decoded);
}

void MountInfoTest::decodeLinkName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << QByteArray("DATA") << QStringLiteral("DATA");
    // Device link names take hex escapes as well as the octal ones below, whereas
    // decodeMountInfoField leaves \x20 alone.
    QTest::newRow("udev-space") << QByteArray("My\\x20Disk") << QStringLiteral("My Disk");
    QTest::newRow("udev-slash") << QByteArray("a\\x2fb") << QStringLiteral("a/b");
    QTest::newRow("octal-space") << QByteArray("My\\040Disk") << QStringLiteral("My Disk");
    QTest::newRow("octal-tab") << QByteArray("a\\011b") << QStringLiteral("a\tb");
    QTest::newRow("octal-backslash") << QByteArray("a\\134b") << QStringLiteral("a\\b");
    // Each escape stands for one byte, and c3 a4 is a single character in UTF-8. The bytes must be
    // joined before they are converted to text; converting them one at a time would spoil the
    // character.
    QTest::newRow("udev-utf8") << QByteArray("D\\xc3\\xa4ten") << QStringLiteral("D\u00e4ten");
    QTest::newRow("bad-hex-kept") << QByteArray("a\\xzz") << QStringLiteral("a\\xzz");
}

void MountInfoTest::decodeLinkName()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, decoded);
    QCOMPARE(decodeDeviceLinkName(name), decoded);
}

void MountInfoTest::parsesFields()
{
    const QList<TMountEntry> entries = parseMountInfo(kMountTable);
    // One entry for each line, proc and tmpfs included: parsing does not filter, selectFixedDrives
    // does.
    QCOMPARE(entries.size(), 15);

    // Entries keep the order of the table, so index 5 is the sixth line, mount 30.
    const TMountEntry &home = entries.at(5);
    QCOMPARE(home.major, 259u);
    QCOMPARE(home.minor, 3u);
    QCOMPARE(home.root, QStringLiteral("/"));
    QCOMPARE(home.mountPoint, QStringLiteral("/home"));
    QCOMPARE(home.mountOptions, QStringList({QStringLiteral("rw"), QStringLiteral("relatime")}));
    QCOMPARE(home.fileSystemType, QStringLiteral("ext4"));
    QCOMPARE(home.source, QStringLiteral("/dev/nvme0n1p3"));
    QCOMPARE(home.superOptions, QStringList({QStringLiteral("rw"), QStringLiteral("usrquota")}));

    const TMountEntry &btrfs = entries.at(6);
    QCOMPARE(btrfs.root, QStringLiteral("/@data"));
    // The anonymous device number 0:40 is passed on as it stands; finding the disk behind it is
    // left to the device view.
    QCOMPARE(btrfs.major, 0u);
    QCOMPARE(btrfs.minor, 40u);

    // The mount point arrives already decoded, so callers must not decode it again.
    QCOMPARE(entries.at(11).mountPoint, QStringLiteral("/mnt/My Disk"));
    QCOMPARE(entries.at(11).mountOptions.first(), QStringLiteral("ro"));

    // Optional fields between the options and the separator are not taken for the type.
    const QList<TMountEntry> many = parseMountInfo(
        "40 22 8:1 / /data rw shared:1 master:2 propagate_from:3 - xfs /dev/sda1 rw,prjquota\n");
    QCOMPARE(many.size(), 1);
    QCOMPARE(many.first().fileSystemType, QStringLiteral("xfs"));
    QCOMPARE(many.first().source, QStringLiteral("/dev/sda1"));
}

void MountInfoTest::skipsMalformedLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("no-separator") << QByteArray("40 22 8:1 / /data rw shared:1 xfs /dev/sda1 rw");
    // The separator is there, but the type, source and options after it are missing.
    QTest::newRow("truncated") << QByteArray("40 22 8:1 / /data rw -");
    QTest::newRow("bad-device") << QByteArray("40 22 x:y / /data rw - xfs /dev/sda1 rw");
    QTest::newRow("too-few-fields") << QByteArray("40 22 8:1 /");
    // A type without a source is not enough either.
    QTest::newRow("missing-source") << QByteArray("40 22 8:1 / /data rw shared:1 - xfs");
}

void MountInfoTest::skipsMalformedLines()
{
    QFETCH(QByteArray, line);
    const QByteArray good = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
    // A bad line costs only itself, wherever it stands.
    const QList<TMountEntry> entries = parseMountInfo(line + '\n' + good + line);
    // The bad line stands both first and last, the second time without a newline at its end, and
    // only the good line between them is left.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().mountPoint, QStringLiteral("/"));
}

void MountInfoTest::fixedDrivesOfTheTable()
{
    const QList<TMountEntry> fixed = selectFixedDrives(parseMountInfo(kMountTable), fakeView);
    // Root, /home (not its bind mount), the btrfs disk once at its shorter mount
    // point, and the NTFS disk under its decoded name; ordered by mount point.
    QCOMPARE(mountPoints(fixed), QStringList({QStringLiteral("/"), QStringLiteral("/home"),
                                              QStringLiteral("/mnt/My Disk"), QStringLiteral("/mnt/d")}));
    // The bind mount of /home shows /user as its root, so a root of / proves that the real mount
    // was chosen.
    QCOMPARE(fixed.at(1).root, QStringLiteral("/"));
    // The NTFS disk comes before this one because the order goes by character code: M is 77 and d
    // is 100.
    QCOMPARE(fixed.at(3).fileSystemType, QStringLiteral("btrfs"));
}

void MountInfoTest::fixedDriveFilter_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("fixed");
    QTest::newRow("root-ext4") << QByteArray("22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw") << true;
    QTest::newRow("separate-home") << QByteArray("30 22 259:3 / /home rw - ext4 /dev/nvme0n1p3 rw") << true;
    // The partition 8:17 is not flagged removable itself; its parent 8:16 is. A filter that looked
    // only at the mounted device would let the stick through.
    QTest::newRow("usb-partition-of-removable-disk")
        << QByteArray("33 22 8:17 / /media/STICK rw - vfat /dev/sdb1 rw") << false;
    QTest::newRow("removable-whole-disk") << QByteArray("33 22 8:16 / /media/STICK rw - exfat /dev/sdb rw") << false;
    QTest::newRow("nfs") << QByteArray("34 22 0:50 / /mnt/nfs rw - nfs4 server:/export rw") << false;
    QTest::newRow("cifs") << QByteArray("34 22 0:51 / /mnt/smb rw - cifs //srv/share rw") << false;
    QTest::newRow("tmpfs") << QByteArray("39 22 0:61 / /tmp rw - tmpfs tmpfs rw") << false;
    QTest::newRow("snap-squashfs-loop") << QByteArray("35 22 7:3 / /snap/core20/1 ro - squashfs /dev/loop3 ro") << false;
    // The type alone would pass here, so it is the loop device that rules the mount out.
    QTest::newRow("ext4-on-loop") << QByteArray("35 22 7:3 / /mnt/image rw - ext4 /dev/loop3 rw") << false;
    // fakeView has no row for 253:0, so the refusal has to come from what the mount line says.
    QTest::newRow("ext4-on-zram") << QByteArray("35 22 253:0 / /mnt/z rw - ext4 /dev/zram0 rw") << false;
    QTest::newRow("optical-udf") << QByteArray("35 22 11:0 / /media/cd ro - udf /dev/sr0 ro") << false;
    QTest::newRow("overlay") << QByteArray("35 22 0:70 / /var/lib/x rw - overlay overlay rw") << false;
    QTest::newRow("sshfs") << QByteArray("38 22 0:60 / /mnt/ssh rw - fuse.sshfs me@host:/ rw") << false;
    // Being a FUSE type does not exclude a mount: fuseblk has a block device behind it, here 8:33
    // on the fixed disk 8:32, unlike the sshfs row above.
    QTest::newRow("ntfs-3g-fuseblk") << QByteArray("36 22 8:33 / /mnt/win rw - fuseblk /dev/sdc1 rw") << true;
    // No device is found for 254:0, yet the disk is kept: a missing sysfs answer must not hide the
    // root drive.
    QTest::newRow("virtio-disk-without-sysfs") << QByteArray("28 1 254:0 / / rw - ext4 /dev/vda rw") << true;
    // The source is a dataset name and not a path below /dev, and the device number is anonymous,
    // so a plain test for a block device would lose ZFS.
    QTest::newRow("zfs-dataset") << QByteArray("40 22 0:80 / /tank rw - zfs tank/data rw") << true;
}

void MountInfoTest::fixedDriveFilter()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, fixed);
    // One line goes in, so the size alone tells whether it was kept.
    const QList<TMountEntry> chosen = selectFixedDrives(parseMountInfo(line), fakeView);
    QCOMPARE(chosen.size(), fixed ? 1 : 0);
}

void MountInfoTest::laterMountHidesEarlier()
{
    // A tmpfs mounted over a disk's folder hides the disk there; a second disk
    // mounted over it replaces it.
    const QByteArray table = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                             "30 22 8:1 / /data rw - ext4 /dev/sda1 rw\n"
                             "31 22 0:61 / /data rw - tmpfs tmpfs rw\n"
                             "40 22 8:33 / /mnt rw - xfs /dev/sdc1 rw\n"
                             "41 22 259:3 / /mnt rw - ext4 /dev/nvme0n1p3 rw\n";
    // /data must vanish altogether: the disk is hidden by the tmpfs, and the tmpfs is no fixed
    // drive. Filtering before hidden mounts are dropped would bring the covered disk back.
    const QList<TMountEntry> chosen = selectFixedDrives(parseMountInfo(table), fakeView);
    QCOMPARE(mountPoints(chosen), QStringList({QStringLiteral("/"), QStringLiteral("/mnt")}));
    // Both mounts at /mnt have the same path, so only the source tells which one was kept.
    QCOMPARE(chosen.at(1).source, QStringLiteral("/dev/nvme0n1p3"));
}

// Fedora's default: one btrfs with the subvolumes "root" at / and "home" at
// /home, an ext4 /boot and the EFI partition.
const QByteArray kFedora =
    "23 1 0:30 /root / rw,relatime shared:1 - btrfs /dev/nvme0n1p3 rw,seclabel,compress=zstd:1,ssd,"
    "space_cache=v2,subvolid=257,subvol=/root\n"
    "45 23 259:2 / /boot rw,relatime shared:30 - ext4 /dev/nvme0n1p2 rw,seclabel\n"
    "48 45 259:1 / /boot/efi rw,relatime shared:32 - vfat /dev/nvme0n1p1 rw,fmask=0077,dmask=0077\n"
    "51 23 0:30 /home /home rw,relatime shared:34 - btrfs /dev/nvme0n1p3 rw,seclabel,compress=zstd:1,ssd,"
    "space_cache=v2,subvolid=256,subvol=/home\n"
    "53 23 0:24 / /tmp rw,nosuid,nodev shared:35 - tmpfs tmpfs rw,seclabel\n"
    "57 23 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:5 - proc proc rw\n";

// openSUSE's default: / is a read-only snapshot of the "@" layout, the other
// subvolumes are mounted beside it, and /.snapshots holds the snapshots.
const QByteArray kOpenSuse =
    "60 1 0:35 /@/.snapshots/1/snapshot / ro,relatime shared:1 - btrfs /dev/vda2 ro,space_cache,"
    "subvolid=266,subvol=/@/.snapshots/1/snapshot\n"
    "61 60 0:35 /@/.snapshots /.snapshots rw,relatime shared:2 - btrfs /dev/vda2 rw,space_cache,"
    "subvolid=265,subvol=/@/.snapshots\n"
    "62 60 0:35 /@/home /home rw,relatime shared:3 - btrfs /dev/vda2 rw,space_cache,subvolid=264,subvol=/@/home\n"
    "63 60 0:35 /@/var /var rw,relatime shared:4 - btrfs /dev/vda2 rw,space_cache,subvolid=258,subvol=/@/var\n"
    "64 60 0:35 /@/home/alice/vm /var/lib/vm rw,relatime shared:5 - btrfs /dev/vda2 rw,space_cache,"
    "subvolid=264,subvol=/@/home\n"
    "65 60 0:35 /@/var /srv/var-again rw,relatime shared:6 - btrfs /dev/vda2 rw,space_cache,subvolid=258,"
    "subvol=/@/var\n";

// A data disk at /mnt/data and a bind of one of its folders at the shorter /srv.
const QByteArray kBindBeside = "30 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                               "40 30 8:33 / /mnt/data rw - ext4 /dev/sdc1 rw\n"
                               "41 30 8:33 /projects /srv rw - ext4 /dev/sdc1 rw\n"
                               "42 40 8:33 /projects /mnt/data/p rw - ext4 /dev/sdc1 rw\n"
                               "43 30 8:2 /var/www /www rw - ext4 /dev/sda2 rw\n";

// Root on ZFS: every dataset is mounted with a device number of its own and
// reports its own size and free space.
const QByteArray kZfs = "30 1 0:40 / / rw,relatime shared:1 - zfs rpool/ROOT/debian rw,xattr,posixacl\n"
                        "31 30 0:41 / /home rw,relatime shared:2 - zfs rpool/home rw,xattr,posixacl\n"
                        "32 31 0:42 / /home/alice rw,relatime shared:3 - zfs rpool/home/alice rw,xattr,posixacl\n"
                        "33 30 0:43 / /tank rw,relatime shared:4 - zfs tank rw,xattr,noacl\n";

// Each row pairs a whole mount table with the mount points expected from it, in order. Mounts of
// one file system share a device number, as / and /home do with 0:30 in the Fedora table, and are
// to give one tile.
void MountInfoTest::oneTilePerFileSystem_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("tiles");
    QTest::newRow("btrfs-fedora-home") << kFedora << QStringList{"/", "/boot", "/boot/efi"};
    // All six mounts share 0:35 and none shows the top of the file system, so a choice that
    // insisted on a root of / would find no tile here.
    QTest::newRow("btrfs-opensuse-snapshots") << kOpenSuse << QStringList{"/"};
    // /srv is the shorter path, but it shows only /projects of 8:33. The mount of the whole file
    // system wins, and length decides only between equals, as with the two btrfs mounts in
    // kMountTable.
    QTest::newRow("bind-of-subfolder") << kBindBeside << QStringList{"/", "/mnt/data"};
    // Each dataset is a file system of its own, as df lists them.
    QTest::newRow("zfs-datasets") << kZfs << QStringList{"/", "/home", "/home/alice", "/tank"};
}

void MountInfoTest::oneTilePerFileSystem()
{
    QFETCH(QByteArray, table);
    QFETCH(QStringList, tiles);
    QCOMPARE(mountPoints(selectFixedDrives(parseMountInfo(table), fakeView)), tiles);
}

// The numbers in the rows are mount numbers, the first field of a table line. A row describes one
// step of a walk: the mount it started on, the mount of the parent folder, the mount of the folder
// reached, and whether the device number stayed the same.
void MountInfoTest::walkCrossings_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("scanned");        // the scanned folder's mount
    QTest::addColumn<int>("parentMount");
    QTest::addColumn<int>("folderMount");
    QTest::addColumn<bool>("sameDevice");    // the folder's st_dev equals its parent's
    QTest::addColumn<int>("crossing");

    // Mount 51 has the device 0:30 of the scanned mount but shows another subvolume. Its files
    // were not met under /, and / and /home share one tile, so the walk goes in.
    QTest::newRow("btrfs-fedora-home") << kFedora << 23 << 23 << 51 << false << int(TMountCrossing::Enter);
    QTest::newRow("fedora-boot") << kFedora << 23 << 23 << 45 << false << int(TMountCrossing::FileSystem);
    // A tmpfs and a proc mount are both left out, but with different results, so a caller can tell
    // them apart.
    QTest::newRow("fedora-tmpfs") << kFedora << 23 << 23 << 53 << false << int(TMountCrossing::OtherFileSystem);
    QTest::newRow("fedora-proc") << kFedora << 23 << 23 << 57 << false << int(TMountCrossing::KernelFileSystem);
    // Same mount and same device: an ordinary folder.
    QTest::newRow("fedora-plain-folder") << kFedora << 23 << 23 << 23 << true << int(TMountCrossing::Enter);
    // A subvolume nobody mounted (docker's, machinectl's) is left out, as du -x does.
    QTest::newRow("fedora-unmounted-subvolume") << kFedora << 23 << 23 << 23 << false << int(TMountCrossing::Unmounted);
    // Scanning from /home itself makes its subvolume the starting point, so folders in it are
    // entered like those of any scan.
    QTest::newRow("fedora-home-scanned-alone") << kFedora << 51 << 51 << 51 << true << int(TMountCrossing::Enter);
    QTest::newRow("opensuse-home") << kOpenSuse << 60 << 60 << 62 << false << int(TMountCrossing::Enter);
    QTest::newRow("opensuse-snapshots-folder") << kOpenSuse << 60 << 60 << 61 << false << int(TMountCrossing::Enter);
    // /.snapshots/1/snapshot and the others: subvolumes on /.snapshots's own mount.
    QTest::newRow("opensuse-snapshot") << kOpenSuse << 60 << 61 << 61 << false << int(TMountCrossing::Unmounted);
    // The root field, /@/home/alice/vm, goes deeper than the subvolume /@/home named in the
    // options. The mount shows a folder inside a subvolume, whose files belong to that subvolume
    // already.
    QTest::newRow("opensuse-bind-inside-subvolume") << kOpenSuse << 60 << 60 << 64 << false << int(TMountCrossing::BindMount);
    // /srv lies on another disk than /, yet it is a bind mount and not a file system of its own,
    // because its root is only a folder of 8:33.
    QTest::newRow("bind-of-subfolder-from-root") << kBindBeside << 30 << 30 << 41 << false << int(TMountCrossing::BindMount);
    QTest::newRow("real-mount-from-root") << kBindBeside << 30 << 30 << 40 << false << int(TMountCrossing::FileSystem);
    // The device number does not change here; only the step from mount 40 to 42 gives the bind
    // mount away. Without that check its files would be counted twice.
    QTest::newRow("bind-of-subfolder-inside") << kBindBeside << 40 << 40 << 42 << true << int(TMountCrossing::BindMount);
    QTest::newRow("bind-same-file-system") << kBindBeside << 30 << 30 << 43 << true << int(TMountCrossing::BindMount);
    // Datasets have device numbers of their own, so unlike the btrfs subvolumes they are separate
    // file systems to the walk, matching their separate tiles.
    QTest::newRow("zfs-dataset-below") << kZfs << 30 << 30 << 31 << false << int(TMountCrossing::FileSystem);
    QTest::newRow("zfs-other-pool") << kZfs << 30 << 30 << 33 << false << int(TMountCrossing::FileSystem);
    // Mount 99 is not in the table, so nothing is known of its type, and it is not entered.
    QTest::newRow("mounted-after-table-was-read") << kFedora << 23 << 23 << 99 << false << int(TMountCrossing::OtherFileSystem);
    // Zero stands for an unknown mount number. Only the device comparison is left then, and a
    // changed device counts as another file system.
    QTest::newRow("no-mount-numbers") << kFedora << 23 << 0 << 0 << false << int(TMountCrossing::FileSystem);
}

void MountInfoTest::walkCrossings()
{
    QFETCH(QByteArray, table);
    QFETCH(int, scanned);
    QFETCH(int, parentMount);
    QFETCH(int, folderMount);
    QFETCH(bool, sameDevice);
    QFETCH(int, crossing);
    TWalkMounts mounts;
    // start() has to succeed before crossing() is asked: it takes the table and finds the scanned
    // mount in it.
    QVERIFY(mounts.start(parseMountInfo(table), scanned));
    // The device numbers 100 and 101 are arbitrary, since only their being equal or not matters.
    // The result is compared as an int because the column holds one.
    QCOMPARE(int(mounts.crossing(100, parentMount, sameDevice ? 100 : 101, folderMount)), crossing);
}

// A subvolume mounted twice below the scanned folder is counted where the walk
// meets it first; the scanned folder's own subvolume is never counted again.
void MountInfoTest::subvolumeCountedOnce()
{
    TWalkMounts mounts;
    QVERIFY(mounts.start(parseMountInfo(kOpenSuse), 60));
    // cross() has a memory: an answer of Enter marks the subvolume as counted. Mount 65 shows the
    // same /@/var and is refused next, and so is 63 itself when asked again, so a caller should
    // ask once for each mount it meets.
    QCOMPARE(mounts.cross(63), TMountCrossing::Enter);
    QCOMPARE(mounts.cross(65), TMountCrossing::BindMount);
    QCOMPARE(mounts.cross(63), TMountCrossing::BindMount);
    // Now the scan starts on /@/var through its second mount, so 63 is refused at the first
    // question, while /@/home can still be entered.
    QVERIFY(mounts.start(parseMountInfo(kOpenSuse), 65));
    QCOMPARE(mounts.cross(63), TMountCrossing::BindMount);
    QCOMPARE(mounts.cross(62), TMountCrossing::Enter);
    // A scanned mount that is not in the table makes start() fail.
    QVERIFY(!mounts.start(parseMountInfo(kOpenSuse), 7));
}

// A mount over another at the same folder hides it; numbers are reused, so
// only the table's order says which came later.
void MountInfoTest::mountAtTakesTheTopMount()
{
    const QByteArray table = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                             "90 22 8:1 / /data rw - ext4 /dev/sda1 rw\n"
                             "31 90 0:61 / /data rw - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000\n";
    TWalkMounts mounts;
    QVERIFY(mounts.start(parseMountInfo(table), 22));
    // Mount 31 has the lower number but the later line, so it is the one on top; picking the
    // highest number would give 90.
    QCOMPARE(mounts.mountAt(QStringLiteral("/data")), 31);
    QCOMPARE(mounts.mountAt(QStringLiteral("/")), 22);
    // Only an exact mount point counts. A folder that merely lies on the root mount gives 0, not
    // 22.
    QCOMPARE(mounts.mountAt(QStringLiteral("/elsewhere")), 0);
    QCOMPARE(mounts.cross(31), TMountCrossing::OtherFileSystem);
}

void MountInfoTest::mountPointParents_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QStringList>("parents");
    // The table mixes cases on purpose: two mounts side by side in /home/ann, a neighbour in
    // /home/anna, a bind mount several folders down, and a tmpfs inside another mount whose name
    // has an escaped space.
    const QByteArray desktop = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                               "23 22 0:21 / /proc rw - proc proc rw\n"
                               "24 22 0:22 / /sys rw - sysfs sysfs rw\n"
                               "25 24 0:23 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                               "30 22 8:3 / /home rw - ext4 /dev/sda3 rw\n"
                               "31 30 0:40 / /home/ann/My\\040Disk rw - fuse.sshfs host: rw\n"
                               "32 30 0:41 / /home/ann/net rw - nfs4 srv:/x rw\n"
                               "33 30 0:42 / /home/anna/usb rw - vfat /dev/sdb1 rw\n"
                               "34 30 8:3 /ann/a /home/ann/deep/er/b rw - ext4 /dev/sda3 rw\n"
                               "35 31 0:43 / /home/ann/My\\040Disk/inner rw - tmpfs tmpfs rw\n";
    // Parents come in the order in which the table first needs them, each once: /proc, /sys and
    // /home all give /, listed a single time. The type plays no part, so the parent of the inner
    // tmpfs is listed too.
    QTest::newRow("root-holds-all") << desktop << QStringLiteral("/")
                                    << QStringList{"/",          "/sys/fs",           "/home/ann",
                                                   "/home/anna", "/home/ann/deep/er", "/home/ann/My Disk"};
    // A sibling whose name merely starts with the scanned folder's is not below it.
    QTest::newRow("home-folder") << desktop << QStringLiteral("/home/ann")
                                 << QStringList{"/home/ann", "/home/ann/deep/er", "/home/ann/My Disk"};
    // The scanned folder's own mount point is no subfolder of it.
    QTest::newRow("mount-point-itself") << desktop << QStringLiteral("/home/ann/net") << QStringList{};
    // A folder without mounts below it gives an empty list, not the folder itself.
    QTest::newRow("nothing-below") << desktop << QStringLiteral("/usr") << QStringList{};
    // Two mounts at the same place still give their parent only once. The scanned folder is listed
    // here because it holds the mount point directly.
    QTest::newRow("mounted-over")
        << QByteArray("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                      "40 22 0:50 / /mnt/a rw - tmpfs tmpfs rw\n"
                      "41 22 0:51 / /mnt/a rw - tmpfs tmpfs rw\n")
        << QStringLiteral("/mnt") << QStringList{"/mnt"};
}

// The folders whose subfolders a walk looks at by name, so that it tells each
// mount point the table knows without opening it.
void MountInfoTest::mountPointParents()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, top);
    QFETCH(QStringList, parents);
    // The full name is needed because inside the class the test slot of the same name hides the
    // function.
    QCOMPARE(DiskUsageGlobal::mountPointParents(parseMountInfo(table), top), parents);
}

// No application object is created; the tests here work on text and values and need no event loop.
QTEST_APPLESS_MAIN(MountInfoTest)
#include "tst_mountinfo.moc"
