// SPDX-License-Identifier: GPL-3.0-or-later
#include "mountinfo_linux.h"

#include <algorithm>

#include <linux/magic.h>

#include <QFile>
#include <QHash>
#include <QSet>

namespace DiskUsageGlobal {

namespace {

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray decodeOctalAndHex(const QByteArray &field, bool acceptHex)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size() && isOctalDigit(field.at(i + 1)) && isOctalDigit(field.at(i + 2))
            && isOctalDigit(field.at(i + 3))) {
            const int value = (field.at(i + 1) - '0') * 64 + (field.at(i + 2) - '0') * 8 + (field.at(i + 3) - '0');
            // "\777" is not a byte; keep such text as written.
            if (value <= 0xff) {
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        if (acceptHex && c == '\\' && i + 3 < field.size() && field.at(i + 1) == 'x' && hexValue(field.at(i + 2)) >= 0
            && hexValue(field.at(i + 3)) >= 0) {
            bytes.append(char(hexValue(field.at(i + 2)) * 16 + hexValue(field.at(i + 3))));
            i += 3;
            continue;
        }
        bytes.append(c);
    }
    return bytes;
}

QStringList splitOptions(const QByteArray &field)
{
    QStringList options;
    for (const QByteArray &option : field.split(','))
        if (!option.isEmpty())
            options.append(decodeMountInfoField(option));
    return options;
}

// Loop files, compressed RAM, RAM disks and optical drives are block devices but
// not drives the user keeps data on.
bool isExcludedDeviceName(const QString &name)
{
    static const char *const prefixes[] = {"loop", "zram", "ram", "sr"};
    for (const char *prefix : prefixes) {
        const QLatin1String p(prefix);
        if (name.startsWith(p) && name.size() > p.size() && name.at(p.size()).isDigit())
            return true;
    }
    return false;
}

QString sourceDeviceName(const QString &source)
{
    if (!source.startsWith(QLatin1String("/dev/")))
        return {};
    return source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
}

quint64 deviceKey(quint32 major, quint32 minor)
{
    return (quint64(major) << 32) | minor;
}

} // namespace

bool parseDeviceNumbers(const QByteArray &field, quint32 &major, quint32 &minor)
{
    const qsizetype colon = field.indexOf(':');
    if (colon <= 0)
        return false;
    bool majorOk = false;
    bool minorOk = false;
    major = field.left(colon).toUInt(&majorOk);
    minor = field.mid(colon + 1).toUInt(&minorOk);
    return majorOk && minorOk;
}

QString decodeMountInfoField(const QByteArray &field)
{
    return QFile::decodeName(decodeOctalAndHex(field, false));
}

QString decodeDeviceLinkName(const QByteArray &name)
{
    return QString::fromUtf8(decodeOctalAndHex(name, true));
}

QList<TMountEntry> parseMountInfo(const QByteArray &text)
{
    QList<TMountEntry> entries;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        // id, parent id, MAJ:MIN, root, mount point, options, optional fields..., "-", type, source, super options
        if (fields.size() < 9)
            continue;
        qsizetype separator = -1;
        for (qsizetype i = 6; i < fields.size(); ++i) {
            if (fields.at(i) == "-") {
                separator = i;
                break;
            }
        }
        if (separator < 0 || separator + 2 >= fields.size())
            continue;
        TMountEntry entry;
        entry.mountId = fields.at(0).toInt();
        if (!parseDeviceNumbers(fields.at(2), entry.major, entry.minor))
            continue;
        entry.root = decodeMountInfoField(fields.at(3));
        entry.mountPoint = decodeMountInfoField(fields.at(4));
        entry.mountOptions = splitOptions(fields.at(5));
        entry.fileSystemType = decodeMountInfoField(fields.at(separator + 1));
        entry.source = decodeMountInfoField(fields.at(separator + 2));
        if (separator + 3 < fields.size())
            entry.superOptions = splitOptions(fields.at(separator + 3));
        if (entry.mountPoint.isEmpty() || entry.fileSystemType.isEmpty())
            continue;
        entries.append(entry);
    }
    return entries;
}

bool isLocalBlockFileSystem(const QString &fileSystemType)
{
    static const QSet<QString> types = {
        QStringLiteral("ext2"),  QStringLiteral("ext3"),     QStringLiteral("ext4"),    QStringLiteral("xfs"),
        QStringLiteral("btrfs"), QStringLiteral("f2fs"),     QStringLiteral("jfs"),     QStringLiteral("reiserfs"),
        QStringLiteral("vfat"),  QStringLiteral("exfat"),    QStringLiteral("ntfs"),    QStringLiteral("ntfs3"),
        QStringLiteral("fuseblk"), QStringLiteral("zfs"),    QStringLiteral("bcachefs"),
    };
    return types.contains(fileSystemType);
}

