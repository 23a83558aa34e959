// SPDX-License-Identifier: GPL-3.0-or-later
// Fixture trees made with the POSIX calls, so names can be any bytes and trees
// any depth.
#include "scantestsupport.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

const int kVanishedFolderError = ENOENT;

namespace {

// Makes the folders above path by their raw bytes (names need not be UTF-8).
bool makeParents(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        const QByteArray folder = path.left(slash);
        if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace

FixtureTree::FixtureTree()
{
    m_dir.setAutoRemove(false);
    m_path = QDir::cleanPath(m_dir.path());
    // Tests run the scan as another user too; the tree's top must be reachable.
    ::chmod(QFile::encodeName(m_path).constData(), 0755);
}

FixtureTree::~FixtureTree()
{
    if (m_dir.isValid())
        removeTree(QFile::encodeName(m_path));
}

bool FixtureTree::addFolder(const QString &relative)
{
    return addFolderRaw(QFile::encodeName(relative));
}

bool FixtureTree::addFolderRaw(const QByteArray &relative)
{
    const QByteArray full = QFile::encodeName(m_path) + '/' + relative;
    if (!makeParents(full))
        return false;
    return ::mkdir(full.constData(), 0755) == 0 || errno == EEXIST;
}

bool FixtureTree::addFile(const QString &relative, qint64 size)
{
    return addFileRaw(QFile::encodeName(relative), size);
}

bool FixtureTree::addFileRaw(const QByteArray &relative, qint64 size)
{
    const QByteArray full = QFile::encodeName(m_path) + '/' + relative;
    if (!makeParents(full))
        return false;
    const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool sized = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return sized;
}

bool FixtureTree::addSymlink(const QString &relative, const QByteArray &target)
{
    const QByteArray full = QFile::encodeName(pathOf(relative));
    return makeParents(full) && ::symlink(target.constData(), full.constData()) == 0;
}

bool FixtureTree::addDeepChain(const QString &relative, int depth, qint64 fileSize, bool withSibling)
{
    if (!addFolder(relative))
        return false;
    int fd = ::open(QFile::encodeName(pathOf(relative)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        if (::mkdirat(fd, "d", 0755) != 0 || (withSibling && ::mkdirat(fd, "s", 0755) != 0)) {
            ::close(fd);
            return false;
        }
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd < 0)
            return false;
        const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0 || ::ftruncate(file, fileSize) != 0) {
            ::close(fd);
            return false;
        }
        ::close(file);
    }
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

QStringList asNobody(const QStringList &command)
{
    if (::geteuid() != 0)
        return command;
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")}
        + command;
}

bool removeTree(const QByteArray &path)
{
    // No recursion and one open folder at a time, so neither the depth nor the
    // descriptor limit bounds the trees it removes: a folder is left by ".."
    // once it is empty and then removed from its parent, whose listing is
    // read again from its start.
    ::chmod(path.constData(), 0755);
    int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return ::unlink(path.constData()) == 0;
    DIR *dir = ::fdopendir(fd);
    std::vector<QByteArray> names;   // the folders entered below the top
    std::set<std::pair<dev_t, ino_t>> kept;   // folders that could not be emptied: not entered again
    bool ok = dir != nullptr;
    while (dir) {
        struct dirent *entry = ::readdir(dir);
        if (!entry) {
            if (names.empty()) {
                ::closedir(dir);
                break;
            }
            const int parentFd = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::closedir(dir);
            dir = nullptr;
            if (parentFd < 0)
                return false;
            if (::unlinkat(parentFd, names.back().constData(), AT_REMOVEDIR) != 0) {
                struct stat st;
                if (::fstatat(parentFd, names.back().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    kept.insert({st.st_dev, st.st_ino});
                ok = false;
            }
            names.pop_back();
            fd = parentFd;
            dir = ::fdopendir(fd);
            continue;
        }
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            if (kept.count({st.st_dev, st.st_ino}))
                continue;
            ::fchmodat(fd, name, 0755, 0);
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ok = false;
                continue;
            }
            names.push_back(QByteArray(name));
            ::closedir(dir);
            fd = child;
            dir = ::fdopendir(fd);
        } else if (::unlinkat(fd, name, 0) != 0) {
            ok = false;
        }
    }
    return ::rmdir(path.constData()) == 0 && ok;
}
