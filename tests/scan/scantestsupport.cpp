// SPDX-License-Identifier: GPL-3.0-or-later
#include "scantestsupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardItem>

#include "filetypecatalogue.h"

using namespace DiskUsageGlobal;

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

void sortListing(TDirListing &listing)
{
    std::stable_sort(listing.entries.begin(), listing.entries.end(),
                     [&listing](const TDirEntry &a, const TDirEntry &b) {
                         return listing.name(a) < listing.name(b);
                     });
}

SortedEnumerator::SortedEnumerator(std::unique_ptr<DirEnumerator> inner)
    : m_inner(inner ? std::move(inner) : createDirEnumerator())
{
}

TListResult SortedEnumerator::openTop(const QByteArray &path, TDirListing &listing)
{
    const TListResult listed = m_inner->openTop(path, listing);
    sortListing(listing);
    return listed;
}

TListResult SortedEnumerator::enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing)
{
    if (beforeEnter) {
        const std::string_view name = parent.name(parent.entries[entryIndex]);
        beforeEnter(QByteArray(name.data(), qsizetype(name.size())));
    }
    const TListResult listed = m_inner->enter(parent, entryIndex, listing);
    sortListing(listing);
    return listed;
}

void SortedEnumerator::leave()
{
    m_inner->leave();
}

void SortedEnumerator::endWalk()
{
    m_inner->endWalk();
}

ScanRun::ScanRun(const QString &path, bool sorted)
{
    generalModel.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                                            QStringLiteral("File Count"), QStringLiteral("Folder Count"),
                                            QStringLiteral("Size"), QStringLiteral("Path"),
                                            QStringLiteral("Percentage"), QStringLiteral("MaxData"),
                                            QStringLiteral("Index")});
    dataFilesModel.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Total Size (All Files)"),
                                              QStringLiteral("Last Access Time"), QStringLiteral("Path"),
                                              QStringLiteral("Raw Size"), QStringLiteral("Index")});
    dataFileLists.resize(12);
    worker.scanPath = path;
    worker.setResultContainers(&generalModel, &biggestFilesModel, &dataFilesModel, &rootItems, &dataFileLists, &biggestFiles);
    if (sorted) {
        auto enumerator = std::make_unique<SortedEnumerator>();
        sortedEnumerator = enumerator.get();
        worker.setDirEnumerator(std::move(enumerator));
    }

    QObject::connect(&worker, &DiskUsageWorkerThread::resultReady, &worker,
                     [this] { signalLog << QStringLiteral("resultReady"); });
    QObject::connect(&worker, &DiskUsageWorkerThread::updatePath, &worker,
                     [this](const QString &p) { signalLog << QStringLiteral("updatePath:") + p; });
    QObject::connect(&worker, &DiskUsageWorkerThread::updateTotalSubFolder, &worker, [this](int total) {
        signalLog << QStringLiteral("updateTotalSubFolder:") + QString::number(total);
    });
    QObject::connect(&worker, &DiskUsageWorkerThread::updateScanProgress, &worker,
                     [this] { signalLog << QStringLiteral("updateScanProgress"); });
    QObject::connect(&worker, &DiskUsageWorkerThread::updateTotalItemScan, &worker, [this](int total) {
        signalLog << QStringLiteral("updateTotalItemScan:") + QString::number(total);
    });
}

bool ScanRun::run(int timeoutMs)
{
    QSignalSpy ready(&worker, &DiskUsageWorkerThread::resultReady);
    worker.start();
    // resultReady() is the worker's last act, so a finished thread has sent it. (A
    // spy's wait() can miss a signal sent from another thread before it starts.)
    if (!worker.wait(timeoutMs) || ready.isEmpty())
        return false;
    // Anything queued after resultReady() (there must be nothing) arrives now.
    QCoreApplication::processEvents();
    return true;
}

int ScanRun::lastItemCount() const
{
    for (qsizetype i = signalLog.size() - 1; i >= 0; --i) {
        if (signalLog.at(i).startsWith(QLatin1String("updateTotalItemScan:")))
            return signalLog.at(i).section(QLatin1Char(':'), 1).toInt();
    }
    return 0;
}

int ScanRun::totalSubFolder() const
{
    for (const QString &line : signalLog) {
        if (line.startsWith(QLatin1String("updateTotalSubFolder:")))
            return line.section(QLatin1Char(':'), 1).toInt();
    }
    return -1;
}

QStringList ScanRun::updatedPaths() const
{
    QStringList paths;
    for (const QString &line : signalLog) {
        if (line.startsWith(QLatin1String("updatePath:")))
            paths << line.mid(11);
    }
    return paths;
}

QStandardItem *ScanRun::cell(QStandardItem *item, int column) const
{
    if (!item)
        return nullptr;
    QStandardItem *parent = item->parent() ? item->parent() : generalModel.invisibleRootItem();
    if (item->model() == &dataFilesModel)
        parent = dataFilesModel.invisibleRootItem();
    return parent->child(item->row(), column);
}

QVariant ScanRun::value(QStandardItem *item, int column) const
{
    QStandardItem *c = cell(item, column);
    return c ? c->data(Qt::DisplayRole) : QVariant();
}

QList<QStandardItem *> ScanRun::allRows() const
{
    QList<QStandardItem *> rows;
    std::vector<std::pair<QStandardItem *, int>> stack{{generalModel.invisibleRootItem(), 0}};
    while (!stack.empty()) {
        auto &[parent, next] = stack.back();
        if (next >= parent->rowCount()) {
            stack.pop_back();
            continue;
        }
        QStandardItem *child = parent->child(next++, 0);
        rows << child;
        stack.push_back({child, 0});
    }
    return rows;
}

QStandardItem *ScanRun::rowByPath(const QString &path) const
{
    const QList<QStandardItem *> rows = allRows();
    for (QStandardItem *row : rows) {
        if (value(row, 5).toString() == path)
            return row;
    }
    return nullptr;
}
