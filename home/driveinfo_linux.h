// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "driveinfo.h"

// The Linux drive records: a mounted file system is a drive.
namespace DiskUsageGlobal {

struct TMountEntry;

// Fills drive from the mounted file system mount. Values that cannot be read
// (a mount point that has gone, an unreadable device entry) leave their texts
// empty and their numbers zero; the rest of the record is still filled.
void readVolumeInfo(const TMountEntry &mount, TDriveInfo &drive);

// The flags a mounted file system of this type offers: what the type supports,
// "Read Only Volume" from an "ro" mount, quotas and volume compression from the
// mount's options. An unknown type gives 0 plus the mount-dependent bits.
quint32 fileSystemFlags(const QString &fileSystemType, const QStringList &mountOptions,
                        const QStringList &superOptions);

// The volume serial number shown for a file system with this UUID text: vfat and
// exfat carry a 32-bit serial as their UUID ("ABCD-1234"); ntfs a 64-bit one of
// which the low 32 bits are the serial; other types the first 32 bits of the UUID.
// Returns false when the text holds no such number.
bool serialFromUuid(const QString &fileSystemType, const QString &uuid, quint32 &serial);

// Reads the label and UUID of the file system on the block device or image
// file at path with libblkid. Returns false, leaving both as they were, when
// the file cannot be read or holds no file system it knows; a file system
// without a label gives an empty label.
bool probeBlockIdTags(const QByteArray &path, QString &label, QString &uuid);

} // namespace DiskUsageGlobal
