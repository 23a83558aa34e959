// SPDX-License-Identifier: GPL-3.0-or-later
// Trees that break naive walkers: thousands of levels, names that are not
// UTF-8, pipes, sockets and devices, link loops and links to "/", kernel file
// systems, folders the scanning user may not read, mounts and bind-mount cycles.
// None may crash or hang the scan, and nothing but folders may be opened.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "diskusageclearramthread.h"
#include "filetypecatalogue.h"
#include "resultcolumns.h"
#include "scantestsupport.h"
#include "settingsstore.h"

using namespace DiskUsageGlobal;

using Links = QList<QPair<QString, QByteArray>>;

namespace {

// Runs the scan report tool on path, as the unprivileged user "nobody" when
// this process is root; the command may be wrapped (for a mount namespace).
// Returns the rows by path, or an empty map with message set; the whole
// report goes to document when one is given. The same scan saved and opened
// again must report exactly the same, or that is the message.
QMap<QString, QJsonObject> reportRows(const QStringList &command, QString &message, QJsonObject *whole = nullptr)
{
    const auto run = [&message](const QStringList &arguments, QByteArray &output) {
        QProcess process;
        process.start(arguments.first(), arguments.mid(1));
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            message = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
            return false;
        }
        output = process.readAllStandardOutput();
        return true;
    };
    QByteArray scanned;
    QByteArray reopened;
    QStringList roundTrip = command;
    roundTrip.insert(roundTrip.indexOf(QStringLiteral(KESTRUNE_SCAN_REPORT)) + 1, QStringLiteral("--round-trip"));
    if (!run(command, scanned) || !run(roundTrip, reopened))
        return {};
    if (scanned != reopened) {
        message = QStringLiteral("the scan saved and opened again reports otherwise:\n%1\n%2")
                      .arg(QString::fromUtf8(scanned.left(2000)), QString::fromUtf8(reopened.left(2000)));
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(scanned, &error);
    if (error.error != QJsonParseError::NoError) {
        message = error.errorString();
        return {};
    }
    if (whole)
        *whole = document.object();
    QMap<QString, QJsonObject> rows;
    for (const QJsonValue &row : document.object().value(QStringLiteral("rows")).toArray())
        rows.insert(row.toObject().value(QStringLiteral("path")).toString(), row.toObject());
    return rows;
}

// A report's "unreadable" or "notEntered" list as "path: reason" lines, in its order.
QStringList problemLines(const QJsonObject &report, const char *list)
{
    QStringList lines;
    for (const QJsonValue &value : report.value(QLatin1String(list)).toArray()) {
        const QJsonObject problem = value.toObject();
        lines << problem.value(QStringLiteral("path")).toString() + QStringLiteral(": ")
                + problem.value(QStringLiteral("reason")).toString();
    }
    return lines;
}

// The rows' paths in the report's (walk) order.
QStringList rowOrder(const QJsonObject &report)
{
    QStringList paths;
    for (const QJsonValue &row : report.value(QStringLiteral("rows")).toArray())
        paths << row.toObject().value(QStringLiteral("path")).toString();
    return paths;
}

bool isKernelFileSystem(const char *path)
{
    struct statfs fs;
    return ::statfs(path, &fs) == 0 && (fs.f_type == 0x9fa0 /* proc */ || fs.f_type == 0x62656572 /* sysfs */);
}

// Why this machine cannot mount a tmpfs in a private mount namespace (a
// container without the right, a chroot whose root is no mount point), or an
// empty text when it can. Asked on a scratch folder first, so that a scan that
// fails later is a failure, not a skip.
QString mountNamespaceProblem()
{
    FixtureTree probe;
    if (!probe.addFolder("m"))
        return QStringLiteral("no scratch folder");
    QProcess process;
    process.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                              QStringLiteral("private"), QStringLiteral("mount"), QStringLiteral("-t"),
                                              QStringLiteral("tmpfs"), QStringLiteral("none"), probe.pathOf("m")});
    if (!process.waitForFinished(30000))
        return QStringLiteral("unshare did not finish: %1").arg(process.errorString());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return {};
}

} // namespace

