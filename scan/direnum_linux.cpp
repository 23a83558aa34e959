// SPDX-License-Identifier: GPL-3.0-or-later
#include "direnum.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "direnum_linux_p.h"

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

// File systems whose files are kernel interfaces: their sizes are invented
// (/proc/kcore claims the whole address space) and reading them can block.
bool isKernelInterfaceFileSystem(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case 0x62656570:   // configfs
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
        return true;
    default:
        return false;
    }
}

constexpr int kDefaultMaxOpenFolders = 128;
// Folders on the path up to this depth are compared one by one for the cycle
// guard; deeper ones are looked up in a set, so a very deep tree is not walked
// in time growing with the square of its depth.
constexpr std::size_t kLinearCycleCheckDepth = 32;

} // namespace

// An entry that cannot be looked at is a file of 0 bytes with no access time,
// except one the listing marks as a folder and that still exists (its parent
// may deny the look): that one is an empty folder.
ListOutcome listFolder(int fd, TDirListing &listing, std::vector<char> &buffer,
                       const std::atomic_bool *stop, std::size_t byteLimit)
{
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return ListOutcome::Listed;
        if (byteLimit && listingBytes(listing) > byteLimit)
            return ListOutcome::TooBig;
        const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return listing.entries.empty() ? ListOutcome::Failed : ListOutcome::Listed;
        }
        if (n == 0)
            return ListOutcome::Listed;
        for (long offset = 0; offset < n;) {
            const auto *d = reinterpret_cast<const LinuxDirent64 *>(buffer.data() + offset);
            offset += d->d_reclen;
            const char *name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (listing.names.size() > 0xF0000000u)
                return ListOutcome::Listed;   // beyond what a listing can index; stop here
            TDirEntry &entry = listing.append(name, std::strlen(name));
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0) {
                if (S_ISDIR(st.st_mode)) {
                    entry.isFolder = true;
                    entry.device = st.st_dev;
                    entry.inode = st.st_ino;
                } else {
                    entry.size = st.st_size > 0 ? quint64(st.st_size) : 0;
                }
                entry.lastAccess = fileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
            } else if (errno != ENOENT && d->d_type == DT_DIR) {
                entry.isFolder = true;
            }
        }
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

bool Enumerator::openTop(const QByteArray &path, TDirListing &listing)
{
    closeAll();
    listing.clear();
    m_depth = 0;
    Frame &top = frameAt(0);
    top.name.clear();
    top.device = top.inode = 0;
    // The scanned folder itself may be reached through a link: the user chose it.
    top.fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top.fd < 0)
        return false;
    ++m_openCount;
    struct stat st;
    if (::fstat(top.fd, &st) != 0)
        return false;
    top.device = st.st_dev;
    top.inode = st.st_ino;
    m_rootDevice = st.st_dev;
    struct statfs fs;
    if (::fstatfs(top.fd, &fs) == 0 && isKernelInterfaceFileSystem(fs.f_type))
        return false;
    return list(top.fd, listing);
}

bool Enumerator::enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing)
{
    listing.clear();
    if (!enterLazily(parent, entryIndex))
        return false;
    return listCurrent(listing);
}

bool Enumerator::enterLazily(const TDirListing &parent, std::size_t entryIndex)
{
    const TDirEntry &entry = parent.entries[entryIndex];
    ++m_depth;
    Frame &frame = frameAt(m_depth);
    frame.fd = -1;
    frame.inDeepSet = false;
    frame.name.assign(parent.nameData(entry), entry.nameLength);
    frame.device = entry.device;
    frame.inode = entry.inode;
    if (entry.device == 0 && entry.inode == 0)
        return true;   // looked at when it is opened
    if (!mayEnter(entry.device, entry.inode))
        return false;
    if (m_depth >= kLinearCycleCheckDepth)
        frame.inDeepSet = m_deepIdentities.insert({frame.device, frame.inode}).second;
    return true;
}

bool Enumerator::listCurrent(TDirListing &listing)
{
    listing.clear();
    if (m_depth == 0)
        return false;
    const std::size_t parentDepth = m_depth - 1;
    const int parentFd = ensureOpen(parentDepth);
    if (parentFd < 0)
        return false;
    if (m_beforeOpen)
        m_beforeOpen(m_frames[m_depth].name);
    const int fd = openChild(parentFd, m_frames[m_depth].name.c_str(), parentDepth);
    if (fd < 0)
        return false;
    Frame &frame = m_frames[m_depth];
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    if (frame.device == 0 && frame.inode == 0) {
        // The entry could not be looked at when it was listed; check it now.
        if (!mayEnter(st.st_dev, st.st_ino)) {
            ::close(fd);
            return false;
        }
        frame.device = st.st_dev;
        frame.inode = st.st_ino;
        if (m_depth >= kLinearCycleCheckDepth)
            frame.inDeepSet = m_deepIdentities.insert({frame.device, frame.inode}).second;
    } else if (quint64(st.st_dev) != frame.device || quint64(st.st_ino) != frame.inode) {
        // Replaced since its parent was listed: not the folder the listing saw.
        ::close(fd);
        return false;
    }
    frame.fd = fd;
    ++m_openCount;
    trimOpen(m_depth);
    return list(fd, listing);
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

Enumerator::Frame &Enumerator::frameAt(std::size_t depth)
{
    if (m_frames.size() <= depth)
        m_frames.resize(depth + 1);
    return m_frames[depth];
}

// A folder is entered only on the scanned folder's file system and only when it
// is not already on the current path.
bool Enumerator::mayEnter(quint64 device, quint64 inode) const
{
    if (device != m_rootDevice)
        return false;
    const std::size_t linear = std::min(m_depth, kLinearCycleCheckDepth);
    for (std::size_t i = 0; i < linear; ++i) {
        if (m_frames[i].device == device && m_frames[i].inode == inode)
            return false;
    }
    return m_deepIdentities.find({device, inode}) == m_deepIdentities.end();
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
// Each reopened folder must still be the one that was listed; -1 when it is
// not, or cannot be opened.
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
        struct stat st;
        if (::fstat(fd, &st) != 0 || quint64(st.st_dev) != frame.device
            || quint64(st.st_ino) != frame.inode) {
            ::close(fd);
            return -1;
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

// Returns false when the folder cannot be read.
bool Enumerator::list(int fd, TDirListing &listing)
{
    return listFolder(fd, listing, m_buffer, stopFlag()) != ListOutcome::Failed;
}

} // namespace LinuxEnum

int prefetchThreadsByMachine()
{
    // The processors this process may run on (taskset narrows them), not all
    // the machine has. Twice as many threads as processors: on a cold disk most
    // of them wait for it, and on a warm one the cap on fetched listings makes
    // the surplus sleep.
    cpu_set_t set;
    int processors = 0;
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        processors = CPU_COUNT(&set);
    if (processors <= 0)
        processors = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(2 * processors, 4, 32);
}

std::unique_ptr<DirEnumerator> createDirEnumerator(const TDirEnumeratorOptions &options)
{
    if (options.threads != 0)
        return LinuxEnum::createPrefetchingEnumerator(options);
    return std::make_unique<LinuxEnum::Enumerator>(options);
}

} // namespace DiskUsageGlobal
