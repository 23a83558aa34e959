// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux folder enumeration: what a listing holds, folders that vanish,
// mount points and kernel file systems, the bound on descriptors held, and
// the processors and threads the scan counts on.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "direnum.h"
#include "mountinfo_linux.h"
#include "processors.h"
#include "scantestsupport.h"

using namespace DiskUsageGlobal;

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

const TDirEntry *findEntry(const TDirListing &listing, const char *name)
{
    for (const TDirEntry &entry : listing.entries) {
        if (listing.name(entry) == name)
            return &entry;
    }
    return nullptr;
}

// Every entry a depth-first walk through the enumerator meets, one line each
// in walk order: its path below the top, kind, size and size on disk (a
// folder's from its own listing where its entry left that out, as the walk
// takes it), and the result of entering each folder. beforeEnter is called
// with each folder's name before it is entered.
QStringList walkEntries(DirEnumerator &enumerator, const QString &top,
                        const std::function<void(const std::string &)> &beforeEnter = {})
{
    QStringList lines;
    std::vector<TDirListing> listings(1);
    std::vector<std::size_t> next(1, 0);
    std::vector<QString> paths(1);
    lines << QStringLiteral("top %1").arg(int(enumerator.openTop(QFile::encodeName(top), listings[0]).state));
    while (!next.empty()) {
        const std::size_t level = next.size() - 1;
        if (next[level] == listings[level].entries.size()) {
            next.pop_back();
            paths.pop_back();
            if (!next.empty())
                enumerator.leave();
            continue;
        }
        const std::size_t index = next[level]++;
        const TDirEntry &entry = listings[level].entries[index];
        const QString path = paths[level] + QLatin1Char('/') + QFile::decodeName(listings[level].nameData(entry));
        const auto line = [&](quint64 sizeOnDisk) {
            return QStringLiteral("%1 kind=%2 size=%3 onDisk=%4")
                .arg(path)
                .arg(int(entry.kind))
                .arg(entry.size)
                .arg(sizeOnDisk);
        };
        if (!entry.isFolder) {
            lines << line(entry.sizeOnDisk);
            continue;
        }
        if (beforeEnter)
            beforeEnter(std::string(listings[level].name(entry)));
        if (listings.size() <= level + 1)
            listings.resize(level + 2);
        const bool leftOut = entry.looksAtOpening();
        const TListResult result = enumerator.enter(listings[level], index, listings[level + 1]);
        const TFolderLook &self = listings[level + 1].self;
        lines << line(leftOut && self.known ? self.sizeOnDisk : entry.sizeOnDisk);
        lines << QStringLiteral("%1 entered %2").arg(path).arg(int(result.state));
        next.push_back(0);
        paths.push_back(path);
    }
    enumerator.endWalk();
    return lines;
}

// The enumeration as the options say; for prefetching threads, the walk waits
// before entering a folder of the top until a thread has opened it, so that
// the threads' listings are the ones looked at.
struct ThreadedWalk
{
    explicit ThreadedWalk(int threads)
    {
        options.threads = threads;
        if (threads == 0)
            return;
        const std::thread::id walkThread = std::this_thread::get_id();
        options.beforeOpen = [this, walkThread](std::string_view name) {
            if (std::this_thread::get_id() == walkThread)
                return;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                openedByThreads.insert(std::string(name));
            }
            opened.notify_all();
        };
    }
    // Waits (for as long as a loaded machine may take) until name was opened by a thread.
    bool awaitThread(const std::string &name)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return opened.wait_for(lock, std::chrono::seconds(60), [&] { return openedByThreads.count(name) > 0; });
    }

    TDirEnumeratorOptions options;
    std::mutex mutex;
    std::condition_variable opened;
    std::set<std::string> openedByThreads;
};

// The rows of a test run once by the single-threaded walk and once by the
// prefetching one.
void addWalkRows()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("single-threaded") << 0;
    QTest::newRow("prefetching") << 4;
}

} // namespace

