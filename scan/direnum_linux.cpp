// SPDX-License-Identifier: GPL-3.0-or-later
#include "direnum.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <QFile>

#include "direnum_linux_p.h"
#include "processors.h"

namespace DiskUsageGlobal {
namespace LinuxEnum {

namespace {

// The record getdents64 fills in; the name runs to its NUL.
struct LinuxDirent64
{
    quint64 d_ino;
    qint64 d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

constexpr int kDefaultMaxOpenFolders = 128;
// ensureOpen(): a folder on the path is no longer the one that was listed.
constexpr int kReplaced = -2;
// Folders on the path up to this depth are compared one by one for the cycle
// guard; deeper ones are looked up in a set, so a very deep tree is not walked
// in time growing with the square of its depth.
constexpr std::size_t kLinearCycleCheckDepth = 32;

} // namespace

namespace {

EntryKind entryKind(unsigned mode)
{
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISREG(mode))
        return EntryKind::File;
    return S_ISLNK(mode) ? EntryKind::Link : EntryKind::Other;
}

} // namespace

bool lookAt(int dirfd, const char *name, Look &look)
{
    static std::atomic_bool noStatx{false};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    if (!noStatx.load(std::memory_order_relaxed)) {
        struct statx stx;
        // Only what a listing keeps: a file system may have to work for the
        // rest (birth time, attributes), and a network one may not ask its
        // server first.
        constexpr unsigned kMask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_ATIME | STATX_NLINK
            | STATX_MNT_ID;
        if (::statx(dirfd, name, flags | AT_STATX_DONT_SYNC, kMask, &stx) == 0) {
            look.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
            look.inode = stx.stx_ino;
            look.isFolder = S_ISDIR(stx.stx_mode);
            look.kind = entryKind(stx.stx_mode);
            look.linkCount = (stx.stx_mask & STATX_NLINK) ? stx.stx_nlink : 1;
            look.size = stx.stx_size;
            look.blocks = (stx.stx_mask & STATX_BLOCKS) ? stx.stx_blocks : 0;
            look.blockSize = stx.stx_blksize;
            look.accessSeconds = stx.stx_atime.tv_sec;
            look.accessNanoseconds = stx.stx_atime.tv_nsec;
            look.mountId = (stx.stx_mask & STATX_MNT_ID) ? quint32(stx.stx_mnt_id) : 0;
            return true;
        }
        if (errno != ENOSYS && errno != EPERM)
            return false;
        // Not in this kernel, or refused by a system call filter.
        noStatx.store(true, std::memory_order_relaxed);
    }
    struct stat st;
    if (::fstatat(dirfd, name, &st, flags) != 0)
        return false;
    look.device = st.st_dev;
    look.inode = st.st_ino;
    look.isFolder = S_ISDIR(st.st_mode);
    look.kind = entryKind(st.st_mode);
    look.linkCount = quint32(st.st_nlink);
    look.size = st.st_size > 0 ? quint64(st.st_size) : 0;
    look.blocks = st.st_blocks > 0 ? quint64(st.st_blocks) : 0;
    look.blockSize = st.st_blksize > 0 ? quint64(st.st_blksize) : 0;
    look.accessSeconds = st.st_atim.tv_sec;
    look.accessNanoseconds = st.st_atim.tv_nsec;
    look.mountId = 0;
    return true;
}

TFolderLook folderLook(const Look &look)
{
    TFolderLook folder;
    folder.sizeOnDisk = look.blocks * 512;
    folder.lastAccess = fileTimeFromUnix(look.accessSeconds, look.accessNanoseconds);
    folder.device = look.device;
    folder.inode = look.inode;
    folder.mountId = look.mountId;
    folder.known = true;
    return folder;
}

namespace {

// The local file systems whose listings are known through and through.
bool isKnownLocal(long magic)
{
    switch (static_cast<unsigned long>(magic) & 0xFFFFFFFFul) {
    case 0xEF53:       // ext2, ext3, ext4
    case 0x58465342:   // xfs
    case 0x9123683E:   // btrfs
    case 0x01021994:   // tmpfs
        return true;
    default:
        return false;
    }
}

bool isBtrfs(long magic)
{
    return (static_cast<unsigned long>(magic) & 0xFFFFFFFFul) == 0x9123683E;
}

} // namespace

bool listsOwnInode(long magic)
{
    // Their "." is the folder's own entry; elsewhere (an overlay, a network
    // file system) it may carry a number of its own.
    return isKnownLocal(magic);
}

bool listsSubfolderInodes(long magic)
{
    return isKnownLocal(magic) && !isBtrfs(magic);
}

bool fillsEveryRead(long magic)
{
    // Each of them reads on until the buffer cannot take the next entry or
    // the folder has no more, and reads a folder of one block before it hands
    // over its entries (tmpfs has nothing to read). A network or FUSE file
    // system may hand over less at any time, an overlay merges listings of its
    // own, and btrfs may read on into another leaf after some entries.
    return isKnownLocal(magic) && !isBtrfs(magic);
}

bool isOneBlock(const Look &look)
{
    return look.isFolder && look.blockSize > 0 && look.size <= look.blockSize;
}

bool isSameFolder(int fd, quint64 selfInode, bool dotIsSelf, quint64 device, quint64 inode)
{
    // A folder opened by name from its parent's descriptor lies on the
    // parent's device unless something was mounted on it since: then "."
    // holds the mounted root's inode, which is not the one listed.
    if (dotIsSelf && selfInode != 0)
        return selfInode == inode;
    Look look;
    return lookAt(fd, "", look) && look.device == device && look.inode == inode;
}

// An entry that cannot be looked at is a file of 0 bytes with no access time,
// except one the listing marks as a folder and that still exists (its parent
// may deny the look): that one is an empty folder. An entry that vanished
// before it was looked at is no fault of the folder's; any other failed look
// at a file makes the folder partly read. A folder's failed look does not: the
// walk reports that folder itself when it cannot enter it. A folder the
// listing marks as one is not looked at by name unless asked: it is opened
// when the walk enters it, and a look at the open folder needs no lookup of
// its name; but one that vanished before it would have been looked at then
// counts as a folder that vanished before it was entered.
ListOutcome listFolder(int fd, TDirListing &listing, std::vector<char> &buffer, const std::atomic_bool *stop,
                       std::size_t byteLimit, bool lookAtFolders, bool shortReadIsLast, quint64 device, int &error,
                       quint64 &selfInode)
{
    // The longest record a read can hold: a name of NAME_MAX bytes, its NUL,
    // and the padding to 8 bytes. A read that leaves this much room stopped
    // for want of entries, not of room.
    constexpr std::size_t kLongestRecord = (offsetof(LinuxDirent64, d_name) + NAME_MAX + 1 + 7) & ~std::size_t(7);
    error = 0;
    selfInode = 0;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return error ? ListOutcome::PartlyRead : ListOutcome::Listed;
        if (byteLimit && listingBytes(listing) > byteLimit)
            return ListOutcome::TooBig;
        const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return listing.entries.empty() ? ListOutcome::Failed : ListOutcome::PartlyRead;
        }
        if (n == 0)
            return error ? ListOutcome::PartlyRead : ListOutcome::Listed;
        for (long offset = 0; offset < n;) {
            const auto *d = reinterpret_cast<const LinuxDirent64 *>(buffer.data() + offset);
            offset += d->d_reclen;
            const char *name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                if (name[1] == '\0')
                    selfInode = d->d_ino;
                continue;
            }
            if (listing.names.size() > 0xF0000000u) {
                error = EOVERFLOW;
                return ListOutcome::PartlyRead;   // beyond what a listing can index; stop here
            }
            TDirEntry &entry = listing.append(name, std::strlen(name));
            if (d->d_type == DT_DIR && !lookAtFolders) {
                entry.isFolder = true;
                entry.kind = EntryKind::Folder;
                entry.ownLookLeftOut = true;
                entry.device = device;
                entry.inode = d->d_ino;
                continue;
            }
            Look look;
            if (lookAt(fd, name, look)) {
                // A folder's own blocks too, as du counts them.
                entry.sizeOnDisk = look.blocks * 512;
                if (look.isFolder) {
                    entry.isFolder = true;
                    entry.kind = EntryKind::Folder;
                    entry.device = look.device;
                    entry.inode = look.inode;
                    entry.mountId = look.mountId;
                } else {
                    entry.size = look.size;
                    entry.kind = look.kind;
                    if (look.linkCount > 1) {
                        entry.linkCount = look.linkCount;
                        entry.device = look.device;
                        entry.inode = look.inode;
                    }
                }
                entry.lastAccess = fileTimeFromUnix(look.accessSeconds, look.accessNanoseconds);
            } else if (errno != ENOENT) {
                if (d->d_type == DT_DIR) {
                    entry.isFolder = true;
                    entry.kind = EntryKind::Folder;
                } else if (!error)
                    error = errno;
            }
        }
        // Most folders fit in one read: the read that would return nothing
        // is a system call per folder.
        if (shortReadIsLast && std::size_t(n) + kLongestRecord <= buffer.size())
            return error ? ListOutcome::PartlyRead : ListOutcome::Listed;
    }
}

