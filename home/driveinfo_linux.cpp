// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed drives on Linux: the kernel's mount table, the block devices in sysfs,
// statvfs for the sizes and udev's /dev/disk links (or libblkid) for labels and UUIDs.
#include "driveinfo.h"
#include "driveinfo_linux.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <blkid/blkid.h>

#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "mountinfo_linux.h"

namespace DiskUsageGlobal {

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

// btrfs (and other multi-device file systems) show an anonymous device number in
// the mount table; the source device node gives the real one.
void resolveDeviceNumbers(quint32 &major, quint32 &minor, const QString &source)
{
    if (major != 0 || !source.startsWith(QLatin1String("/dev/")))
        return;
    struct stat info;
    if (::stat(QFile::encodeName(source).constData(), &info) == 0 && S_ISBLK(info.st_mode)) {
        major = ::major(info.st_rdev);
        minor = ::minor(info.st_rdev);
    }
}

// The device's folder in sysfs, "" when there is none.
QString sysfsDeviceFolder(quint32 major, quint32 minor)
{
    return QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major).arg(minor)).canonicalFilePath();
}

TBlockDevice sysfsBlockDevice(quint32 major, quint32 minor, const QString &source, int depth)
{
    resolveDeviceNumbers(major, minor, source);
    TBlockDevice device;
    const QString folder = sysfsDeviceFolder(major, minor);
    if (folder.isEmpty())
        return device;
    device.exists = true;
    device.kernelName = QFileInfo(folder).fileName();
    device.removable = readSmallFile(folder + QLatin1String("/removable")) == "1";
    if (QFileInfo::exists(folder + QLatin1String("/partition"))) {
        const QString disk = QFileInfo(folder).path();
        device.hasParent = parseDeviceNumbers(readSmallFile(disk + QLatin1String("/dev")), device.parentMajor,
                                              device.parentMinor);
    }
    // A mapped or RAID device (LUKS, LVM, md) is as removable as the disks under it.
    if (!device.removable && depth < 4) {
        const QDir slaves(folder + QLatin1String("/slaves"));
        const QStringList names = slaves.entryList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            quint32 slaveMajor = 0;
            quint32 slaveMinor = 0;
            if (!parseDeviceNumbers(readSmallFile(slaves.filePath(name) + QLatin1String("/dev")), slaveMajor,
                                    slaveMinor))
                continue;
            const TBlockDevice slave = sysfsBlockDevice(slaveMajor, slaveMinor, QString(), depth + 1);
            bool removable = slave.removable;
            if (!removable && slave.hasParent)
                removable = sysfsBlockDevice(slave.parentMajor, slave.parentMinor, QString(), depth + 1).removable;
            if (removable) {
                device.removable = true;
                break;
            }
        }
    }
    return device;
}

TBlockDevice sysfsView(quint32 major, quint32 minor, const QString &source)
{
    return sysfsBlockDevice(major, minor, source, 0);
}

// True when the disk under the device does not spin, as sysfs says of the
// disk (a partition has no queue of its own).
bool isSolidState(quint32 major, quint32 minor)
{
    const QString folder = sysfsDeviceFolder(major, minor);
    if (folder.isEmpty())
        return false;
    QByteArray text = readSmallFile(folder + QLatin1String("/queue/rotational"));
    if (text.isEmpty() && QFileInfo::exists(folder + QLatin1String("/partition")))
        text = readSmallFile(QFileInfo(folder).path() + QLatin1String("/queue/rotational"));
    return text.trimmed() == "0";
}

// The disk's logical block size, 0 when sysfs does not say.
quint64 logicalBlockSize(quint32 major, quint32 minor)
{
    const QString folder = sysfsDeviceFolder(major, minor);
    if (folder.isEmpty())
        return 0;
    QByteArray text = readSmallFile(folder + QLatin1String("/queue/logical_block_size"));
    if (text.isEmpty() && QFileInfo::exists(folder + QLatin1String("/partition")))
        text = readSmallFile(QFileInfo(folder).path() + QLatin1String("/queue/logical_block_size"));
    return text.toULongLong();
}

// The name of the /dev/disk/<kind> link that points at the device, decoded; ""
// when udev made none.
QString deviceLinkName(const QString &kind, quint32 major, quint32 minor)
{
    const QDir links(QStringLiteral("/dev/disk/") + kind);
    const QStringList names = links.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        struct stat info;
        if (::stat(QFile::encodeName(links.filePath(name)).constData(), &info) != 0 || !S_ISBLK(info.st_mode))
            continue;
        if (::major(info.st_rdev) == major && ::minor(info.st_rdev) == minor)
            return decodeDeviceLinkName(QFile::encodeName(name));
    }
    return {};
}

