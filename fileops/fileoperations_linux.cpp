// SPDX-License-Identifier: GPL-3.0-or-later
// The file operations on Linux: the chosen item is looked at by its folder's
// descriptor and its own name, never followed; deleting walks by descriptors
// (deletetree_linux.cpp); the Trash is the freedesktop one, through QFile.
#include "fileoperations.h"
#include "fileoperations_linux_p.h"
#include "fileoperationtexts.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include "fileopslogging.h"
#include "mountinfo_linux.h"

namespace DiskUsageGlobal {
namespace FileOps {
namespace Linux {

namespace {

EntryKind kindOf(unsigned mode)
{
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISREG(mode))
        return EntryKind::File;
    return S_ISLNK(mode) ? EntryKind::Link : EntryKind::Other;
}

// Opens a folder path longer than the system takes in one call, a name at a
// time from the root, following links on the way as the whole path would.
int openLongFolder(const std::string &folder)
{
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t start = 1; fd >= 0 && start < folder.size();) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        if (end > start) {
            const std::string name = folder.substr(start, end - start);
            const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int error = errno;
            ::close(fd);
            errno = error;
            fd = next;
        }
        start = end + 1;
    }
    return fd;
}

} // namespace

bool lookAt(int dirfd, const char *name, Look &look)
{
    static std::atomic_bool noStatx{false};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    if (!noStatx.load(std::memory_order_relaxed)) {
        struct statx stx;
        if (::statx(dirfd, name, flags | AT_STATX_SYNC_AS_STAT,
                    STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE | STATX_MNT_ID, &stx)
            == 0) {
            look.kind = kindOf(stx.stx_mode);
            look.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
            look.inode = stx.stx_ino;
            look.size = stx.stx_size;
            look.mode = stx.stx_mode;
            look.uid = stx.stx_uid;
            look.hasMountId = (stx.stx_mask & STATX_MNT_ID) != 0;
            look.mountId = look.hasMountId ? stx.stx_mnt_id : 0;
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
    look.kind = kindOf(st.st_mode);
    look.device = st.st_dev;
    look.inode = st.st_ino;
    look.size = st.st_size > 0 ? quint64(st.st_size) : 0;
    look.mode = st.st_mode;
    look.uid = st.st_uid;
    look.hasMountId = false;
    look.mountId = 0;
    return true;
}

void Descriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool openPlace(const QByteArray &given, Place &place)
{
    std::string path(given.constData(), std::size_t(given.size()));
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || path.front() != '/') {
        errno = EINVAL;
        return false;
    }
    const std::size_t slash = path.rfind('/');
    std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return false;
    }
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    // O_PATH: removing an entry needs only search and write permission on its
    // folder, not the right to list it.
    int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENAMETOOLONG)
        fd = openLongFolder(folder);
    if (fd < 0)
        return false;
    place.parent.reset(fd);
    place.name = std::move(name);
    place.path = std::move(path);
    place.shownPath = shown(place.path);
    return true;
}

void MountGuard::prepare(int fd, const Look &look)
{
    m_mountRoots.clear();
    if (look.hasMountId)
        return;
    // No mount IDs: bind mounts of the same file system keep the device, so
    // the mount table's mount points below the folder are looked at instead.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string real(4096, '\0');
    const ssize_t length = ::readlink(link, real.data(), real.size());
    if (length <= 0 || std::size_t(length) >= real.size())
        return;
    real.resize(std::size_t(length));
    if (real.back() != '/')
        real.push_back('/');
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return;
    for (const TMountEntry &mount : parseMountInfo(table.readAll())) {
        const QByteArray point = QFile::encodeName(mount.mountPoint);
        if (!point.startsWith(QByteArrayView(real.data(), qsizetype(real.size()))))
            continue;
        struct stat st;
        if (::lstat(point.constData(), &st) == 0)
            m_mountRoots.insert({st.st_dev, st.st_ino});
    }
}

bool MountGuard::isMountPoint(const Look &parent, const Look &folder) const
{
    if (folder.device != parent.device)
        return true;
    if (folder.hasMountId && parent.hasMountId)
        return folder.mountId != parent.mountId;
    return m_mountRoots.count({folder.device, folder.inode}) != 0;
}

QString shown(const std::string &path)
{
    return decodeFileName(path);
}