class TestDirEnum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsEntries();
    void listsFoldersReadInParts_data();
    void listsFoldersReadInParts();
    void vanishedSubfolderIsEmpty();
    void sizeOnDiskIsAllocatedBlocks_data();
    void sizeOnDiskIsAllocatedBlocks();
    void replacedSubfolderNotListed_data();
    void replacedSubfolderNotListed();
    void unopenableTopIsEmpty();
    void kernelFileSystemTopIsEmpty_data();
    void kernelFileSystemTopIsEmpty();
    void kernelFileSystemKnownByNameAndMagic();
    void mountPointNotEntered();
    void mountedDuringTheWalkNotEntered_data();
    void mountedDuringTheWalkNotEntered();
    void boundedDescriptors_data();
    void boundedDescriptors();
    void processorsFollowTheAffinityMask_data();
    void processorsFollowTheAffinityMask();
    void moreThreadsWhileTheyWait();
    void fetchingThreadsHoldNoOtherDescriptors();
};

void TestDirEnum::listsEntries()
{
    FixtureTree tree;
    QVERIFY(tree.addFile("file.txt", 1234));
    QVERIFY(tree.addFile("sub/inner", 5));
    QVERIFY(tree.addSymlink("link", "sub"));
    QVERIFY(::mkfifo(QFile::encodeName(tree.pathOf("fifo")).constData(), 0644) == 0);
    // A known last-access time: 2024-01-04 09:05:03.1234567 UTC.
    const struct timespec times[2] = {{1704359103, 123456789}, {1704359103, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(tree.pathOf("file.txt")).constData(), times, 0) == 0);

    auto enumerator = createDirEnumerator();
    TDirListing listing;
    QVERIFY(enumerator->openTop(QFile::encodeName(tree.path()), listing));
    QCOMPARE(listing.entries.size(), std::size_t(4));
    QVERIFY(!findEntry(listing, "."));
    QVERIFY(!findEntry(listing, ".."));

    const TDirEntry *file = findEntry(listing, "file.txt");
    QVERIFY(file);
    QVERIFY(!file->isFolder);
    QCOMPARE(file->size, quint64(1234));
    QCOMPARE(file->lastAccess, fileTimeFromUnix(1704359103, 123456789));
    QCOMPARE(file->lastAccess, TFileTime(133488327031234567ull));
    const TDirEntry *link = findEntry(listing, "link");
    QVERIFY(link);
    QVERIFY2(!link->isFolder, "a link to a folder is a file of its own size");
    QCOMPARE(link->size, quint64(3));
    const TDirEntry *fifo = findEntry(listing, "fifo");
    QVERIFY(fifo);
    QVERIFY(!fifo->isFolder);
    QCOMPARE(fifo->size, quint64(0));
    const TDirEntry *sub = findEntry(listing, "sub");
    QVERIFY(sub && sub->isFolder);
    QCOMPARE(sub->size, quint64(0));
    QCOMPARE(std::string(listing.nameData(*sub)), std::string("sub"));

    TDirListing inner;
    QVERIFY(enumerator->enter(listing, std::size_t(sub - listing.entries.data()), inner));
    QCOMPARE(inner.entries.size(), std::size_t(1));
    QCOMPARE(inner.name(inner.entries.front()), std::string_view("inner"));
    QCOMPARE(inner.entries.front().size, quint64(5));
    enumerator->leave();
}

void TestDirEnum::vanishedSubfolderIsEmpty()
{
    FixtureTree tree;
    QVERIFY(tree.addFile("gone/x", 10));
    QVERIFY(tree.addFile("kept/y", 20));
    auto enumerator = createDirEnumerator();
    TDirListing listing;
    QVERIFY(enumerator->openTop(QFile::encodeName(tree.path()), listing));
    QVERIFY(removeTree(QFile::encodeName(tree.pathOf("gone"))));

    const TDirEntry *gone = findEntry(listing, "gone");
    const TDirEntry *kept = findEntry(listing, "kept");
    QVERIFY(gone && kept);
    TDirListing child;
    QVERIFY(!enumerator->enter(listing, std::size_t(gone - listing.entries.data()), child));
    QVERIFY(child.entries.empty());
    enumerator->leave();
    QVERIFY(enumerator->enter(listing, std::size_t(kept - listing.entries.data()), child));
    QCOMPARE(child.entries.size(), std::size_t(1));
    enumerator->leave();
}

