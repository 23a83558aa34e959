// SPDX-License-Identifier: GPL-3.0-or-later
// Listing one folder on a prefetching thread, on Linux: folders are opened
// from their parent's descriptor or by path below the scanned folder, checked
// to be the folder their parent's listing saw, and listed as the
// single-threaded enumeration lists them.
#include "direnum_prefetch_p.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "direnum_linux_p.h"

namespace DiskUsageGlobal {
namespace Prefetch {

class OpenFolder
{
public:
    OpenFolder(int descriptor, bool dotIsSelf, bool fillsEveryRead, const LinuxEnum::MountParents *mountParents)
        : fd(descriptor)
        , dotIsSelf(dotIsSelf)
        , fillsEveryRead(fillsEveryRead)
        , mountParents(mountParents)
    {
    }
    ~OpenFolder() { ::close(fd); }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    const int fd;
    const bool dotIsSelf;        // its file system's "." entries carry their folder's inode
    const bool fillsEveryRead;   // and a listing of one block ends with its first short read
    // The walk's folders whose subfolders are looked at by name; the scanned
    // folder's (which outlives the others) holds them. Not counted per folder:
    // every thread would count on the same memory.
    const LinuxEnum::MountParents *const mountParents;
    std::shared_ptr<const LinuxEnum::MountParents> heldMountParents;
    // Which folder it is; its listing still tells whether it is the one its
    // parent's listing saw when checkByListing is set.
    quint64 device = 0;
    quint64 inode = 0;
    bool checkByListing = false;
    bool oneBlock = false;   // known only where it was looked at
};

namespace {

// Opens the folder at path below the folder open as topFd without following any
// link on the way; -1 with errno set on failure. The way may cross mount
// points: only those the walk entered (other subvolumes of the scanned btrfs),
// since a folder is queued only when it lies on its parent's mount.
int openBelow(int topFd, const char *path)
{
    static std::atomic_bool noOpenat2{false};
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        struct open_how how = {};
        how.flags = LinuxEnum::kOpenFlags;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, topFd, path, &how, sizeof(how));
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return int(fd);
        // Not in this kernel, or refused by a system call filter.
        noOpenat2.store(true, std::memory_order_relaxed);
    }
    // Links on the way are then followed; the identity check catches a folder
    // reached that way that is not the one listed.
    return ::openat(topFd, path, LinuxEnum::kOpenFlags);
}

// Gives the calling thread a descriptor table of its own, holding only keep
// and the standard streams of the process's. A table shared by every thread
// makes each look at a file by its folder's descriptor take a count on the
// folder, and each open and close take the table's lock: both on memory the
// other threads write all the time. The rest of the process's descriptors
// are not kept, so that a pipe or a lock the program lets go of meanwhile
// is not held on to here. Where the system cannot, the table stays shared:
// false then.
bool keepOnly(int keep)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer takes a descriptor for one file in the whole process:
    // one number for two folders in two tables would look like a race.
    Q_UNUSED(keep);
    return false;
#else
    // Made its own and emptied above keep in one step: there is no moment at
    // which the process's table is emptied.
    if (keep < 0 || ::syscall(SYS_close_range, unsigned(keep) + 1, ~0u, CLOSE_RANGE_UNSHARE) != 0)
        return false;
    if (keep > 3)
        ::syscall(SYS_close_range, 3u, unsigned(keep) - 1, 0u);
    return true;
#endif
}

} // namespace

std::size_t FolderLister::longestPath()
{
    return PATH_MAX - 1;
}

FolderHandle FolderLister::open(const OpenFolder *parent, const OpenFolder &top, const char *name, quint64 device,
                                quint64 inode, TFolderLook &look)
{
    const int fd = parent ? ::openat(parent->fd, name, LinuxEnum::kOpenFlags) : openBelow(top.fd, name);
    if (fd < 0)
        return nullptr;
    auto folder = std::make_shared<OpenFolder>(fd, top.dotIsSelf, top.fillsEveryRead, top.mountParents);
    if (device == 0 && inode == 0) {
        // Its parent's listing left the look to this one, made before the
        // folder is read (which may change its last access).
        LinuxEnum::Look seen;
        if (!LinuxEnum::lookAt(fd, "", seen))
            return nullptr;
        look = LinuxEnum::folderLook(seen);
        folder->device = seen.device;
        folder->inode = seen.inode;
        folder->oneBlock = LinuxEnum::isOneBlock(seen);
        return folder;
    }
    folder->device = device;
    folder->inode = inode;
    if (top.dotIsSelf) {
        // Its listing tells, at no cost of its own.
        folder->checkByListing = true;
        return folder;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || quint64(st.st_dev) != device || quint64(st.st_ino) != inode)
        return nullptr;
    return folder;
}

ListOutcome FolderLister::list(OpenFolder &folder, TDirListing &listing, std::vector<char> &buffer,
                               const std::atomic_bool *stop, std::size_t byteLimit)
{
    listing.clear();
    if (buffer.size() < 64 * 1024)
        buffer.resize(64 * 1024);
    int error = 0;
    quint64 selfInode = 0;
    const bool lookAtFolders = !folder.mountParents || folder.mountParents->holds(folder.device, folder.inode);
    const ListOutcome outcome = LinuxEnum::listFolder(folder.fd, listing, buffer, stop, byteLimit, lookAtFolders,
                                                      folder.fillsEveryRead && folder.oneBlock, folder.device, error,
                                                      selfInode);
    if (folder.checkByListing
        && !LinuxEnum::isSameFolder(folder.fd, selfInode, folder.dotIsSelf, folder.device, folder.inode)) {
        // Not the folder its parent's listing saw: the walk's to find out why.
        listing.clear();
        return ListOutcome::Failed;
    }
    return outcome;
}

bool FolderLister::prepareThread(const OpenFolder &top)
{
    ::pthread_setname_np(::pthread_self(), "kestrune-fetch");
    const bool ownTable = keepOnly(top.fd);
    // On a warm disk the threads run ahead of the walk anyway; on a cold one
    // they mostly wait.
    constexpr int kNicer = 10;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);   // this thread's own on Linux
    if (nice != -1 || errno == 0)
        ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), std::min(19, nice + kNicer));
    return ownTable;
}

std::unique_ptr<FollowingEnumerator> createFollowingEnumerator(const TDirEnumeratorOptions &options)
{
    return std::make_unique<LinuxEnum::Enumerator>(options);
}

} // namespace Prefetch

namespace LinuxEnum {

Prefetch::FolderHandle Enumerator::openTopAgain() const
{
    const int top = m_frames.empty() ? -1 : m_frames[0].fd;
    const int fd = top >= 0 ? ::fcntl(top, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0)
        return nullptr;
    auto folder = std::make_shared<Prefetch::OpenFolder>(fd, m_dotIsSelf, m_fillsEveryRead, m_mountParents.get());
    folder->heldMountParents = m_mountParents;
    folder->device = m_frames[0].device;
    folder->inode = m_frames[0].inode;
    return folder;
}

} // namespace LinuxEnum
} // namespace DiskUsageGlobal