namespace {

// Why the look at the item does not match identity; "" when it does.
QString mismatch(const QString &path, const Look &look, const FileIdentity &identity)
{
    if (look.kind != identity.kind)
        return replacedMessage(path, identity.kind, look.kind);
    if (look.kind == EntryKind::Folder && (identity.device || identity.inode)
        && (look.device != identity.device || look.inode != identity.inode))
        return otherFolderMessage(path);
    return {};
}

// Opens the item's folder and checks the item against identity. False, with
// the outcome stopped, when it is gone, not the same or cannot be looked at.
bool checkItem(Outcome &outcome, const QByteArray &path, const FileIdentity &identity, Place &place, Look &look)
{
    if (!openPlace(path, place) || !lookAt(place.parent.get(), place.name.c_str(), look)) {
        const int error = errno;
        const QString text = place.shownPath.isEmpty()
            ? decodeFileName(std::string_view(path.constData(), std::size_t(path.size())))
            : place.shownPath;
        if (error == ENOENT || error == ENOTDIR) {
            outcome.stop(FileOperationStop::Vanished, vanishedMessage(text));
        } else if (error == EINVAL) {
            outcome.stop(FileOperationStop::Failed, notRemovableTopMessage(text));
        } else {
            outcome.addFailure(text, qt_error_string(error), error);
            outcome.stop(FileOperationStop::Failed, failedMessage(text, qt_error_string(error)));
        }
        return false;
    }
    const QString problem = mismatch(place.shownPath, look, identity);
    if (!problem.isEmpty()) {
        outcome.stop(FileOperationStop::Replaced, problem);
        return false;
    }
    return true;
}

// The item is a folder on which another file system (or a bind mount) is
// mounted: moving or deleting it would reach into that file system.
bool isMountedOn(Outcome &outcome, const Place &place, const Look &look, MountGuard &mounts)
{
    Look parent;
    if (!lookAt(place.parent.get(), "", parent)) {
        const int error = errno;
        outcome.addFailure(place.shownPath, qt_error_string(error), error);
        outcome.stop(FileOperationStop::Failed, failedMessage(place.shownPath, qt_error_string(error)));
        return true;
    }
    mounts.prepare(place.parent.get(), parent);
    if (!mounts.isMountPoint(parent, look))
        return false;
    outcome.addFailure(place.shownPath, mountPointReason(), 0);
    outcome.stop(FileOperationStop::MountPoint, topMountPointMessage(place.shownPath));
    return true;
}

// Creates the missing folders of path, each readable by its owner only, as
// the base-directory convention asks; true when path is a folder at the end.
bool makeFolders(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(QDir::cleanPath(path));
    for (qsizetype slash = bytes.indexOf('/', 1); slash > 0; slash = bytes.indexOf('/', slash + 1))
        ::mkdir(bytes.left(slash).constData(), 0700);
    ::mkdir(bytes.constData(), 0700);
    return QFileInfo(path).isDir();
}

// The home Trash, made when missing; "" when it cannot be, with the folder
// that could not be made in *missing. QFile::moveToTrash falls back to a
// "files" folder in the current working folder when it finds no Trash, and
// reports success, so a move is only asked for once this folder exists.
QString homeTrash(QString *missing)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) {
        *missing = data;
        return {};
    }
    const QString trash = QDir::cleanPath(data) + QStringLiteral("/Trash");
    if (!makeFolders(trash)) {
        *missing = trash;
        return {};
    }
    return trash;
}

// The Trash folders of the file system's top folder that the freedesktop
// rules allow: $topdir/.Trash/$uid (when .Trash is a sticky folder, not a
// link) and $topdir/.Trash-$uid.
bool hasTopTrash(const QString &item)
{
    const QStorageInfo storage(item);
    if (!storage.isValid())
        return false;
    const QString top = storage.rootPath() == QLatin1String("/") ? QString() : storage.rootPath();
    const QString uid = QString::number(::getuid());
    if (QFileInfo(top + QStringLiteral("/.Trash-") + uid).isDir())
        return true;
    struct stat st;
    const QByteArray shared = QFile::encodeName(top + QStringLiteral("/.Trash"));
    return ::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)
        && QFileInfo(top + QStringLiteral("/.Trash/") + uid).isDir();
}