QList<TMountEntry> selectFixedDrives(const QList<TMountEntry> &mounts, const BlockDeviceView &devices)
{
    // A later mount on the same folder hides the earlier one: only the top one can be
    // measured or scanned there.
    QHash<QString, qsizetype> topMountAt;
    for (qsizetype i = 0; i < mounts.size(); ++i)
        topMountAt.insert(mounts.at(i).mountPoint, i);

    QList<TMountEntry> chosen;
    QHash<quint64, qsizetype> indexOfDevice;
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        const TMountEntry &mount = mounts.at(i);
        if (topMountAt.value(mount.mountPoint) != i)
            continue;
        if (!isLocalBlockFileSystem(mount.fileSystemType))
            continue;
        if (isExcludedDeviceName(sourceDeviceName(mount.source)))
            continue;
        const TBlockDevice device = devices ? devices(mount.major, mount.minor, mount.source) : TBlockDevice();
        if (device.exists) {
            if (isExcludedDeviceName(device.kernelName) || device.removable)
                continue;
            if (device.hasParent) {
                const TBlockDevice disk = devices(device.parentMajor, device.parentMinor, QString());
                if (disk.exists && (disk.removable || isExcludedDeviceName(disk.kernelName)))
                    continue;
            }
        }
        const quint64 key = deviceKey(mount.major, mount.minor);
        const auto found = indexOfDevice.constFind(key);
        if (found == indexOfDevice.constEnd()) {
            indexOfDevice.insert(key, chosen.size());
            chosen.append(mount);
            continue;
        }
        // Bind mounts and further subvolumes of a file system already listed:
        // keep the mount that shows the whole of it, so Start scans all of it and
        // not a subfolder that happens to be bound at a shorter path; among
        // equals the mount point the user knows it by, the shortest.
        TMountEntry &kept = chosen[*found];
        const bool mountIsRoot = mount.root == QLatin1String("/");
        const bool keptIsRoot = kept.root == QLatin1String("/");
        if (mountIsRoot != keptIsRoot) {
            if (mountIsRoot)
                kept = mount;
            continue;
        }
        if (mount.mountPoint.size() < kept.mountPoint.size()
            || (mount.mountPoint.size() == kept.mountPoint.size() && mount.mountPoint < kept.mountPoint))
            kept = mount;
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const TMountEntry &a, const TMountEntry &b) { return a.mountPoint < b.mountPoint; });
    return chosen;
}

namespace {

// The kernel interface file systems, by the name the mount table gives their
// type and by the magic number statfs() gives for them: their files' sizes are
// invented (/proc/kcore claims the whole address space) and reading them can block.
struct TKernelFileSystem
{
    const char *name;
    unsigned long magic;
};

constexpr TKernelFileSystem kKernelFileSystems[] = {
    {"proc", PROC_SUPER_MAGIC},
    {"sysfs", SYSFS_MAGIC},
    {"cgroup", CGROUP_SUPER_MAGIC},
    {"cgroup2", CGROUP2_SUPER_MAGIC},
    {"devpts", DEVPTS_SUPER_MAGIC},
    {"debugfs", DEBUGFS_MAGIC},
    {"tracefs", TRACEFS_MAGIC},
    {"securityfs", SECURITYFS_MAGIC},
    {"pstore", PSTOREFS_MAGIC},
    {"bpf", BPF_FS_MAGIC},
    {"configfs", 0x62656570},   // the kernel's headers do not name it
    {"efivarfs", EFIVARFS_MAGIC},
    {"binfmt_misc", BINFMTFS_MAGIC},
};

} // namespace

bool isKernelInterfaceFileSystem(const QString &fileSystemType)
{
    static const QSet<QString> types = [] {
        QSet<QString> names;
        for (const TKernelFileSystem &fileSystem : kKernelFileSystems)
            names.insert(QLatin1String(fileSystem.name));
        return names;
    }();
    return types.contains(fileSystemType);
}

bool isKernelInterfaceFileSystemMagic(long magic)
{
    for (const TKernelFileSystem &fileSystem : kKernelFileSystems) {
        if (static_cast<unsigned long>(magic) == fileSystem.magic)
            return true;
    }
    return false;
}