void TestDirEnum::listsFoldersReadInParts_data()
{
    addWalkRows();
}

// A folder too big for one read is listed whole, however much room each read
// leaves at its end: names of every length up to the longest a file system
// takes end the reads at every place, and a folder of the longest names
// leaves the least room the system can leave without being done.
void TestDirEnum::listsFoldersReadInParts()
{
    QFETCH(int, threads);
    FixtureTree tree;
    QSet<QString> expected;
    const auto add = [&](const QString &relative) {
        expected.insert(QLatin1Char('/') + relative);
        return tree.addFile(relative, 1);
    };
    for (int i = 0; i < 2000; ++i) {
        const QString number = QString::number(i);
        const qsizetype length = std::max<qsizetype>(number.size(), 1 + (i * 37) % NAME_MAX);
        QVERIFY(add(QStringLiteral("mixed/") + number + QString(length - number.size(), QLatin1Char('m'))));
    }
    for (int i = 0; i < 600; ++i) {
        const QString number = QString::number(i);
        QVERIFY(add(QStringLiteral("longest/") + number + QString(NAME_MAX - number.size(), QLatin1Char('l'))));
    }

    ThreadedWalk walk(threads);
    auto enumerator = createDirEnumerator(walk.options);
    bool allByThreads = true;
    const QStringList lines = walkEntries(*enumerator, tree.path(), [&](const std::string &name) {
        if (threads > 0)
            allByThreads = walk.awaitThread(name) && allByThreads;
    });
    QVERIFY2(allByThreads, "the threads opened both folders");
    QSet<QString> listed;
    for (const QString &line : lines) {
        const qsizetype at = line.indexOf(QLatin1String(" kind="));
        if (at > 0 && line.count(QLatin1Char('/')) == 2)
            listed.insert(line.left(at));
    }
    QCOMPARE(listed.size(), expected.size());
    QCOMPARE(listed, expected);
}

void TestDirEnum::sizeOnDiskIsAllocatedBlocks_data()
{
    addWalkRows();
}

// Every entry's size on disk is its allocated blocks, a folder's own
// included: a sparse file takes far less than its size, a folder with many
// entries more than one block. The same whether the walk or a thread lists.
void TestDirEnum::sizeOnDiskIsAllocatedBlocks()
{
    QFETCH(int, threads);
    FixtureTree tree;
    constexpr qint64 kSparseSize = qint64(1) << 30;
    constexpr int kWritten = 64 * 1024;
    const QStringList sparseFiles{QStringLiteral("sparse.bin"), QStringLiteral("a/sparse.bin"),
                                  QStringLiteral("b/c/sparse.bin")};
    for (const QString &relative : sparseFiles) {
        QVERIFY(tree.addFile(relative, kSparseSize));
        QFile file(tree.pathOf(relative));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(QByteArray(kWritten, 'k')), qint64(kWritten));
    }
    QVERIFY(tree.addFile(QStringLiteral("a/empty"), 0));
    QVERIFY(tree.addSymlink(QStringLiteral("b/link"), "c/sparse.bin"));
    QVERIFY(::mkfifo(QFile::encodeName(tree.pathOf(QStringLiteral("a/fifo"))).constData(), 0644) == 0);
    // Long names enough that the folder outgrows one block.
    for (int i = 0; i < 400; ++i)
        QVERIFY(tree.addFile(QStringLiteral("big/entry-with-a-long-name-to-fill-blocks-%1").arg(i), 1));

    const auto onDisk = [&tree](const QString &relative) {
        struct stat st;
        if (::lstat(QFile::encodeName(tree.pathOf(relative)).constData(), &st) != 0)
            return qint64(-1);
        return qint64(st.st_blocks) * 512;
    };
    QVERIFY2(onDisk(QStringLiteral("big")) > onDisk(QStringLiteral("a")), "the fixture's big folder takes one block");

    ThreadedWalk walk(threads);
    auto enumerator = createDirEnumerator(walk.options);
    bool allByThreads = true;
    const QStringList lines = walkEntries(*enumerator, tree.path(), [&](const std::string &name) {
        if (threads > 0 && (name == "a" || name == "b" || name == "big"))
            allByThreads = walk.awaitThread(name) && allByThreads;
    });
    QVERIFY2(allByThreads, "the threads opened the top's folders");

    int checked = 0;
    for (const QString &line : lines) {
        const qsizetype at = line.indexOf(QLatin1String(" onDisk="));
        if (at < 0)
            continue;
        const QString relative = line.left(line.indexOf(QLatin1String(" kind="))).mid(1);
        const qint64 expected = onDisk(relative);
        QVERIFY2(line.mid(at + 8).toLongLong() == expected,
                 qPrintable(QStringLiteral("%1: st_blocks say %2").arg(line).arg(expected)));
        ++checked;
    }
    QCOMPARE(checked, 3 + 1 + 1 + 1 + 400 + 4);   // the files, the link, the fifo, the folders
    for (const QString &relative : sparseFiles) {
        QVERIFY(onDisk(relative) >= kWritten);
        QVERIFY2(onDisk(relative) < kSparseSize / 1024, qPrintable(relative));
        QVERIFY(lines.contains(QStringLiteral("/%1 kind=%2 size=%3 onDisk=%4")
                                   .arg(relative)
                                   .arg(int(EntryKind::File))
                                   .arg(kSparseSize)
                                   .arg(onDisk(relative))));
    }

    TDirEnumeratorOptions single;
    auto singleEnumerator = createDirEnumerator(single);
    QCOMPARE(lines, walkEntries(*singleEnumerator, tree.path()));
}