// True when trashed (where QFile says it put the item) is in a Trash: the
// "files" folder of the home Trash or of a file system's own Trash.
bool isInTrash(const QString &trashed, const QString &home)
{
    if (!QDir::isAbsolutePath(trashed))
        return false;
    const QString folder = QFileInfo(QFileInfo(trashed).absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || QFileInfo(folder).fileName() != QLatin1String("files"))
        return false;
    const QString trash = QFileInfo(folder).absolutePath();
    if (trash == QFileInfo(home).canonicalFilePath())
        return true;
    const QString uid = QString::number(::getuid());
    const QString name = QFileInfo(trash).fileName();
    return name == QStringLiteral(".Trash-") + uid
        || (name == uid && QFileInfo(QFileInfo(trash).absolutePath()).fileName() == QLatin1String(".Trash"));
}

// QFile of Qt 6.4 writes the Path= line of the .trashinfo as the path is, while
// the Trash's readers URL-decode it: a name with "%" would be put back under
// another name, one with a line break breaks the file. The line is written
// again escaped, unless it already is (a later Qt escapes it itself).
void escapeTrashInfoPath(const QString &trashPath, const QString &original)
{
    const QFileInfo trashed(trashPath);
    const QString infoPath = QFileInfo(trashed.absolutePath()).absolutePath() + QStringLiteral("/info/")
        + trashed.fileName() + QStringLiteral(".trashinfo");
    QFile info(infoPath);
    if (!info.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = info.readAll();
    info.close();
    const QByteArray pathKey = "\nPath=";
    const QByteArray dateKey = "\nDeletionDate=";
    const qsizetype path = text.indexOf(pathKey);
    const qsizetype date = text.lastIndexOf(dateKey);
    if (path < 0 || date < path)
        return;
    const QByteArray written = text.mid(path + pathKey.size(), date - path - pathKey.size());
    // The whole path, or for a file system's own Trash the path below its top.
    const QString value = QString::fromUtf8(written);
    if (value.isEmpty() || !original.endsWith(value))
        return;
    const QByteArray escaped = QUrl::toPercentEncoding(value, "/");
    if (escaped == written)
        return;
    QSaveFile rewritten(infoPath);
    if (rewritten.open(QIODevice::WriteOnly)) {
        rewritten.write(text.left(path + pathKey.size()) + escaped + text.mid(date));
        rewritten.commit();
    }
}

QString trashMessage(const char *text, const QString &path)
{
    return QCoreApplication::translate("FileOperations", text).arg(path);
}

} // namespace

} // namespace Linux
} // namespace FileOps

using namespace FileOps;
using namespace FileOps::Linux;

bool captureFileIdentity(const QByteArray &path, FileIdentity &identity, int *error)
{
    Place place;
    Look look;
    if (!openPlace(path, place) || !lookAt(place.parent.get(), place.name.c_str(), look)) {
        if (error)
            *error = errno;
        return false;
    }
    identity.kind = look.kind;
    identity.device = look.kind == EntryKind::Folder ? look.device : 0;
    identity.inode = look.kind == EntryKind::Folder ? look.inode : 0;
    return true;
}

QString identityProblem(const QByteArray &path, const FileIdentity &identity)
{
    TFileOperationResult result;
    const TFileOperationOptions options;
    Outcome outcome(options, result);
    Place place;
    Look look;
    checkItem(outcome, path, identity, place, look);
    return result.message;
}

TFileOperationResult deletePermanently(const QByteArray &path, const FileIdentity &identity,
                                       const TFileOperationOptions &options)
{
    TFileOperationResult result;
    Outcome outcome(options, result);
    Place place;
    Look look;
    if (!checkItem(outcome, path, identity, place, look))
        return result;
    if (look.kind != EntryKind::Folder) {
        if (options.beforeAction)
            options.beforeAction();
        // unlinkat removes a link itself, never what it points to.
        if (::unlinkat(place.parent.get(), place.name.c_str(), 0) == 0) {
            result.itemRemoved = true;
            outcome.removedFile(look.size);
        } else if (errno == ENOENT) {
            outcome.stop(FileOperationStop::Vanished, vanishedMessage(place.shownPath));
        } else {
            const int error = errno;
            outcome.addFailure(place.shownPath, qt_error_string(error), error);
            outcome.stop(FileOperationStop::Failed, failedMessage(place.shownPath, qt_error_string(error)));
        }
        outcome.reportProgress();
        return result;
    }
    MountGuard mounts;
    if (isMountedOn(outcome, place, look, mounts))
        return result;
    if (options.checkFirst) {
        walkTree(outcome, mounts, place.parent.get(), place, look, false);
        if (!outcome.stopped() && !result.failures.isEmpty())
            outcome.stop(FileOperationStop::Refused, refusedMessage(place.shownPath));
        if (outcome.stopped()) {
            qCDebug(lcFileOps) << "not deleted:" << result.message;
            return result;
        }
        outcome.checkDone();
    }
    if (options.beforeAction)
        options.beforeAction();
    walkTree(outcome, mounts, place.parent.get(), place, look, true);
    outcome.reportProgress();
    if (outcome.stopped())
        qCDebug(lcFileOps) << "deleting stopped:" << result.message << result.removedFiles << "files and"
                           << result.removedFolders << "folders removed";
    return result;
}