class TestScanHostileTrees : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void deepTree_data();
    void deepTree();
    void invalidUtf8Names();
    void savedScanOfHostileNames();
    void specialFiles_data();
    void specialFiles();
    void symbolicLinks_data();
    void symbolicLinks();
    void kernelFileSystemScanned_data();
    void kernelFileSystemScanned();
    void mountsBelowNotEntered();
    void unreadableFolders();
    void mountsAndBindCycleInNamespace();
    void mountThatCannotBeLookedAt();
};

void TestScanHostileTrees::initTestCase()
{
    buildDefaultCatalogue();
    excludeFolderList.clear();
    excludeOneDrive = 0;
}

void TestScanHostileTrees::deepTree_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("window");
    QTest::addColumn<bool>("siblings");
    // Levels whose Path cell is read (each read costs the depth, so every
    // level of the deepest chain would cost its square): 1 reads them all.
    QTest::addColumn<int>("pathStep");

    QTest::newRow("chain-3000-beyond-path-max") << 3000 << 0 << false << 1;
    QTest::newRow("comb-1500-window-8") << 1500 << 8 << true << 1;
    QTest::newRow("chain-20000") << 20000 << 0 << false << 997;
}

// Far deeper than PATH_MAX: every level is counted, every row's Path cell reads
// its full path (as text and as raw bytes), and the report, a sort and the
// release of the models get through it.
void TestScanHostileTrees::deepTree()
{
    QFETCH(int, depth);
    QFETCH(int, window);
    QFETCH(bool, siblings);
    QFETCH(int, pathStep);
    FixtureTree tree;
    QVERIFY(tree.addDeepChain("top", depth, 3, siblings));

    ScanRun scan(tree.pathOf("top"), false);
    TDirEnumeratorOptions options;
    options.maxOpenFolders = window;
    scan.worker.setDirEnumerator(createDirEnumerator(options));
    QVERIFY(scan.run());
    const QString difference = roundTripDifference(scan);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const QModelIndex top = scan.top();
    QCOMPARE(scan.size(top), qulonglong(3 * depth));
    QCOMPARE(scan.fileCount(top), depth);
    QCOMPARE(scan.folderCount(top), siblings ? 2 * depth : depth);
    QCOMPARE(scan.lastItemCount(), siblings ? 3 * depth : 2 * depth);

    // Down the chain: each level holds the rest of the chain.
    QModelIndex item = top;
    QString path = tree.pathOf("top");
    QByteArray nativePath = QFile::encodeName(path);
    QCOMPARE(scan.value(top, 5).toString(), path);
    for (int level = 1; level <= depth; ++level) {
        QModelIndex next;
        for (int i = 0; i < rowsBelow(item); ++i) {
            if (textOf(childRow(item, i)) == QLatin1String("d"))
                next = childRow(item, i);
        }
        QVERIFY2(next.isValid(), qPrintable(QStringLiteral("level %1").arg(level)));
        item = next;
        QCOMPARE(scan.size(item), qulonglong(3 * (depth - level + 1)));
        path += QLatin1String("/d");
        nativePath += "/d";
        if (level % pathStep != 0 && level != depth)
            continue;
        const QModelIndex pathCell = item.siblingAtColumn(5);
        QVERIFY2(pathCell.data(Qt::DisplayRole).toString() == path, qPrintable(QStringLiteral("level %1").arg(level)));
        QVERIFY2(pathCell.data(NativePathRole).toByteArray() == nativePath,
                 qPrintable(QStringLiteral("level %1").arg(level)));
    }
    QCOMPARE(scan.summary->levels, depth + 1);   // the scanned folder's row and the chain's
    // The deepest folder holds half of its parent: its own file and the parent's.
    QCOMPARE(scan.value(item, 6).toDouble(), 50.0);
    if (!siblings)
        QCOMPARE(scan.value(item, 8).toInt(), 0);   // the first folder completed

    // A sort gets through every level made, on the test's own thread.
    scan.generalModel.sort(0, Qt::AscendingOrder);
    QCOMPARE(scan.size(top), qulonglong(3 * depth));
    QCOMPARE(textOf(childRow(top, 0)), QStringLiteral("d"));

    DiskUsageClearRamThread release;
    release.generalModel = &scan.generalModel;
    release.dataFilesModel = &scan.dataFilesModel;
    release.biggestFilesModel = &scan.biggestFilesModel;
    QSignalSpy finished(&release, &DiskUsageClearRamThread::processFinish);
    release.start();
    // processFinish() is the release's last act; a spy's wait() could miss it.
    QVERIFY(release.wait(120000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(scan.generalModel.rowCount(), 0);
}

void TestScanHostileTrees::invalidUtf8Names()
{
    FixtureTree tree;
    const QByteArray folder("bad\xff\xfe");
    QVERIFY(tree.addFileRaw(folder + "/x\xff.txt", 7));
    QVERIFY(tree.addFileRaw(folder + "/ok.txt", 3));
    QVERIFY(tree.addFileRaw(folder + "/deeper\xc3/z", 100));
    QVERIFY(tree.addFileRaw("\xc3(", 5));
    ScanRun scan(tree.path());
    QVERIFY(scan.run());
    const QString difference = roundTripDifference(scan);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    const QModelIndex top = scan.top();
    QCOMPARE(scan.size(top), 115ull);
    QCOMPARE(scan.fileCount(top), 4);
    QCOMPARE(rowsBelow(top), 1);
    const QModelIndex bad = childRow(top, 0);
    QCOMPARE(textOf(bad), QFile::decodeName(folder));
    QVERIFY(textOf(bad).contains(QChar::ReplacementCharacter));
    QCOMPARE(scan.value(bad, 5).toString(), tree.path() + QLatin1Char('/') + QFile::decodeName(folder));
    // Descended by the raw bytes: the shown name would not lead back to the folder.
    QCOMPARE(scan.size(bad), 110ull);
    QCOMPARE(scan.fileCount(bad), 3);
    QCOMPARE(rowsBelow(bad), 1);
    QCOMPARE(scan.size(childRow(bad, 0)), 100ull);
    QVERIFY(scan.maxData(bad).startsWith(QFile::decodeName("deeper\xc3") + QLatin1String(":100:1;")));
    QCOMPARE(scan.biggestFiles.first().filePath,
             scan.value(childRow(bad, 0), 5).toString() + QLatin1String("/z"));
}

// Every name a file system allows comes back from a saved scan as its bytes,
// however a JSON writer might mangle it.
void TestScanHostileTrees::savedScanOfHostileNames()
{
    FixtureTree tree;
    const QByteArray longFolder(255, 'd');
    QVERIFY(tree.addFileRaw("ctl\x01\x1f\x7f name", 11));
    QVERIFY(tree.addFileRaw("quote\"back\\slash", 12));
    QVERIFY(tree.addFileRaw(QByteArray(255, 'n'), 13));
    QVERIFY(tree.addFileRaw(longFolder + '/' + QByteArray(251, 'f') + ".txt", 14));
    QVERIFY(tree.addFileRaw("   ", 15));
    QVERIFY(tree.addFileRaw("tab\tnew\nline", 16));
    QVERIFY(tree.addFileRaw("\xf0\x9f\x98\x80 grin.mp3", 17));
    QVERIFY(tree.addFileRaw("-rf", 18));
    QVERIFY(tree.addDeepChain("chain", 2500, 1, false));
    ScanRun scan(tree.path());
    QVERIFY(scan.run());
    QCOMPARE(scan.size(scan.top()), qulonglong(11 + 12 + 13 + 14 + 15 + 16 + 17 + 18 + 2500));
    const QString difference = roundTripDifference(scan);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestScanHostileTrees::specialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("socket") << "socket";
    QTest::newRow("character-device") << "char";
    QTest::newRow("block-device") << "block";
}

// Opening a pipe would block the scan for good and reading a device could do
// anything: they are looked at, never opened, and count as files.
void TestScanHostileTrees::specialFiles()
{
    QFETCH(QString, kind);
    FixtureTree tree;
    QVERIFY(tree.addFile("regular", 10));
    QVERIFY(tree.addFolder("sub"));
    const QByteArray path = QFile::encodeName(tree.pathOf("sub/special"));
    int socketFd = -1;
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(path.constData(), 0644) == 0);
    } else if (kind == QLatin1String("socket")) {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socketFd >= 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        QVERIFY(std::size_t(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(socketFd, 1) == 0);
    } else {
        const mode_t type = kind == QLatin1String("char") ? S_IFCHR : S_IFBLK;
        // /dev/zero and the first loop device: endless data if anything read them.
        const dev_t device = kind == QLatin1String("char") ? makedev(1, 5) : makedev(7, 0);
        if (::mknod(path.constData(), type | 0644, device) != 0)
            QSKIP(qPrintable(QStringLiteral("mknod not permitted here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));
    }
    struct stat st;
    QVERIFY(::lstat(path.constData(), &st) == 0);

    ScanRun scan(tree.path(), false);
    const bool finished = scan.run(30000);
    if (socketFd >= 0)
        ::close(socketFd);
    QVERIFY2(finished, "the scan must not hang on a special file");
    const QString difference = roundTripDifference(scan);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const QModelIndex sub = scan.rowByPath(tree.pathOf("sub"));
    QVERIFY(sub.isValid());
    QCOMPARE(scan.fileCount(sub), 1);
    QCOMPARE(scan.size(sub), qulonglong(st.st_size));
    QCOMPARE(rowsBelow(sub), 0);
    QCOMPARE(scan.size(scan.top()), qulonglong(10 + st.st_size));
}

void TestScanHostileTrees::symbolicLinks_data()
{
    QTest::addColumn<Links>("links");
    QTest::newRow("loop") << Links{{"a", "b"}, {"b", "a"}};
    QTest::newRow("to-root") << Links{{"root", "/"}};
    QTest::newRow("to-parent-and-self") << Links{{"sub/up", ".."}, {"sub/self", "."}};
    QTest::newRow("to-folder") << Links{{"alias", "sub"}};
    QTest::newRow("dangling") << Links{{"gone", "nowhere/at/all"}};
}

// Links are files of their own size: never followed, so no loop, no escape from
// the tree, no double count.
void TestScanHostileTrees::symbolicLinks()
{
    QFETCH(Links, links);
    FixtureTree tree;
    QVERIFY(tree.addFile("sub/file", 100));
    qulonglong linkBytes = 0;
    for (const auto &link : links) {
        QVERIFY(tree.addSymlink(link.first, link.second));
        linkBytes += qulonglong(link.second.size());
    }
    ScanRun scan(tree.path(), false);
    QVERIFY(scan.run(30000));
    const QString difference = roundTripDifference(scan);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const QModelIndex top = scan.top();
    QCOMPARE(scan.allRows().size(), 2);
    QCOMPARE(scan.size(top), 100 + linkBytes);
    QCOMPARE(scan.fileCount(top), 1 + int(links.size()));
    QCOMPARE(scan.folderCount(top), 1);
}

void TestScanHostileTrees::kernelFileSystemScanned_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("proc") << "/proc";
    QTest::newRow("sys") << "/sys";
}

void TestScanHostileTrees::kernelFileSystemScanned()
{
    QFETCH(QString, path);
    if (!isKernelFileSystem(QFile::encodeName(path).constData()))
        QSKIP("no kernel file system mounted there");
    ScanRun scan(path, false);
    QVERIFY(scan.run(30000));
    const QModelIndex top = scan.top();
    QCOMPARE(scan.size(top), 0ull);
    QCOMPARE(scan.fileCount(top), 0);
    QCOMPARE(rowsBelow(top), 0);
    QCOMPARE(scan.totalSubFolder(), 1);
    QCOMPARE(scan.resultReadyCount(), 1);
}

// /dev carries mounts of other file systems (pts, shm, mqueue): their rows
// stay empty.
void TestScanHostileTrees::mountsBelowNotEntered()
{
    struct stat dev;
    QVERIFY(::stat("/dev", &dev) == 0);
    ScanRun scan(QStringLiteral("/dev"), false);
    QPixmap mountIcon(16, 16);
    mountIcon.fill(Qt::darkGreen);
    scan.icons.notEntered = QIcon(mountIcon);
    QVERIFY(scan.run(60000));
    const QModelIndex top = scan.top();
    int mounts = 0;
    for (int i = 0; i < rowsBelow(top); ++i) {
        const QModelIndex row = childRow(top, i);
        struct stat st;
        const QByteArray path = QFile::encodeName(scan.value(row, 5).toString());
        if (::lstat(path.constData(), &st) != 0 || st.st_dev == dev.st_dev)
            continue;
        ++mounts;
        QCOMPARE(scan.size(row), 0ull);
        QCOMPARE(scan.fileCount(row), 0);
        QCOMPARE(rowsBelow(row), 0);
        // Marked as left out on purpose, with the reason the scan lists for it.
        QCOMPARE(iconOf(row).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::darkGreen));
        const auto listed = std::find_if(scan.summary->notEnteredFolders.cbegin(), scan.summary->notEnteredFolders.cend(),
                                         [&](const TFolderProblem &folder) { return folder.path() == scan.value(row, 5).toString(); });
        QVERIFY(listed != scan.summary->notEnteredFolders.cend());
        QVERIFY(!toolTipOf(row).isEmpty());
        QCOMPARE(toolTipOf(row), listed->reason());
    }
    QVERIFY(int(scan.summary->notEnteredFolders.size()) >= mounts);
    if (mounts == 0)
        QSKIP("no mount point below /dev on this machine");
}

// Run as an unprivileged user: a folder it may not read is an empty folder; one
// it may list but not search shows its entries with nothing known about them.
// Each is reported with the system's reason, in walk order, by both enumerations.
void TestScanHostileTrees::unreadableFolders()
{
    FixtureTree tree;
    QVERIFY(tree.addFile("open/f", 5));
    QVERIFY(tree.addFile("locked/secret", 9));
    QVERIFY(tree.addFile("listonly/g", 11));
    QVERIFY(tree.addFolder("listonly/h"));
    QVERIFY(tree.addFile("searchonly/k/l", 17));
    QVERIFY(tree.addFile("private-file", 13));
    QVERIFY(::chmod(QFile::encodeName(tree.pathOf("private-file")).constData(), 0000) == 0);
    QVERIFY(::chmod(QFile::encodeName(tree.pathOf("locked")).constData(), 0000) == 0);
    QVERIFY(::chmod(QFile::encodeName(tree.pathOf("listonly")).constData(), 0444) == 0);
    QVERIFY(::chmod(QFile::encodeName(tree.pathOf("searchonly")).constData(), 0111) == 0);

    QString message;
    QJsonObject report;
    const QMap<QString, QJsonObject> rows = reportRows(
        asNobody({QStringLiteral(KESTRUNE_SCAN_REPORT), QStringLiteral("--threads"), QStringLiteral("0"), tree.path()}),
        message, &report);
    QVERIFY2(!rows.isEmpty(), qPrintable(message));
    const QString denied = qt_error_string(EACCES);
    const QStringList unreadable = problemLines(report, "unreadable");
    QStringList sorted = unreadable;
    sorted.sort();
    QStringList expected{
        tree.pathOf("listonly") + QStringLiteral(": Partly read: ") + denied,
        tree.pathOf("listonly/h") + QStringLiteral(": ") + denied,
        tree.pathOf("locked") + QStringLiteral(": ") + denied,
        tree.pathOf("searchonly") + QStringLiteral(": ") + denied,
    };
    expected.sort();
    QCOMPARE(sorted, expected);
    // In walk order: the order of the rows.
    QStringList walkOrder = rowOrder(report);
    walkOrder.removeIf([&unreadable](const QString &path) {
        return !std::any_of(unreadable.begin(), unreadable.end(),
                            [&path](const QString &line) { return line.startsWith(path + QLatin1Char(':')); });
    });
    QCOMPARE(walkOrder.size(), unreadable.size());
    for (qsizetype i = 0; i < walkOrder.size(); ++i)
        QVERIFY(unreadable.at(i).startsWith(walkOrder.at(i) + QLatin1Char(':')));
    QCOMPARE(problemLines(report, "notEntered"), QStringList());
    QJsonObject prefetched;
    QVERIFY2(!reportRows(asNobody({QStringLiteral(KESTRUNE_SCAN_REPORT), QStringLiteral("--threads"),
                                   QStringLiteral("4"), tree.path()}),
                         message, &prefetched)
                  .isEmpty(),
             qPrintable(message));
    QCOMPARE(problemLines(prefetched, "unreadable"), unreadable);
    QCOMPARE(rows.value(tree.pathOf("searchonly")).value("children").toArray().size(), 0);
    const QJsonObject top = rows.value(tree.path());
    const QJsonObject locked = rows.value(tree.pathOf("locked"));
    const QJsonObject listOnly = rows.value(tree.pathOf("listonly"));
    QVERIFY(!locked.isEmpty() && !listOnly.isEmpty());
    QCOMPARE(locked.value("size").toInteger(), 0);
    QCOMPARE(locked.value("fileCount").toInt(), 0);
    QCOMPARE(locked.value("children").toArray().size(), 0);
    QCOMPARE(listOnly.value("size").toInteger(), 0);
    QCOMPARE(listOnly.value("fileCount").toInt(), 1);
    QCOMPARE(listOnly.value("folderCount").toInt(), 1);
    QCOMPARE(rows.value(tree.pathOf("listonly/h")).value("size").toInteger(), 0);
    // Sizes need no read permission on the file itself.
    QCOMPARE(top.value("size").toInteger(), 5 + 13);
    QCOMPARE(top.value("fileCount").toInt(), 3);
    ::chmod(QFile::encodeName(tree.pathOf("searchonly")).constData(), 0755);
}

// In a mount namespace of its own (root only): a tmpfs and a proc mounted in the
// tree are not entered, a bind mount of the tree inside itself (the same file
// system, a real cycle) is an empty folder, and so is a bind mount of a
// subfolder next to the real one, whose files count once; each with its reason.
void TestScanHostileTrees::mountsAndBindCycleInNamespace()
{
    if (::geteuid() != 0)
        QSKIP("mounts need root");
    FixtureTree tree;
    QVERIFY(tree.addFile("a/file", 7));
    QVERIFY(tree.addFolder("a/loop"));
    QVERIFY(tree.addFolder("tmp"));
    QVERIFY(tree.addFolder("proc"));
    QVERIFY(tree.addFile("real/sub/x", 11));
    QVERIFY(tree.addFolder("bound"));
    // A second cycle far down, where the walk keeps the path's folders in a set.
    QVERIFY(tree.addDeepChain("c", 40, 3, false));
    const QString deepLoop = QStringLiteral("c") + QStringLiteral("/d").repeated(40) + QStringLiteral("/loop");
    const QString deepTarget = QStringLiteral("c") + QStringLiteral("/d").repeated(35);
    QVERIFY(tree.addFolder(deepLoop));
    const QString mounts = QStringLiteral(
        "mount --bind \"$1\" \"$1/a/loop\" && mount --bind \"$1/%1\" \"$1/%2\" && "
        "mount --bind \"$1/real/sub\" \"$1/bound\" && "
        "mount -t tmpfs none \"$1/tmp\" && ").arg(deepTarget, deepLoop) + QStringLiteral(
        "head -c 1000 /dev/zero > \"$1/tmp/inside\" && (mount -t proc proc \"$1/proc\" || true)");
    const QStringList inNamespace{QStringLiteral("unshare"), QStringLiteral("--mount"),
                                  QStringLiteral("--propagation"), QStringLiteral("private"),
                                  QStringLiteral("sh"), QStringLiteral("-c")};
    {
        // May this machine make mounts at all? Tried on a scratch tree first, so
        // that a failing scan is a failure, not a skip.
        FixtureTree probe;
        QVERIFY(probe.addFolder("a/loop") && probe.addFolder("tmp") && probe.addFolder("proc")
                && probe.addFolder(deepLoop) && probe.addFolder(deepTarget) && probe.addFolder("real/sub")
                && probe.addFolder("bound"));
        QProcess process;
        process.start(inNamespace.first(), inNamespace.mid(1) + QStringList{mounts, QStringLiteral("sh"), probe.path()});
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("no mount namespace here: %1")
                                 .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed())));
    }
    QString message;
    QJsonObject report;
    const QMap<QString, QJsonObject> rows = reportRows(
        inNamespace
            + QStringList{mounts + QStringLiteral(" && exec \"$2\" \"$1\""), QStringLiteral("sh"), tree.path(),
                          QStringLiteral(KESTRUNE_SCAN_REPORT)},
        message, &report);
    QVERIFY2(!rows.isEmpty(), qPrintable(message));
    const QJsonObject loop = rows.value(tree.pathOf("a/loop"));
    QVERIFY(!loop.isEmpty());
    QCOMPARE(loop.value("size").toInteger(), 0);
    QCOMPARE(loop.value("children").toArray().size(), 0);
    QCOMPARE(rows.value(tree.pathOf("tmp")).value("size").toInteger(), 0);
    QCOMPARE(rows.value(tree.pathOf("proc")).value("fileCount").toInt(), 0);
    const QJsonObject deep = rows.value(tree.pathOf(deepLoop));
    QVERIFY(!deep.isEmpty());
    QCOMPARE(deep.value("size").toInteger(), 0);
    QCOMPARE(deep.value("children").toArray().size(), 0);
    QCOMPARE(rows.value(tree.pathOf("bound")).value("children").toArray().size(), 0);
    QCOMPARE(rows.value(tree.path()).value("size").toInteger(), 7 + 40 * 3 + 11);

    const QString bind = QStringLiteral(": A bind mount shows files of another folder here; they are not counted twice");
    QStringList expected{tree.pathOf("a/loop") + bind, tree.pathOf("bound") + bind, tree.pathOf(deepLoop) + bind,
                         tree.pathOf("tmp")
                             + QStringLiteral(": Another file system is mounted here; scan this folder on its own to count it")};
    if (rows.value(tree.pathOf("proc")).value("fileCount").toInt() == 0 && isKernelFileSystem("/proc"))
        expected << tree.pathOf("proc") + QStringLiteral(": A kernel file system: its sizes are not disk space");
    QStringList notEntered = problemLines(report, "notEntered");
    notEntered.sort();
    expected.sort();
    QCOMPARE(notEntered, expected);
    QCOMPARE(problemLines(report, "unreadable"), QStringList());
}