Enumerator::Enumerator(const TDirEnumeratorOptions &options)
    : m_maxOpen(options.maxOpenFolders > 1 ? options.maxOpenFolders : kDefaultMaxOpenFolders)
    , m_buffer(64 * 1024)
    , m_beforeOpen(options.beforeOpen)
{
}

Enumerator::~Enumerator()
{
    closeAll();
}

TListResult Enumerator::openTop(const QByteArray &path, TDirListing &listing)
{
    closeAll();
    listing.clear();
    m_depth = 0;
    Frame &top = frameAt(0);
    top.name.clear();
    top.device = top.inode = 0;
    top.mountId = 0;
    m_topPath.clear();
    m_topPathFound = false;
    m_mountParents.reset();
    // The scanned folder itself may be reached through a link: the user chose it.
    top.fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top.fd < 0)
        return TListResult::failed(errno);
    ++m_openCount;
    Look look;
    if (!lookAt(top.fd, "", look))
        return TListResult::failed(errno);
    top.device = look.device;
    top.inode = look.inode;
    top.mountId = look.mountId;
    m_rootDevice = look.device;
    struct statfs fs;
    const bool knowsType = ::fstatfs(top.fd, &fs) == 0;
    if (knowsType && isKernelInterfaceFileSystemMagic(fs.f_type))
        return TListResult::skipped(TFolderState::KernelFileSystem);
    // The walk stays on this file system (other subvolumes of a btrfs are the same type).
    m_dotIsSelf = knowsType && listsOwnInode(long(fs.f_type));
    m_listsSubfolderInodes = knowsType && listsSubfolderInodes(long(fs.f_type));
    m_fillsEveryRead = knowsType && fillsEveryRead(long(fs.f_type));
    const QList<TMountEntry> mounts = top.mountId ? readMounts() : QList<TMountEntry>();
    m_mounts.start(mounts, int(top.mountId));
    m_mountParents = findMountParents(mounts);
    quint64 selfInode = 0;
    return list(top.fd, top, isOneBlock(look), listing, selfInode);
}