QString btrfsSubvolume(const TMountEntry &mount)
{
    static const QLatin1String key("subvol=");
    for (const QString &option : mount.superOptions) {
        if (option.startsWith(key))
            return option.mid(key.size());
    }
    return {};
}

QStringList mountPointParents(const QList<TMountEntry> &mounts, const QString &top)
{
    QString prefix = top;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    QStringList parents;
    QSet<QString> met;
    for (const TMountEntry &mount : mounts) {
        const QString &point = mount.mountPoint;
        if (point.size() <= prefix.size() || !point.startsWith(prefix))
            continue;
        // A mount point written with a trailing separator names the same folder.
        const qsizetype end = point.endsWith(QLatin1Char('/')) ? point.size() - 1 : point.size();
        const qsizetype slash = point.lastIndexOf(QLatin1Char('/'), end - 1);
        const QString parent = slash < prefix.size() ? top : point.left(slash);
        if (!met.contains(parent)) {
            met.insert(parent);
            parents.append(parent);
        }
    }
    return parents;
}

namespace {

// A btrfs mount of a whole subvolume: its root within the file system is the
// subvolume's own folder. A bind of a folder inside a subvolume keeps the
// subvolume's name in its options but not as its root.
bool isWholeSubvolume(const TMountEntry &mount)
{
    const QString subvolume = btrfsSubvolume(mount);
    if (subvolume.isEmpty())
        return mount.root == QLatin1String("/");
    return mount.root == subvolume;
}

bool isBtrfs(const TMountEntry &mount)
{
    return mount.fileSystemType == QLatin1String("btrfs");
}

} // namespace

bool TWalkMounts::start(const QList<TMountEntry> &mounts, int scannedMountId)
{
    m_countedSubvolumes.clear();
    update(mounts);
    const auto found = m_byId.constFind(scannedMountId);
    m_started = found != m_byId.constEnd();
    m_scanned = m_started ? *found : TMountEntry();
    if (m_started && isBtrfs(m_scanned))
        m_countedSubvolumes.insert(btrfsSubvolume(m_scanned));
    return m_started;
}

void TWalkMounts::update(const QList<TMountEntry> &mounts)
{
    m_byId.clear();
    m_topMountAt.clear();
    // The table lists mounts in the order they were made: a later mount on the
    // same folder hides the earlier one.
    for (const TMountEntry &mount : mounts) {
        m_byId.insert(mount.mountId, mount);
        m_topMountAt.insert(mount.mountPoint, mount.mountId);
    }
}

int TWalkMounts::mountAt(const QString &mountPoint) const
{
    return m_topMountAt.value(mountPoint, 0);
}

TMountCrossing TWalkMounts::crossing(quint64 parentDevice, int parentMountId, quint64 device, int mountId)
{
    if (mountId != 0 && parentMountId != 0 && mountId != parentMountId)
        return cross(mountId);
    if (device == parentDevice)
        return TMountCrossing::Enter;
    // Without mount numbers a different device can only be told as a mount.
    if (mountId == 0 || parentMountId == 0)
        return TMountCrossing::FileSystem;
    return TMountCrossing::Unmounted;
}

TMountCrossing TWalkMounts::cross(int mountId)
{
    const auto found = m_byId.constFind(mountId);
    if (!m_started || found == m_byId.constEnd())
        return TMountCrossing::OtherFileSystem;
    const TMountEntry &mounted = *found;
    if (isKernelInterfaceFileSystem(mounted.fileSystemType))
        return TMountCrossing::KernelFileSystem;
    const bool sameFileSystem = mounted.major == m_scanned.major && mounted.minor == m_scanned.minor
        && mounted.fileSystemType == m_scanned.fileSystemType;
    const bool whole = isBtrfs(mounted) ? isWholeSubvolume(mounted) : mounted.root == QLatin1String("/");
    if (sameFileSystem && isBtrfs(mounted) && whole) {
        // Another subvolume is counted once; the same one again is a second
        // view of files counted already.
        const QString subvolume = btrfsSubvolume(mounted);
        if (subvolume.isEmpty() || m_countedSubvolumes.contains(subvolume))
            return TMountCrossing::BindMount;
        m_countedSubvolumes.insert(subvolume);
        return TMountCrossing::Enter;
    }
    if (sameFileSystem || !whole)
        return TMountCrossing::BindMount;
    if (isLocalBlockFileSystem(mounted.fileSystemType))
        return TMountCrossing::FileSystem;
    return TMountCrossing::OtherFileSystem;
}

} // namespace DiskUsageGlobal
