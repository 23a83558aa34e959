// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Linux enumeration's parts shared by the single-threaded and the
// prefetching enumerator.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fcntl.h>

#include "direnum.h"
#include "direnum_prefetch_p.h"
#include "mountinfo_linux.h"

namespace DiskUsageGlobal {
namespace LinuxEnum {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

using Prefetch::ListOutcome;
using Prefetch::listingBytes;

// What one look at a folder or an entry tells.
struct Look
{
    quint64 device = 0;
    quint64 inode = 0;
    quint64 size = 0;
    quint64 blocks = 0;   // allocated, in units of 512 bytes
    quint64 blockSize = 0;   // the file system's, for reading and writing
    qint64 accessSeconds = 0;
    qint64 accessNanoseconds = 0;
    quint32 mountId = 0;   // 0 when the system does not say
    quint32 linkCount = 1;
    bool isFolder = false;
    EntryKind kind = EntryKind::File;
};

// What a look at a folder tells of the folder itself.
TFolderLook folderLook(const Look &look);

struct IdentityHash
{
    std::size_t operator()(const std::pair<quint64, quint64> &id) const
    {
        return std::hash<quint64>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
    }
};

// The folders whose subfolders a walk looks at by name when it lists them,
// by identity: those that hold a mount point (see mountPointParents), or
// every folder where the system cannot say which mount an open folder is on.
// Elsewhere a subfolder is looked at only once it is opened to be listed.
struct MountParents
{
    bool all = false;
    std::unordered_set<std::pair<quint64, quint64>, IdentityHash> folders;

    bool holds(quint64 device, quint64 inode) const
    {
        return all || (!folders.empty() && folders.count({device, inode}) != 0);
    }
};

// Looks at name in the folder dirfd (or at dirfd itself when name is empty),
// never following a link or triggering an automount; false with errno set.
// Asks only for what a listing keeps, and never makes a network file system
// fetch fresh attributes first.
bool lookAt(int dirfd, const char *name, Look &look);

// Whether the file system of type magic (statfs's f_type) lists every folder's
// "." with the folder's own inode number, as its stat gives it. There the
// listing itself tells whether a folder opened by name is still the one its
// parent's listing saw, without looking at it once more.
bool listsOwnInode(long magic);
// Whether the same holds for every subfolder's entry in its parent's
// listing, but where something is mounted on it: not on btrfs, whose listing
// gives a subvolume's entry the subvolume's number.
bool listsSubfolderInodes(long magic);
// Whether the local file system of type magic fills every read of a folder's
// entries as far as the buffer goes, up to the folder's end, and reads a
// folder of one block whole before it hands over any entry: there a read of
// such a folder that leaves room for the longest entry was the last one, and
// no error can come after it.
bool fillsEveryRead(long magic);
// Whether look, at a folder, shows a folder of one block (see fillsEveryRead).
bool isOneBlock(const Look &look);

// Reads every entry of the open folder fd (on device) into listing and looks
// at each one once, without following links or triggering automounts; a
// subfolder the listing marks as a folder only when lookAtFolders is set
// (its entry leaves its own look out otherwise, TDirEntry::ownLookLeftOut).
// buffer is scratch space for the system call; where shortReadIsLast (a
// folder of one block where fillsEveryRead), a read that leaves room for the
// longest entry ends the listing without another read to confirm it. Ends
// early, as Listed, when stop is set; ends as TooBig when byteLimit is not 0
// and the listing's buffers outgrow it. error receives the system's error number of a listing
// that is not Listed; selfInode the inode number the folder's "." entry
// carries, 0 when none was met.
ListOutcome listFolder(int fd, TDirListing &listing, std::vector<char> &buffer, const std::atomic_bool *stop,
                       std::size_t byteLimit, bool lookAtFolders, bool shortReadIsLast, quint64 device, int &error,
                       quint64 &selfInode);

// Whether the open folder fd, whose listing met "." as selfInode, is the
// folder device:inode: by selfInode where dotIsSelf (see listsOwnInode) and
// "." was met, else by looking at the folder.
bool isSameFolder(int fd, quint64 selfInode, bool dotIsSelf, quint64 device, quint64 inode);

// The single-threaded enumeration. Besides the DirEnumerator calls it can make a
// subfolder current without opening it (enterLazily) and list the current folder
// later (listCurrent), so that a prefetching enumerator can keep it on the
// walk's path and let it list only the folders nobody fetched ahead.
class Enumerator final : public Prefetch::FollowingEnumerator
{
public:
    explicit Enumerator(const TDirEnumeratorOptions &options);
    ~Enumerator() override;

    TListResult openTop(const QByteArray &path, TDirListing &listing) override;
    TListResult enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing) override;
    void leave() override;
    void endWalk() override;
    TFolderLook lookAtFolder(const TDirListing &parent, std::size_t entryIndex) override;

    TListResult enterLazily(const TDirListing &parent, std::size_t entryIndex) override;
    TListResult identify(const TFolderLook &look) override;
    TListResult listCurrent(TDirListing &listing) override;

    quint64 rootDevice() const override { return m_rootDevice; }
    quint32 rootMountId() const override { return m_frames.empty() ? 0 : m_frames[0].mountId; }
    quint64 rootInode() const override { return m_frames.empty() ? 0 : m_frames[0].inode; }
    Prefetch::FolderHandle openTopAgain() const override;

private:
    struct Frame
    {
        int fd = -1;
        std::string name;   // raw bytes, to reopen the folder from its parent
        quint64 device = 0;
        quint64 inode = 0;
        quint32 mountId = 0;
        quint64 listedInode = 0;   // the number its parent's listing gave it, when it left the look out
        bool inDeepSet = false;   // its identity is in m_deepIdentities
    };

    Frame &frameAt(std::size_t depth);
    TListResult mayEnter(quint64 device, quint64 inode, quint32 mountId);
    static QList<TMountEntry> readMounts();
    std::shared_ptr<const MountParents> findMountParents(const QList<TMountEntry> &mounts);
    const QByteArray &topPath();
    static TListResult stateOfCrossing(TMountCrossing crossing);
    QString currentPath();
    int openChild(int parentFd, const char *name, std::size_t parentDepth);
    void closeFrame(Frame &frame);
    void trimOpen(std::size_t limit);
    int ensureOpen(std::size_t depth);
    void closeAll();
    TListResult list(int fd, const Frame &frame, bool oneBlock, TDirListing &listing, quint64 &selfInode);
    TListResult identifyByLook(const Look &look, TDirListing &listing);

    int m_maxOpen;
    std::vector<char> m_buffer;
    std::vector<Frame> m_frames;
    std::unordered_set<std::pair<quint64, quint64>, IdentityHash> m_deepIdentities;
    std::size_t m_depth = 0;
    std::size_t m_lowestOpen = 1;   // no folder above this one (but the scanned one) is open
    int m_openCount = 0;
    quint64 m_rootDevice = 0;
    TWalkMounts m_mounts;
    QByteArray m_topPath;   // the scanned folder's real path, found when first needed
    bool m_topPathFound = false;
    std::shared_ptr<const MountParents> m_mountParents;   // for this walk, shared with the threads
    bool m_dotIsSelf = false;   // the scanned file system's "." entries carry their folder's inode
    bool m_listsSubfolderInodes = false;   // and its folder entries theirs (listsSubfolderInodes)
    bool m_fillsEveryRead = false;   // a listing of one block ends with its first short read (fillsEveryRead)
    std::function<void(std::string_view)> m_beforeOpen;
};

} // namespace LinuxEnum
} // namespace DiskUsageGlobal