void TestDirEnum::replacedSubfolderNotListed_data()
{
    addWalkRows();
}

// A folder replaced by another of the same name between its parent's listing
// and its own opening is not listed: it is not the folder the listing saw.
void TestDirEnum::replacedSubfolderNotListed()
{
    QFETCH(int, threads);
    FixtureTree tree;
    QVERIFY(tree.addFile(QStringLiteral("swap/old.txt"), 10));
    QVERIFY(tree.addFile(QStringLiteral("kept/y"), 20));
    TDirEnumeratorOptions options;
    options.threads = threads;
    std::mutex mutex;
    bool replaced = false;
    const QString top = tree.path();
    options.beforeOpen = [&](std::string_view name) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (name == "swap" && !replaced) {
            replaced = QDir(top).rename(QStringLiteral("swap"), QStringLiteral("swap-moved"))
                && QDir(top).mkpath(QStringLiteral("swap/new-folder"));
        }
    };
    auto enumerator = createDirEnumerator(options);
    const QStringList lines = walkEntries(*enumerator, top);
    QVERIFY(replaced);
    QVERIFY2(lines.contains(QStringLiteral("/swap entered %1").arg(int(TFolderState::Replaced))),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.filter(QStringLiteral("/swap/")).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines.contains(QStringLiteral("/kept entered %1").arg(int(TFolderState::Listed))));
}

void TestDirEnum::unopenableTopIsEmpty()
{
    auto enumerator = createDirEnumerator();
    TDirListing listing;
    QVERIFY(!enumerator->openTop("/nonexistent/kestrune", listing));
    QVERIFY(listing.entries.empty());
    FixtureTree tree;
    QVERIFY(tree.addFile("plain", 1));
    QVERIFY(!enumerator->openTop(QFile::encodeName(tree.pathOf("plain")), listing));
    QVERIFY(listing.entries.empty());
}

void TestDirEnum::kernelFileSystemTopIsEmpty_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("proc") << "/proc";
    QTest::newRow("sysfs") << "/sys";
    QTest::newRow("proc-subfolder") << "/proc/self";
}

void TestDirEnum::kernelFileSystemTopIsEmpty()
{
    QFETCH(QString, path);
    struct statfs fs;
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0)
        QSKIP("not mounted here");
    auto enumerator = createDirEnumerator();
    TDirListing listing;
    QVERIFY(!enumerator->openTop(QFile::encodeName(path), listing));
    QVERIFY(listing.entries.empty());
}