// The mount table is read once per walk; a mount made since is looked up
// again when the walk meets it.
QList<TMountEntry> Enumerator::readMounts()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(table.readAll());
}

// Where the system gives no mount numbers, or the mount table is not known,
// only a look by name tells a mount point without opening it: every folder's
// subfolders are looked at so. Elsewhere the look at an open folder tells
// its mount, and only folders that hold a mount point the table knows look
// at theirs by name, so that none of those is ever opened.
std::shared_ptr<const MountParents> Enumerator::findMountParents(const QList<TMountEntry> &mounts)
{
    auto parents = std::make_shared<MountParents>();
    const QByteArray &top = topPath();
    // Where a listing's inode numbers may not be the folders' own, only a
    // look by name tells a folder replaced after its parent was listed.
    if (!m_dotIsSelf || mounts.isEmpty() || top.isEmpty()) {
        parents->all = true;
        return parents;
    }
    for (const QString &folder : mountPointParents(mounts, QFile::decodeName(top))) {
        Look look;
        if (lookAt(AT_FDCWD, QFile::encodeName(folder).constData(), look) && look.isFolder)
            parents->folders.insert({look.device, look.inode});
    }
    return parents;
}

TListResult Enumerator::enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing)
{
    listing.clear();
    const TListResult entered = enterLazily(parent, entryIndex);
    if (!entered.listed())
        return entered;
    return listCurrent(listing);
}