TFileOperationResult moveToTrash(const QByteArray &path, const FileIdentity &identity,
                                 const TFileOperationOptions &options)
{
    TFileOperationResult result;
    Outcome outcome(options, result);
    // QFile takes text: a name that is not valid in the file-name encoding
    // would lead it to another entry, or none.
    const QString text = decodeFileName(std::string_view(path.constData(), std::size_t(path.size())));
    if (encodeFileName(text) != path) {
        outcome.stop(FileOperationStop::NotTrashable,
                     trashMessage("\"%1\" cannot be moved to the Trash: a name on its path is not valid text. "
                                  "Nothing was changed.",
                                  text));
        return result;
    }
    Place place;
    Look look;
    if (!checkItem(outcome, path, identity, place, look))
        return result;
    MountGuard mounts;
    if (look.kind == EntryKind::Folder && isMountedOn(outcome, place, look, mounts))
        return result;
    QString missing;
    const QString home = homeTrash(&missing);
    if (home.isEmpty()) {
        outcome.stop(FileOperationStop::NoTrash,
                     trashMessage("\"%1\" cannot be moved to the Trash: there is no Trash folder, and \"%2\" "
                                  "cannot be made. Nothing was changed.",
                                  place.shownPath)
                         .arg(missing));
        return result;
    }
    if (options.beforeAction)
        options.beforeAction();

    QFile file(place.shownPath);
    if (file.moveToTrash()) {
        result.itemRemoved = true;
        result.trashPath = file.fileName();
        if (isInTrash(result.trashPath, home)) {
            escapeTrashInfoPath(result.trashPath, place.shownPath);
        } else {
            outcome.addFailure(place.shownPath, result.trashPath, 0);
            outcome.stop(FileOperationStop::Failed,
                         trashMessage("\"%1\" was moved to \"%2\", which is not a Trash folder.", place.shownPath)
                             .arg(result.trashPath));
        }
        outcome.reportProgress();
        return result;
    }

    const QString reason = file.errorString();
    Look now;
    const bool stillThere = lookAt(place.parent.get(), place.name.c_str(), now);
    if (!stillThere && errno == ENOENT) {
        outcome.stop(FileOperationStop::Vanished, vanishedMessage(place.shownPath));
    } else if (look.kind == EntryKind::Link && stillThere && now.kind == EntryKind::Link
               && reason == qt_error_string(ENOENT)) {
        // QFile looks through a link to decide whether it exists.
        outcome.stop(FileOperationStop::NotTrashable,
                     trashMessage("\"%1\" is a link to something that is no longer there, and such a link "
                                  "cannot be moved to the Trash. Nothing was changed.",
                                  place.shownPath));
    } else if (stillThere && !hasTopTrash(place.shownPath)) {
        // The only Trash left to QFile was the home one, on another device.
        struct stat trash;
        if (::stat(QFile::encodeName(home).constData(), &trash) == 0 && trash.st_dev != look.device) {
            outcome.stop(FileOperationStop::NoTrash,
                         trashMessage("\"%1\" cannot be moved to the Trash: its file system has no Trash that "
                                      "can take it. Nothing was changed.",
                                      place.shownPath));
        }
    }
    if (!outcome.stopped()) {
        outcome.addFailure(place.shownPath, reason, 0);
        outcome.stop(FileOperationStop::Failed,
                     trashMessage("\"%1\" could not be moved to the Trash: %2", place.shownPath).arg(reason));
    }
    qCDebug(lcFileOps) << "not moved to the Trash:" << result.message;
    return result;
}

QString trashName()
{
    return QCoreApplication::translate("FileOperations", "Trash");
}

} // namespace DiskUsageGlobal