// The mount table's type names and statfs()'s magic numbers tell the same
// mounts for kernel file systems: the walk goes by the name where it meets a
// mount point and by the number for the folder it starts in. Only local and
// kernel file systems are asked, which answer at once.
void TestDirEnum::kernelFileSystemKnownByNameAndMagic()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    QVERIFY(table.open(QIODevice::ReadOnly));
    // A later mount on the same folder hides the earlier one.
    QHash<QString, QString> typeAt;
    for (const TMountEntry &mount : parseMountInfo(table.readAll()))
        typeAt.insert(mount.mountPoint, mount.fileSystemType);
    const QSet<QString> local{QStringLiteral("ext4"), QStringLiteral("btrfs"), QStringLiteral("xfs"),
                              QStringLiteral("tmpfs"), QStringLiteral("devtmpfs"), QStringLiteral("overlay")};
    int kernel = 0;
    for (auto it = typeAt.cbegin(); it != typeAt.cend(); ++it) {
        const bool byName = isKernelInterfaceFileSystem(it.value());
        if (!byName && !local.contains(it.value()))
            continue;
        struct statfs fs;
        if (::statfs(QFile::encodeName(it.key()).constData(), &fs) != 0)
            continue;   // not reachable from here
        QVERIFY2(isKernelInterfaceFileSystemMagic(fs.f_type) == byName,
                 qPrintable(QStringLiteral("%1 (%2)").arg(it.key(), it.value())));
        kernel += byName ? 1 : 0;
    }
    if (kernel == 0)
        QSKIP("no kernel file system is mounted here");
}

// Mount points under a folder are listed as folders but never entered. /dev
// usually carries a few (pts, shm, mqueue) of other file systems.
void TestDirEnum::mountPointNotEntered()
{
    struct stat dev;
    QVERIFY(::stat("/dev", &dev) == 0);
    auto enumerator = createDirEnumerator();
    TDirListing listing;
    QVERIFY(enumerator->openTop("/dev", listing));
    int mounts = 0;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const TDirEntry &entry = listing.entries[i];
        if (!entry.isFolder)
            continue;
        TDirListing child;
        const bool listed = enumerator->enter(listing, i, child).listed();
        enumerator->leave();
        if (entry.device != quint64(dev.st_dev)) {
            ++mounts;
            QVERIFY2(!listed && child.entries.empty(), listing.nameData(entry));
        }
    }
    if (mounts == 0)
        QSKIP("no mount point below /dev on this machine");
}

void TestDirEnum::mountedDuringTheWalkNotEntered_data()
{
    addWalkRows();
}

// A mount made after the walk read the mount table, on a folder its parent's
// listing did not look at: the look at the folder once open tells the mount,
// and the mounted file system is not entered. Root only, in a child process
// with a mount namespace of its own, which mounts a tmpfs on "late" just
// before the folder is opened.
void TestDirEnum::mountedDuringTheWalkNotEntered()
{
    QFETCH(int, threads);
    if (::geteuid() != 0)
        QSKIP("mounts need root");
    FixtureTree tree;
    QVERIFY(tree.addFile("early/x", 3));
    QVERIFY(tree.addFolder("late"));
    QVERIFY(tree.addFile("later/y", 5));
    const QByteArray late = QFile::encodeName(tree.pathOf("late"));
    int pipe[2];
    QVERIFY(::pipe2(pipe, O_CLOEXEC) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // No test macros here: what the walk met goes to the parent, or why not.
        ::close(pipe[0]);
        QByteArray out;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            out = "no mount namespace here: " + QByteArray(std::strerror(errno));
        } else {
            TDirEnumeratorOptions options;
            options.threads = threads;
            std::atomic_bool mounted{false};
            options.beforeOpen = [&](std::string_view name) {
                if (name == "late" && !mounted.exchange(true)
                    && ::mount("none", late.constData(), "tmpfs", 0, nullptr) == 0) {
                    const int file = ::open((late + "/inside").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    if (file >= 0)
                        ::close(file);
                }
            };
            auto enumerator = createDirEnumerator(options);
            out = walkEntries(*enumerator, tree.path()).join(QLatin1Char('\n')).toUtf8();
        }
        for (qsizetype written = 0; written < out.size();) {
            const ssize_t n = ::write(pipe[1], out.constData() + written, std::size_t(out.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray in;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof(buffer))) > 0;)
        in.append(buffer, n);
    ::close(pipe[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    if (in.startsWith("no mount namespace here"))
        QSKIP(in.constData());
    const QStringList lines = QString::fromUtf8(in).split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("/late entered %1").arg(int(TFolderState::OtherMount))),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.filter(QStringLiteral("/late/")).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines.contains(QStringLiteral("/early entered %1").arg(int(TFolderState::Listed))));
    QVERIFY(lines.contains(QStringLiteral("/later/y kind=%1 size=5 onDisk=0").arg(int(EntryKind::File))));
}

void TestDirEnum::boundedDescriptors_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("siblings");

    QTest::newRow("chain-window-4") << 4 << 300 << false;
    QTest::newRow("comb-window-4") << 4 << 300 << true;
    QTest::newRow("comb-window-16") << 16 << 200 << true;
    QTest::newRow("comb-default-window") << 0 << 400 << true;
}