TListResult Enumerator::enterLazily(const TDirListing &parent, std::size_t entryIndex)
{
    const TDirEntry &entry = parent.entries[entryIndex];
    ++m_depth;
    Frame &frame = frameAt(m_depth);
    frame.fd = -1;
    frame.inDeepSet = false;
    frame.name.assign(parent.nameData(entry), entry.nameLength);
    if (entry.looksAtOpening()) {
        frame.device = frame.inode = 0;
        frame.mountId = 0;
        frame.listedInode = entry.ownLookLeftOut ? entry.inode : 0;
        return {};   // looked at when it is opened
    }
    frame.device = entry.device;
    frame.inode = entry.inode;
    frame.mountId = entry.mountId;
    frame.listedInode = 0;
    const TListResult verdict = mayEnter(entry.device, entry.inode, entry.mountId);
    if (!verdict.listed())
        return verdict;
    if (m_depth >= kLinearCycleCheckDepth)
        frame.inDeepSet = m_deepIdentities.insert({frame.device, frame.inode}).second;
    return {};
}

TListResult Enumerator::identify(const TFolderLook &look)
{
    Frame &frame = m_frames[m_depth];
    frame.device = look.device;
    frame.inode = look.inode;
    frame.mountId = look.mountId;
    // Nothing is mounted on a folder on its parent's mount and file system:
    // another number than its listing gave is another folder, put there since.
    const Frame &parent = m_frames[m_depth - 1];
    if (m_listsSubfolderInodes && frame.listedInode != 0 && look.device == parent.device
        && look.mountId == parent.mountId && look.inode != frame.listedInode)
        return TListResult::skipped(TFolderState::Replaced);
    const TListResult verdict = mayEnter(look.device, look.inode, look.mountId);
    if (!verdict.listed())
        return verdict;
    if (m_depth >= kLinearCycleCheckDepth)
        frame.inDeepSet = m_deepIdentities.insert({frame.device, frame.inode}).second;
    return {};
}

// The current folder's look, made here since its entry left it out: it
// identifies the folder and, unless it shows another folder than the one
// listed, gives the folder's own figures.
TListResult Enumerator::identifyByLook(const Look &look, TDirListing &listing)
{
    const TFolderLook self = folderLook(look);
    const TListResult verdict = identify(self);
    if (verdict.state != TFolderState::Replaced)
        listing.self = self;
    return verdict;
}

TListResult Enumerator::listCurrent(TDirListing &listing)
{
    listing.clear();
    if (m_depth == 0)
        return TListResult::failed(ENOENT);
    const std::size_t parentDepth = m_depth - 1;
    const int parentFd = ensureOpen(parentDepth);
    if (parentFd < 0)
        return parentFd == kReplaced ? TListResult::skipped(TFolderState::Replaced) : TListResult::failed(errno);
    if (m_beforeOpen)
        m_beforeOpen(m_frames[m_depth].name);
    const bool identityKnown = m_frames[m_depth].device != 0 || m_frames[m_depth].inode != 0;
    const int fd = openChild(parentFd, m_frames[m_depth].name.c_str(), parentDepth);
    if (fd < 0) {
        const int error = errno;
        if (!identityKnown) {
            // What its parent's listing left out, by name after all: a folder
            // that cannot be opened is recorded with what it is.
            Look look;
            if (lookAt(parentFd, m_frames[m_depth].name.c_str(), look)) {
                const TListResult verdict = identifyByLook(look, listing);
                return verdict.listed() ? TListResult::failed(error) : verdict;
            }
            // A file system that refuses other users (FUSE without
            // allow_other) cannot even be looked at: the mount table still tells it.
            if (error == EACCES || error == EPERM) {
                const int mountId = m_mounts.mountAt(currentPath());
                if (mountId != 0)
                    return stateOfCrossing(m_mounts.cross(mountId));
            }
        }
        return TListResult::failed(error);
    }
    Frame &frame = m_frames[m_depth];
    // Where "." names its folder, a folder whose identity its parent's
    // listing gave is checked by its own listing; elsewhere it is looked at.
    const bool checkByListing = identityKnown && m_dotIsSelf;
    bool oneBlock = false;   // known only where it is looked at
    if (!checkByListing) {
        Look look;
        if (!lookAt(fd, "", look)) {
            const int error = errno;
            ::close(fd);
            return TListResult::failed(error);
        }
        if (!identityKnown) {
            // Its parent's listing left the look to this one, made before the
            // folder is read (which may change its last access).
            const TListResult verdict = identifyByLook(look, listing);
            if (!verdict.listed()) {
                ::close(fd);
                return verdict;
            }
        } else if (look.device != frame.device || look.inode != frame.inode) {
            // Replaced since its parent was listed: not the folder the listing saw.
            ::close(fd);
            return TListResult::skipped(TFolderState::Replaced);
        }
        oneBlock = isOneBlock(look);
    }
    frame.fd = fd;
    ++m_openCount;
    trimOpen(m_depth);
    quint64 selfInode = 0;
    const TListResult listed = list(fd, frame, oneBlock, listing, selfInode);
    if (checkByListing && !isSameFolder(fd, selfInode, true, frame.device, frame.inode)) {
        listing.clear();
        closeFrame(frame);
        return TListResult::skipped(TFolderState::Replaced);
    }
    return listed;
}

