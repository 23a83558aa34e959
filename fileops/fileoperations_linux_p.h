// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Linux file operations' parts: looking at an entry without following it,
// the folder that holds the chosen item, the mount-point rule and the walk
// that looks over or deletes a folder by descriptors.

#include <QString>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fileoperations_p.h"

namespace DiskUsageGlobal {
namespace FileOps {
namespace Linux {

// What one look at an entry says.
struct Look
{
    EntryKind kind = EntryKind::File;
    quint64 device = 0;
    quint64 inode = 0;
    quint64 size = 0;
    quint64 mountId = 0;
    bool hasMountId = false;   // false where the kernel does not say (no statx, or an old one)
    unsigned mode = 0;
    unsigned uid = 0;
};

// Looks at name in the folder open at dirfd ("" for dirfd itself), never
// following a link or setting off an automount; false with errno set.
bool lookAt(int dirfd, const char *name, Look &look);

// A descriptor closed on destruction.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The folder that holds the chosen item, open, and the item's name in it.
struct Place
{
    Descriptor parent;
    std::string name;
    std::string path;   // the item's whole path, without a trailing separator
    QString shownPath;
};

// Opens the folder holding the last name of the absolute path (following
// links on the way, as the path itself does; any length). False with errno
// set: EINVAL for a path that names no entry that can be removed ("/", "x/..").
bool openPlace(const QByteArray &path, Place &place);

// Tells mount points: a folder on another device than its parent, or on
// another mount (the mount table's bind mounts of the same file system).
class MountGuard
{
public:
    // Prepares for folders below the folder open at fd, whose look is look.
    // Where the kernel gives no mount IDs the mount table's mount points below
    // that folder are looked up once.
    void prepare(int fd, const Look &look);
    bool isMountPoint(const Look &parent, const Look &folder) const;

private:
    std::set<std::pair<quint64, quint64>> m_mountRoots;   // (device, inode) of mount points, without mount IDs
};

// Looks over (remove false) or deletes (remove true) the folder named name in
// the folder open at parentFd, whose look was top when the item was checked.
// Looking over records in outcome every entry that cannot be removed and
// counts the rest; deleting stops at the first failure, recording it.
void walkTree(Outcome &outcome, const MountGuard &mounts, int parentFd, const Place &place, const Look &top,
              bool remove);

// The shown form of a path's bytes.
QString shown(const std::string &path);

} // namespace Linux
} // namespace FileOps
} // namespace DiskUsageGlobal