// A depth-first walk through the enumerator alone: every folder is listed
// whatever the depth, and the descriptors held stay within the bound.
void TestDirEnum::boundedDescriptors()
{
    QFETCH(int, window);
    QFETCH(int, depth);
    QFETCH(bool, siblings);
    FixtureTree tree;
    QVERIFY(tree.addDeepChain("top", depth, 3, siblings));

    TDirEnumeratorOptions options;
    options.maxOpenFolders = window;
    auto enumerator = createDirEnumerator(options);
    const int before = openDescriptors();
    std::vector<TDirListing> listings(1);
    std::vector<std::size_t> next(1, 0);
    QVERIFY(enumerator->openTop(QFile::encodeName(tree.pathOf("top")), listings[0]));
    int folders = 0;
    int files = 0;
    int mostHeld = 0;
    while (!next.empty()) {
        const std::size_t level = next.size() - 1;
        if (next[level] == listings[level].entries.size()) {
            next.pop_back();
            if (!next.empty())
                enumerator->leave();
            continue;
        }
        const std::size_t index = next[level]++;
        const TDirEntry &entry = listings[level].entries[index];
        if (!entry.isFolder) {
            ++files;
            continue;
        }
        ++folders;
        if (listings.size() <= level + 1)
            listings.resize(level + 2);
        const bool listed = enumerator->enter(listings[level], index, listings[level + 1]).listed();
        QVERIFY2(listed, qPrintable(QStringLiteral("depth %1").arg(level + 1)));
        next.push_back(0);
        mostHeld = std::max(mostHeld, openDescriptors() - before);
    }
    QCOMPARE(files, depth);
    QCOMPARE(folders, siblings ? 2 * depth : depth);
    const int bound = window > 1 ? window : 128;
    QVERIFY2(mostHeld <= bound, qPrintable(QStringLiteral("held %1 descriptors").arg(mostHeld)));
    enumerator.reset();
    QCOMPARE(openDescriptors(), before);
}

void TestDirEnum::processorsFollowTheAffinityMask_data()
{
    QTest::addColumn<int>("allowed");
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("five") << 5;
}

// What taskset does to the process, done to this thread (the mask asked for
// is the calling thread's): the prefetcher's threads follow it.
void TestDirEnum::processorsFollowTheAffinityMask()
{
    QFETCH(int, allowed);
    cpu_set_t all;
    QVERIFY(::sched_getaffinity(0, sizeof(all), &all) == 0);
    QCOMPARE(usableProcessors(), CPU_COUNT(&all));
    if (CPU_COUNT(&all) < allowed)
        QSKIP("fewer processors here");
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < allowed; ++cpu) {
        if (CPU_ISSET(cpu, &all))
            CPU_SET(cpu, &some);
    }
    QVERIFY(::sched_setaffinity(0, sizeof(some), &some) == 0);
    const int processors = usableProcessors();
    const TPrefetchThreads prefetchThreads = prefetchThreadsByMachine();
    QVERIFY(::sched_setaffinity(0, sizeof(all), &all) == 0);
    QCOMPARE(processors, allowed);
    // One for each at first, at least four; up to four for each.
    QCOMPARE(prefetchThreads.least, std::max(4, allowed));
    QCOMPARE(prefetchThreads.most, std::max(4, 4 * allowed));
}

