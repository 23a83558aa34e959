// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QHash>
#include <QSet>

#include <functional>

// Reading the kernel's mount table and choosing the fixed drives from it. Pure
// functions over text and a small view of the block devices, so that every rule
// can be checked on literal lines; the I/O is in home/driveinfo_linux.cpp. The
// walk reads the same table to decide which mount points it enters.
namespace DiskUsageGlobal {

// One line of /proc/self/mountinfo, its escapes decoded.
struct TMountEntry
{
    int mountId = 0;            // the mount's own number (statx's stx_mnt_id)
    quint32 major = 0;          // st_dev of the mounted file system
    quint32 minor = 0;
    QString root;               // the folder of the file system that is mounted ("/" or a subvolume)
    QString mountPoint;
    QStringList mountOptions;   // per-mount options: "ro"/"rw", "nosuid", ...
    QString fileSystemType;     // "ext4", "fuse.sshfs", ...
    QString source;             // "/dev/sda1", "server:/export", "tmpfs", ...
    QStringList superOptions;   // file-system options: "usrquota", "compress=zstd:3", ...
};

// Turns the octal escapes the kernel writes for space, tab, newline and backslash
// ("\040", "\011", "\012", "\134") back into their bytes, then decodes the bytes as
// a file name. A backslash not followed by three octal digits stays as it is.
QString decodeMountInfoField(const QByteArray &field);

// Decodes a name from /dev/disk/by-label or by-uuid: udev writes unsafe bytes as
// "\xHH"; the kernel-style octal escapes are accepted too.
QString decodeDeviceLinkName(const QByteArray &name);

// Reads a device number written as "major:minor" (mountinfo's third field, a
// sysfs "dev" file); false when either part is missing or not a number.
bool parseDeviceNumbers(const QByteArray &field, quint32 &major, quint32 &minor);

// Parses the text of /proc/<pid>/mountinfo. Lines that do not have the fields of
// the format (a truncated line, a missing " - " separator) are skipped.
QList<TMountEntry> parseMountInfo(const QByteArray &text);

// What the fixed-drive filter needs to know of one block device.
struct TBlockDevice
{
    bool exists = false;        // false: no such device (anonymous devices, failed lookups)
    QString kernelName;         // "sda1", "nvme0n1p2", "loop3"
    bool removable = false;     // the device's own "removable" flag
    bool hasParent = false;     // a partition: the whole disk it belongs to
    quint32 parentMajor = 0;
    quint32 parentMinor = 0;
};

// Looks up a block device by number; source is the mount's source text, for
// file systems (btrfs) whose mount carries an anonymous device number.
using BlockDeviceView = std::function<TBlockDevice(quint32 major, quint32 minor, const QString &source)>;

// True for the file-system types that live on a local block device.
bool isLocalBlockFileSystem(const QString &fileSystemType);

// The mounts that are fixed drives: local block file systems that are not on
// loop, zram, ram or optical devices and not on a removable disk. A file system
// mounted more than once (btrfs subvolumes, bind mounts) is listed once: by the
// mount of its root folder ("/" within it) when there is one, else by the mount
// that shows the most of it; among equals at its shortest mount point. The
// result is ordered by mount point.
QList<TMountEntry> selectFixedDrives(const QList<TMountEntry> &mounts, const BlockDeviceView &devices);

// True for the kernel interface file systems (proc, sysfs, cgroup, ...), whose
// sizes are invented, named by their type as the mount table gives it...
bool isKernelInterfaceFileSystem(const QString &fileSystemType);
// ...or by the magic number statfs() gives as f_type.
bool isKernelInterfaceFileSystemMagic(long magic);

// The subvolume a btrfs mount shows (its "subvol=" option), empty when the
// mount does not say.
QString btrfsSubvolume(const TMountEntry &mount);

// The folders that hold a mount point lying below top (a real path, links
// resolved, as the table writes its paths): the parent folder of each such
// mount point, each once, in the table's order. A walk of top looks at these
// folders' subfolders by name, so that it tells a mount point without opening
// it (which would trigger an automount).
QStringList mountPointParents(const QList<TMountEntry> &mounts, const QString &top);

// What a scan does with a subfolder, as far as mounts decide it.
enum class TMountCrossing {
    Enter,              // the same mount, or another whole subvolume of the scanned btrfs
    FileSystem,         // another local file system: it has a drive tile of its own
    OtherFileSystem,    // network, memory, removable media and the like
    BindMount,          // part of a file system, or files the scan counts elsewhere already
    KernelFileSystem,   // proc, sysfs and the like
    Unmounted,          // a subvolume or snapshot that is not mounted there (a device of its own on its parent's mount)
};

// The mount table as one scan uses it: which mount points the walk enters.
// Subvolumes entered are remembered, so a subvolume mounted twice under the
// scanned folder is counted once, where the walk meets it first.
class TWalkMounts
{
public:
    // Starts a scan of a folder that lies on mount scannedMountId. False when
    // the table has no such mount; every crossing is then left out.
    bool start(const QList<TMountEntry> &mounts, int scannedMountId);
    // Takes a newer table of the same system; what the scan counted stays counted.
    void update(const QList<TMountEntry> &mounts);
    // The table holds mountId (a mount made after the table was read does not).
    bool knows(int mountId) const { return m_byId.contains(mountId); }
    // For a folder that is the mount point of mountId.
    TMountCrossing cross(int mountId);
    // The mount seen at mountPoint (the last one mounted there), 0 when none.
    int mountAt(const QString &mountPoint) const;
    // For a subfolder on device and mount mountId of a folder on parentDevice
    // and parentMountId (0: the system did not say which mount).
    TMountCrossing crossing(quint64 parentDevice, int parentMountId, quint64 device, int mountId);

private:
    QHash<int, TMountEntry> m_byId;
    QHash<QString, int> m_topMountAt;
    TMountEntry m_scanned;
    bool m_started = false;
    QSet<QString> m_countedSubvolumes;
};

} // namespace DiskUsageGlobal