// A mount point the scanning user may not even look at (behind a list-only
// folder here; a FUSE mount of another user does the same) is still told from
// the mount table as a mount, not as a folder that could not be read, and the
// folder holding it is not partly read for it.
void TestScanHostileTrees::mountThatCannotBeLookedAt()
{
    if (::geteuid() != 0)
        QSKIP("mounts need root");
    if (const QString problem = mountNamespaceProblem(); !problem.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no mount namespace here: %1").arg(problem)));
    FixtureTree tree;
    QVERIFY(tree.addFolder("lo/inner"));
    QVERIFY(tree.addFile("lo-files/f", 3));
    const QStringList inNamespace{QStringLiteral("unshare"), QStringLiteral("--mount"),
                                  QStringLiteral("--propagation"), QStringLiteral("private"),
                                  QStringLiteral("sh"), QStringLiteral("-c")};
    const QString script = QStringLiteral(
        "mount -t tmpfs none \"$1/lo/inner\" && chmod 0444 \"$1/lo\" \"$1/lo-files\" && shift && exec \"$@\"");
    QString message;
    QJsonObject report;
    const QMap<QString, QJsonObject> rows = reportRows(
        inNamespace + QStringList{script, QStringLiteral("sh"), tree.path()}
            + asNobody({QStringLiteral(KESTRUNE_SCAN_REPORT), tree.path()}),
        message, &report);
    ::chmod(QFile::encodeName(tree.pathOf("lo")).constData(), 0755);
    ::chmod(QFile::encodeName(tree.pathOf("lo-files")).constData(), 0755);
    QVERIFY2(!rows.isEmpty(), qPrintable(message));
    QCOMPARE(problemLines(report, "notEntered"),
             QStringList{tree.pathOf("lo/inner")
                         + QStringLiteral(": Another file system is mounted here; scan this folder on its own to count it")});
    // A file that cannot be looked at does make its folder partly read.
    QCOMPARE(problemLines(report, "unreadable"),
             QStringList{tree.pathOf("lo-files") + QStringLiteral(": Partly read: ") + qt_error_string(EACCES)});
}

QTEST_MAIN(TestScanHostileTrees)
#include "tst_scanhostiletrees.moc"
