// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Reading the kernel's mount table and choosing the fixed drives from it. Pure
// functions over text and a small view of the block devices, so that every rule
// can be checked on literal lines; the I/O is in home/driveinfo_linux.cpp; the walk reads the same table to decide which mount points it enters.
namespace DiskUsageGlobal {

// One line of /proc/self/mountinfo, its escapes decoded.
struct TMountEntry
{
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
// loop, zram, ram or optical devices and not on a removable disk. A device
// mounted more than once is listed once, at its shortest mount point. The result
// is ordered by mount point.
QList<TMountEntry> selectFixedDrives(const QList<TMountEntry> &mounts, const BlockDeviceView &devices);

} // namespace DiskUsageGlobal