void Enumerator::leave()
{
    Frame &frame = m_frames[m_depth];
    if (frame.inDeepSet) {
        m_deepIdentities.erase({frame.device, frame.inode});
        frame.inDeepSet = false;
    }
    closeFrame(frame);
    if (m_depth > 0)
        --m_depth;
}

void Enumerator::endWalk()
{
    closeAll();
}

TFolderLook Enumerator::lookAtFolder(const TDirListing &parent, std::size_t entryIndex)
{
    const int fd = ensureOpen(m_depth);
    Look look;
    if (fd < 0 || !lookAt(fd, parent.nameData(parent.entries[entryIndex]), look))
        return {};
    return folderLook(look);
}

Enumerator::Frame &Enumerator::frameAt(std::size_t depth)
{
    if (m_frames.size() <= depth)
        m_frames.resize(depth + 1);
    return m_frames[depth];
}

// A folder is entered when it lies on its parent's mount and file system, or
// when it is the mount point of another whole subvolume of the scanned btrfs;
// and only when it is not already on the current path. A different device on
// the parent's own mount is a btrfs subvolume or snapshot that is not mounted
// there; du -x leaves those out too.
TListResult Enumerator::mayEnter(quint64 device, quint64 inode, quint32 mountId)
{
    const Frame &parent = m_frames[m_depth - 1];
    if (mountId != parent.mountId || device != parent.device) {
        if (mountId != 0 && !m_mounts.knows(int(mountId)))
            m_mounts.update(readMounts());   // mounted since the walk began
        const TListResult verdict
            = stateOfCrossing(m_mounts.crossing(parent.device, int(parent.mountId), device, int(mountId)));
        if (!verdict.listed())
            return verdict;
    }
    const std::size_t linear = std::min(m_depth, kLinearCycleCheckDepth);
    for (std::size_t i = 0; i < linear; ++i) {
        if (m_frames[i].device == device && m_frames[i].inode == inode)
            return TListResult::skipped(TFolderState::Cycle);
    }
    if (m_deepIdentities.find({device, inode}) != m_deepIdentities.end())
        return TListResult::skipped(TFolderState::Cycle);
    return {};
}

TListResult Enumerator::stateOfCrossing(TMountCrossing crossing)
{
    switch (crossing) {
    case TMountCrossing::Enter:
        break;
    case TMountCrossing::FileSystem:
        return TListResult::skipped(TFolderState::FileSystemMount);
    case TMountCrossing::OtherFileSystem:
        return TListResult::skipped(TFolderState::OtherMount);
    case TMountCrossing::BindMount:
        return TListResult::skipped(TFolderState::BindMount);
    case TMountCrossing::KernelFileSystem:
        return TListResult::skipped(TFolderState::KernelFileSystem);
    case TMountCrossing::Unmounted:
        return TListResult::skipped(TFolderState::Subvolume);
    }
    return {};
}

// The scanned folder's path as the mount table writes it: its real path
// (links resolved); empty when it cannot be found.
const QByteArray &Enumerator::topPath()
{
    if (!m_topPathFound && !m_frames.empty() && m_frames[0].fd >= 0) {
        m_topPathFound = true;
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_frames[0].fd);
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(link.constData(), buffer, sizeof(buffer));
        if (length > 0 && std::size_t(length) < sizeof(buffer))
            m_topPath = QByteArray(buffer, qsizetype(length));
    }
    return m_topPath;
}

// The current folder's path as the mount table writes it: the scanned
// folder's real path and the names below it.
QString Enumerator::currentPath()
{
    QByteArray path = topPath();
    for (std::size_t depth = 1; depth <= m_depth && depth < m_frames.size(); ++depth) {
        if (!path.endsWith('/'))
            path += '/';
        path += QByteArray(m_frames[depth].name.data(), qsizetype(m_frames[depth].name.size()));
    }
    return QFile::decodeName(path);
}

