// SPDX-License-Identifier: GPL-3.0-or-later
// Looking over and deleting a folder tree on Linux, by descriptors: every
// folder is opened from its parent's descriptor with O_NOFOLLOW | O_DIRECTORY
// and checked to be the folder that was looked at, every entry is looked at
// with AT_SYMLINK_NOFOLLOW and removed with unlinkat, so no link is ever
// followed and no path is ever resolved again from the top. The walk keeps its
// folders in a list, not on the stack, and holds at most kMaxOpenFolders of
// them open: a shallower one is closed as the walk goes deeper and opened
// again through ".." when the walk comes back, checked to be the same folder.
#include "fileoperations_linux_p.h"

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace DiskUsageGlobal {
namespace FileOps {
namespace Linux {

namespace {

constexpr std::size_t kMaxOpenFolders = 64;
constexpr std::size_t kListingBufferBytes = 64 * 1024;

// The record getdents64 fills in; the name runs to its NUL.
struct LinuxDirent64
{
    quint64 d_ino;
    qint64 d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// A folder on the walk's path.
struct Frame
{
    int fd = -1;                  // -1 while closed to keep within kMaxOpenFolders
    Look look;                    // as opened
    std::size_t nameStart = 0;    // where its name starts in the walk's path
    std::size_t pathLength = 0;   // the path's length up to its name's end
    // Its entries, read whole before any is removed: removing entries from
    // a folder while reading it may make the reading skip others.
    std::string names;   // each name followed by a NUL
    std::vector<std::size_t> offsets;
    std::size_t next = 0;
    bool listed = false;
};

// Whether the sticky bit of folder keeps this process from removing entry:
// only the owner of the entry or of the folder may. Root is taken to hold
// the capability that lifts it.
bool stickyForbids(const Look &folder, const Look &entry)
{
    const uid_t user = ::geteuid();
    return (folder.mode & S_ISVTX) && user != 0 && entry.uid != user && folder.uid != user;
}

class TreeWalk
{
public:
    TreeWalk(Outcome &outcome, const MountGuard &mounts, bool remove)
        : m_outcome(outcome)
        , m_mounts(mounts)
        , m_remove(remove)
        , m_buffer(kListingBufferBytes)
    {
    }
    ~TreeWalk()
    {
        for (const Frame &frame : m_frames) {
            if (frame.fd >= 0)
                ::close(frame.fd);
        }
    }
    TreeWalk(const TreeWalk &) = delete;
    TreeWalk &operator=(const TreeWalk &) = delete;

    void run(int parentFd, const Place &place, const Look &top);

private:
    QString entryText(const char *name) const { return shown(m_path + '/' + name); }
    // Removing: the entry at path could not be removed; the walk ends.
    void fail(const QString &path, int error);
    // Looking over: the entry at path stands in the way; the look goes on.
    void obstacle(const QString &path, int error);
    void mountPoint(const QString &path);
    void checkWritable(const Frame &frame);
    bool list(Frame &frame);
    void visit(const char *name);
    void push(int fd, const Look &look, std::size_t nameStart);
    void leave(int parentFd, const Place &place);
    bool reopenParent();

    Outcome &m_outcome;
    const MountGuard &m_mounts;
    const bool m_remove;
    std::vector<char> m_buffer;
    std::vector<Frame> m_frames;
    std::size_t m_firstOpen = 0;   // frames before it are closed, the rest open
    std::string m_path;            // the deepest folder's path
};

void TreeWalk::fail(const QString &path, int error)
{
    m_outcome.addFailure(path, qt_error_string(error), error);
    m_outcome.stop(FileOperationStop::Failed, failedMessage(path, qt_error_string(error)));
}

void TreeWalk::obstacle(const QString &path, int error)
{
    m_outcome.addFailure(path, qt_error_string(error), error);
}

void TreeWalk::mountPoint(const QString &path)
{
    m_outcome.addFailure(path, mountPointReason(), 0);
    if (m_remove)
        m_outcome.stop(FileOperationStop::MountPoint, innerMountPointMessage(path));
}

void TreeWalk::checkWritable(const Frame &frame)
{
    // Removing a folder's entries needs write and search permission on it.
    if (::faccessat(frame.fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        obstacle(shown(m_path), errno);
}

bool TreeWalk::list(Frame &frame)
{
    frame.names.clear();
    frame.offsets.clear();
    for (;;) {
        const long n = ::syscall(SYS_getdents64, frame.fd, m_buffer.data(), m_buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        for (long offset = 0; offset < n;) {
            const auto *entry = reinterpret_cast<const LinuxDirent64 *>(m_buffer.data() + offset);
            offset += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            frame.offsets.push_back(frame.names.size());
            frame.names.append(name);
            frame.names.push_back('\0');
        }
    }
}

void TreeWalk::push(int fd, const Look &look, std::size_t nameStart)
{
    Frame &frame = m_frames.emplace_back();
    frame.fd = fd;
    frame.look = look;
    frame.nameStart = nameStart;
    frame.pathLength = m_path.size();
    while (m_frames.size() - m_firstOpen > kMaxOpenFolders) {
        ::close(m_frames[m_firstOpen].fd);
        m_frames[m_firstOpen].fd = -1;
        ++m_firstOpen;
    }
    if (!m_remove) {
        m_outcome.checked(true, 0);
        checkWritable(frame);
    }
}

void TreeWalk::run(int parentFd, const Place &place, const Look &top)
{
    m_path = place.path;
    if (!m_remove) {
        // The item itself is removed from its folder last.
        Look parent;
        if (::faccessat(parentFd, ".", W_OK | X_OK, AT_EACCESS) != 0)
            obstacle(place.shownPath, errno);
        else if (lookAt(parentFd, "", parent) && stickyForbids(parent, top))
            obstacle(place.shownPath, EPERM);
    }
    const int fd = ::openat(parentFd, place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    Look opened;
    if (fd < 0) {
        const int error = errno;
        Look now;
        if (error == ENOENT)
            m_outcome.stop(FileOperationStop::Vanished, vanishedMessage(place.shownPath));
        else if ((error == ELOOP || error == ENOTDIR) && lookAt(parentFd, place.name.c_str(), now))
            m_outcome.stop(FileOperationStop::Replaced, replacedMessage(place.shownPath, top.kind, now.kind));
        else if (m_remove)
            fail(place.shownPath, error);
        else
            obstacle(place.shownPath, error);
        return;
    }
    if (!lookAt(fd, "", opened) || opened.device != top.device || opened.inode != top.inode) {
        ::close(fd);
        m_outcome.stop(FileOperationStop::Replaced, otherFolderMessage(place.shownPath));
        return;
    }
    push(fd, opened, place.path.size() - place.name.size());

    while (!m_frames.empty() && !m_outcome.stopped()) {
        if (m_outcome.stopRequested()) {
            m_outcome.stop(FileOperationStop::Stopped, stoppedMessage());
            break;
        }
        Frame &frame = m_frames.back();
        if (!frame.listed) {
            frame.listed = true;
            if (!list(frame)) {
                const int error = errno;
                frame.offsets.clear();
                if (m_remove)
                    fail(shown(m_path), error);
                else
                    obstacle(shown(m_path), error);
            }
        } else if (frame.next < frame.offsets.size()) {
            const std::size_t offset = frame.offsets[frame.next++];
            visit(frame.names.data() + offset);
        } else {
            leave(parentFd, place);
        }
    }
}

// Uses name (in the frame's listing) only before it pushes a frame, which may
// move the frames and their buffers.
void TreeWalk::visit(const char *name)
{
    const Frame &frame = m_frames.back();
    Look look;
    if (!lookAt(frame.fd, name, look)) {
        // Gone already: no longer anything to remove.
        if (errno != ENOENT) {
            if (m_remove)
                fail(entryText(name), errno);
            else
                obstacle(entryText(name), errno);
        }
        return;
    }
    if (!m_remove && stickyForbids(frame.look, look))
        obstacle(entryText(name), EPERM);
    if (look.kind != EntryKind::Folder) {
        if (!m_remove) {
            m_outcome.checked(false, look.size);
        } else if (::unlinkat(frame.fd, name, 0) == 0) {
            m_outcome.removedFile(look.size);
        } else if (errno != ENOENT) {
            fail(entryText(name), errno);
        }
        return;
    }
    if (m_mounts.isMountPoint(frame.look, look)) {
        mountPoint(entryText(name));
        return;
    }
    const int fd = ::openat(frame.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return;
        if (error == ELOOP || error == ENOTDIR) {
            // It stopped being a folder after the look: it goes as what it is
            // now, a link itself and never what it points to.
            if (!m_remove)
                m_outcome.checked(false, 0);
            else if (::unlinkat(frame.fd, name, 0) == 0)
                m_outcome.removedFile(0);
            else if (errno != ENOENT)
                fail(entryText(name), errno);
            return;
        }
        if (m_remove)
            fail(entryText(name), error);
        else
            obstacle(entryText(name), error);
        return;
    }
    Look opened;
    if (!lookAt(fd, "", opened) || opened.device != look.device || opened.inode != look.inode) {
        ::close(fd);
        m_outcome.stop(FileOperationStop::Moved, movedMessage(entryText(name)));
        return;
    }
    // Asked again of the folder as opened, so that a mount made after the
    // look is not entered either.
    if (m_mounts.isMountPoint(frame.look, opened)) {
        ::close(fd);
        mountPoint(entryText(name));
        return;
    }
    const std::size_t nameStart = m_path.size() + 1;
    m_path += '/';
    m_path += name;
    push(fd, opened, nameStart);
}

bool TreeWalk::reopenParent()
{
    Frame &child = m_frames.back();
    Frame &parent = m_frames[m_frames.size() - 2];
    // Only searched from here on (its entries are read already): O_PATH.
    const int fd = ::openat(child.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    Look look;
    if (fd < 0 || !lookAt(fd, "", look) || look.device != parent.look.device || look.inode != parent.look.inode) {
        if (fd >= 0)
            ::close(fd);
        m_outcome.stop(FileOperationStop::Moved, movedMessage(shown(m_path.substr(0, parent.pathLength))));
        return false;
    }
    parent.fd = fd;
    --m_firstOpen;
    return true;
}

void TreeWalk::leave(int parentFd, const Place &place)
{
    if (m_frames.size() == 1) {
        ::close(m_frames.back().fd);
        m_frames.pop_back();
        m_firstOpen = 0;
        if (!m_remove)
            return;
        if (::unlinkat(parentFd, place.name.c_str(), AT_REMOVEDIR) == 0) {
            m_outcome.removedFolder();
            m_outcome.result().itemRemoved = true;
        } else if (errno == ENOENT) {
            m_outcome.result().itemRemoved = true;
        } else {
            fail(place.shownPath, errno);
        }
        return;
    }
    if (m_frames[m_frames.size() - 2].fd < 0 && !reopenParent())
        return;
    const std::string name = m_path.substr(m_frames.back().nameStart);
    ::close(m_frames.back().fd);
    m_frames.pop_back();
    const Frame &parent = m_frames.back();
    m_path.resize(parent.pathLength);
    if (!m_remove)
        return;
    // Fails with ENOTEMPTY when something was put in it meanwhile.
    if (::unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) == 0)
        m_outcome.removedFolder();
    else if (errno != ENOENT)
        fail(entryText(name.c_str()), errno);
}

} // namespace

void walkTree(Outcome &outcome, const MountGuard &mounts, int parentFd, const Place &place, const Look &top,
              bool remove)
{
    TreeWalk walk(outcome, mounts, remove);
    walk.run(parentFd, place, top);
}

} // namespace Linux
} // namespace FileOps
} // namespace DiskUsageGlobal