// LABEL and UUID of the device major:minor from libblkid: the device itself
// when we may read it, else what the blkid cache recorded for it. For systems
// without udev's /dev/disk links (containers, some virtual machines).
void readBlockIdTags(quint32 major, quint32 minor, QString &label, QString &uuid)
{
    char *name = ::blkid_devno_to_devname(::makedev(major, minor));
    if (!name)
        return;
    const QByteArray device(name);
    std::free(name);
    if (probeBlockIdTags(device, label, uuid))
        return;
    // Only looked up, and only in a cache that exists: libblkid writes its
    // cache file back when it made or changed an entry (or the file itself),
    // and the program writes no files.
    static const char kCacheFile[] = "/run/blkid/blkid.tab";
    if (!QFileInfo::exists(QLatin1String(kCacheFile)))
        return;
    blkid_cache cache = nullptr;
    if (::blkid_get_cache(&cache, kCacheFile) != 0 || !cache)
        return;
    if (blkid_dev entry = ::blkid_get_dev(cache, device.constData(), BLKID_DEV_FIND)) {
        blkid_tag_iterate tags = ::blkid_tag_iterate_begin(entry);
        const char *type = nullptr;
        const char *value = nullptr;
        while (tags && ::blkid_tag_next(tags, &type, &value) == 0) {
            if (qstrcmp(type, "LABEL") == 0)
                label = QString::fromUtf8(value);
            else if (qstrcmp(type, "UUID") == 0)
                uuid = QString::fromLatin1(value);
        }
        ::blkid_tag_iterate_end(tags);
    }
    ::blkid_put_cache(cache);
}

// False when the folder no longer carries the mounted file system (it was
// unmounted after the table was read): its statvfs would describe the file system
// underneath. btrfs and bcachefs give each subvolume a device number of its own,
// so for them the folder only has to exist.
bool isStillMounted(const TMountEntry &mount)
{
    struct stat info;
    if (::stat(QFile::encodeName(mount.mountPoint).constData(), &info) != 0)
        return false;
    if (mount.fileSystemType == QLatin1String("btrfs") || mount.fileSystemType == QLatin1String("bcachefs"))
        return true;
    return ::major(info.st_dev) == mount.major && ::minor(info.st_dev) == mount.minor;
}

} // namespace

bool probeBlockIdTags(const QByteArray &path, QString &label, QString &uuid)
{
    blkid_probe probe = ::blkid_new_probe_from_filename(path.constData());
    if (!probe)
        return false;
    ::blkid_probe_enable_superblocks(probe, 1);
    ::blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    const bool found = ::blkid_do_safeprobe(probe) == 0;
    if (found) {
        const char *value = nullptr;
        label = ::blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value ? QString::fromUtf8(value)
                                                                                          : QString();
        uuid = ::blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value ? QString::fromLatin1(value)
                                                                                        : QString();
    }
    ::blkid_free_probe(probe);
    return found;
}

void readVolumeInfo(const TMountEntry &mount, TDriveInfo &drive)
{
    TVolumeFacts facts;
    facts.mountPoint = mount.mountPoint;
    facts.fileSystem = mount.fileSystemType;
    facts.flags = fileSystemFlags(mount.fileSystemType, mount.mountOptions, mount.superOptions);

    quint32 major = mount.major;
    quint32 minor = mount.minor;
    resolveDeviceNumbers(major, minor, mount.source);
    bool solidState = false;
    if (major != 0) {
        solidState = isSolidState(major, minor);
        facts.label = deviceLinkName(QStringLiteral("by-label"), major, minor);
        QString uuid = deviceLinkName(QStringLiteral("by-uuid"), major, minor);
        if (facts.label.isEmpty() || uuid.isEmpty()) {
            QString label;
            QString probedUuid;
            readBlockIdTags(major, minor, label, probedUuid);
            if (facts.label.isEmpty())
                facts.label = label;
            if (uuid.isEmpty())
                uuid = probedUuid;
        }
        facts.hasSerial = serialFromUuid(mount.fileSystemType, uuid, facts.serial);
        facts.bytesPerSector = logicalBlockSize(major, minor);
    }

    struct statvfs volume;
    if (isStillMounted(mount) && ::statvfs(QFile::encodeName(mount.mountPoint).constData(), &volume) == 0) {
        facts.hasSpace = true;
        facts.maxComponentLength = volume.f_namemax;
        facts.totalBytes = quint64(volume.f_blocks) * volume.f_frsize;
        facts.userFreeBytes = quint64(volume.f_bavail) * volume.f_frsize;
        facts.totalClusters = volume.f_blocks;
        facts.freeClusters = volume.f_bfree;
        facts.clusterBytes = volume.f_frsize;
    }
    fillDriveInfo(facts, drive);
    drive.solidState = solidState;
}

void listFixedDrives(QList<TDriveInfo> &drives)
{
    drives.clear();
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return;
    const QList<TMountEntry> mounts = selectFixedDrives(parseMountInfo(table.readAll()), sysfsView);
    for (const TMountEntry &mount : mounts) {
        TDriveInfo drive;
        readVolumeInfo(mount, drive);
        drives.append(drive);
    }
}

} // namespace DiskUsageGlobal