// Opens the subfolder name of the folder open as parentFd at parentDepth.
int Enumerator::openChild(int parentFd, const char *name, std::size_t parentDepth)
{
    int fd = ::openat(parentFd, name, kOpenFlags);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        // Something else in the process holds many descriptors: hold fewer.
        if (m_maxOpen > 4)
            m_maxOpen /= 2;
        trimOpen(parentDepth);
        fd = ::openat(parentFd, name, kOpenFlags);
    }
    return fd;
}

void Enumerator::closeFrame(Frame &frame)
{
    if (frame.fd >= 0) {
        ::close(frame.fd);
        frame.fd = -1;
        --m_openCount;
    }
}

// Holds at most m_maxOpen descriptors: closes the shallowest open folders
// above depth limit (the scanned folder's always stays open, so every closed
// folder can be reopened from it). The deepest ones stay open because the
// walk comes back to them first.
void Enumerator::trimOpen(std::size_t limit)
{
    if (m_lowestOpen < 1)
        m_lowestOpen = 1;
    while (m_openCount > m_maxOpen && m_lowestOpen < limit) {
        closeFrame(m_frames[m_lowestOpen]);
        ++m_lowestOpen;
    }
}

// The descriptor of the folder at depth on the current path, reopened by
// name from its nearest open ancestor when it was closed to bound the
// descriptors held (or never opened, when its listing came from elsewhere).
// Each reopened folder must still be the one that was listed; kReplaced when
// it is not, -1 with errno set when it cannot be opened.
int Enumerator::ensureOpen(std::size_t depth)
{
    if (m_frames[depth].fd >= 0)
        return m_frames[depth].fd;
    std::size_t anchor = depth;
    while (anchor > 0 && m_frames[anchor].fd < 0)
        --anchor;
    if (m_frames[anchor].fd < 0)
        return -1;
    if (anchor + 1 < m_lowestOpen)
        m_lowestOpen = anchor + 1;
    for (std::size_t i = anchor + 1; i <= depth; ++i) {
        Frame &frame = m_frames[i];
        const int fd = openChild(m_frames[i - 1].fd, frame.name.c_str(), i - 1);
        if (fd < 0)
            return -1;
        Look look;
        if (!lookAt(fd, "", look)) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        if (look.device != frame.device || look.inode != frame.inode) {
            ::close(fd);
            return kReplaced;
        }
        frame.fd = fd;
        ++m_openCount;
        trimOpen(i);
    }
    return m_frames[depth].fd;
}

void Enumerator::closeAll()
{
    for (Frame &frame : m_frames) {
        closeFrame(frame);
        frame.inDeepSet = false;
    }
    m_deepIdentities.clear();
    m_openCount = 0;
    m_lowestOpen = 1;
    m_depth = 0;
}

TListResult Enumerator::list(int fd, const Frame &frame, bool oneBlock, TDirListing &listing, quint64 &selfInode)
{
    int error = 0;
    const bool lookAtFolders = !m_mountParents || m_mountParents->holds(frame.device, frame.inode);
    switch (listFolder(fd, listing, m_buffer, stopFlag(), 0, lookAtFolders, m_fillsEveryRead && oneBlock, frame.device,
                       error, selfInode)) {
    case ListOutcome::Listed:
    case ListOutcome::TooBig:
        return {};
    case ListOutcome::PartlyRead:
        return {TFolderState::PartlyRead, error};
    case ListOutcome::Failed:
        break;
    }
    return TListResult::failed(error);
}

} // namespace LinuxEnum

TThreadTimes threadTimes()
{
    TThreadTimes times;
    // The thread's clock counts its time up to now; the scheduler's own
    // counts (its run time, then its time on a run queue) leave out the
    // running thread's current turn, but not the time it waited before it.
    struct timespec time;
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) == 0)
        times.running = qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[96];
        const ssize_t length = ::read(fd, text, sizeof(text) - 1);
        ::close(fd);
        unsigned long long running = 0;
        unsigned long long waiting = 0;
        if (length > 0) {
            text[length] = '\0';
            if (std::sscanf(text, "%llu %llu", &running, &waiting) == 2)
                times.waitingToRun = qint64(waiting);
        }
    }
    return times;
}

int usableProcessors()
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace DiskUsageGlobal