// Threads that mostly wait (here in a hook that sleeps, as they would for a
// slow disk) leave the processors idle: more of them are let run, up to the
// most, and the walk receives what it receives from a single thread.
void TestDirEnum::moreThreadsWhileTheyWait()
{
    cpu_set_t all;
    QVERIFY(::sched_getaffinity(0, sizeof(all), &all) == 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
        if (CPU_ISSET(cpu, &all))
            CPU_SET(cpu, &two);
    }
    // On two processors: four threads at first, up to eight.
    QVERIFY(::sched_setaffinity(0, sizeof(two), &two) == 0);
    const TPrefetchThreads range = prefetchThreadsByMachine();
    if (range.most <= range.least) {
        QVERIFY(::sched_setaffinity(0, sizeof(all), &all) == 0);
        QSKIP("a single processor here");
    }
    FixtureTree tree;
    for (int i = 0; i < 300; ++i)
        QVERIFY(tree.addFile(QStringLiteral("f%1/x").arg(i), i));
    TDirEnumeratorOptions options;
    options.threads = TDirEnumeratorOptions::kThreadsByMachine;
    const std::thread::id walkThread = std::this_thread::get_id();
    std::mutex mutex;
    std::set<std::thread::id> fetching;
    options.beforeOpen = [&](std::string_view) {
        if (std::this_thread::get_id() == walkThread)
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            fetching.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    auto enumerator = createDirEnumerator(options);
    const QStringList lines = walkEntries(*enumerator, tree.path());
    QVERIFY(::sched_setaffinity(0, sizeof(all), &all) == 0);
    QVERIFY2(int(fetching.size()) > range.least && int(fetching.size()) <= range.most,
             qPrintable(QStringLiteral("%1 threads fetched").arg(fetching.size())));
    TDirEnumeratorOptions single;
    auto singleEnumerator = createDirEnumerator(single);
    QCOMPARE(lines, walkEntries(*singleEnumerator, tree.path()));
}

// The threads that fetch ahead hold none of the program's other descriptors:
// a pipe the program closes while they fetch is closed for its reader at once,
// not once the walk is over.
void TestDirEnum::fetchingThreadsHoldNoOtherDescriptors()
{
    FixtureTree tree;
    for (int i = 0; i < 8; ++i)
        QVERIFY(tree.addFile(QStringLiteral("d%1/f").arg(i), 1));
    int pipeEnds[2];
    QVERIFY(::pipe2(pipeEnds, O_CLOEXEC) == 0);

    // Each thread waits before its first folder until the pipe was looked at.
    std::mutex mutex;
    std::condition_variable changed;
    bool fetching = false;
    bool release = false;
    TDirEnumeratorOptions options;
    options.threads = 2;
    const std::thread::id walkThread = std::this_thread::get_id();
    options.beforeOpen = [&](std::string_view) {
        if (std::this_thread::get_id() == walkThread)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        fetching = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    auto enumerator = createDirEnumerator(options);
    TDirListing listing;
    QVERIFY(enumerator->openTop(QFile::encodeName(tree.path()), listing));
    bool threadFetching = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        threadFetching = changed.wait_for(lock, std::chrono::seconds(60), [&] { return fetching; });
    }
    ::close(pipeEnds[1]);
    // Bounded only so that a failure cannot hang the test.
    struct pollfd poller = {pipeEnds[0], POLLIN, 0};
    const int ready = threadFetching ? ::poll(&poller, 1, 60 * 1000) : -1;
    char byte = 0;
    const ssize_t readBytes = ready == 1 ? ::read(pipeEnds[0], &byte, 1) : -1;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    enumerator->endWalk();
    ::close(pipeEnds[0]);
    QVERIFY2(threadFetching, "a thread started fetching");
    QCOMPARE(ready, 1);
    QCOMPARE(readBytes, ssize_t(0));   // the pipe's end: nobody holds its writing end
}

QTEST_GUILESS_MAIN(TestDirEnum)
#include "tst_direnum.moc"
