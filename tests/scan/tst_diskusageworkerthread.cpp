// SPDX-License-Identifier: GPL-3.0-or-later
// The walk and the report on small fixture trees: sizes, counts, completion
// numbers, MaxData, percentages, the biggest files, the data-file categories,
// exclusions and OneDrive, stopping, progress and icons.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPixmap>
#include <QSet>
#include <QSignalSpy>
#include <QStandardItem>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <set>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "direnum.h"
#include "filetypecatalogue.h"
#include "maxdata.h"
#include "resultcolumns.h"
#include "scantestsupport.h"
#include "settingsstore.h"

using namespace DiskUsageGlobal;

namespace {

// A solid square that serves as a recognisable mark. Copies of a QIcon keep its cacheKey(), so a
// test can hand an icon to a scan and later ask whether a row carries that very one. Two calls
// with the same colour give two keys, so keep the returned icon and do not build it a second time
// for the comparison.
QIcon colouredIcon(Qt::GlobalColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// One file of a fixture tree: its path below the tree's folder, with "/" between the parts, and
// its length in bytes.
struct FileSpec
{
    QString path;
    qint64 size;
};

// A failed check in here returns from this helper alone: the test is marked as failed, but the
// caller carries on with a tree that lacks the remaining files, so further failures may follow
// from the first.
void makeFiles(FixtureTree &tree, const QList<FileSpec> &files)
{
    for (const FileSpec &file : files)
        QVERIFY2(tree.addFile(file.path, file.size), qPrintable(file.path));
}

// Every cell of every General row in model order, one line per row.
QStringList describeModel(const QAbstractItemModel &model)
{
    QStringList lines;
    // An explicit stack in place of recursion, since one test describes a chain some 600 levels
    // deep. The invisible root starts at depth -1, which gives it no line of its own and puts the
    // top row at depth 0.
    std::vector<std::pair<QModelIndex, int>> stack{{QModelIndex(), -1}};
    while (!stack.empty()) {
        const auto [at, depth] = stack.back();
        stack.pop_back();
        if (depth >= 0) {
            QString line = QString::number(depth);
            for (int column = 0; column < model.columnCount(); ++column) {
                const QModelIndex cell = at.siblingAtColumn(column);
                line += QLatin1Char('|') + textOf(cell) + QLatin1Char('~') + toolTipOf(cell);
            }
            lines << line;
        }
        // Pushed last row first, so that row 0 is popped next and its whole subtree is written
        // before row 1. Pushing in rising order would turn the siblings round and hide exactly the
        // order the callers compare.
        for (int row = model.rowCount(at) - 1; row >= 0; --row)
            stack.emplace_back(model.index(row, 0, at), depth + 1);
    }
    return lines;
}

#ifdef Q_OS_LINUX
// Passes every call on, but before the walk enters or passes by one of the
// folders watched it waits until something (a prefetching thread) has read
// that folder: so what the walk takes is what a thread made of it. late is
// set when a folder was not read in time. (The worker lets go of its
// enumerator once the walk is over.)
class AfterThreadsRead final : public DirEnumerator
{
public:
    // Takes over the enumerator that does the real work. The flag is held by reference, because
    // the worker destroys this object after the walk and the test still has to read the outcome;
    // the flag must therefore outlive the walk.
    AfterThreadsRead(std::unique_ptr<DirEnumerator> inner, bool &late)
        : m_inner(std::move(inner))
        , m_notify(::inotify_init1(IN_CLOEXEC))
        , m_late(late)
    {
    }
    // Closing the inotify descriptor also drops the watches added to it, so they need no removal
    // one by one.
    ~AfterThreadsRead() override { ::close(m_notify); }
    // Before the walk starts: a folder to wait for, by its name.
    bool watch(const QString &path, const QByteArray &name)
    {
        // Events name the watch descriptor and not the folder, hence the map from name to
        // descriptor. The key is the bare name, as that is what the walk's listings give: a second
        // watched folder of the same name would replace the first, so watched names must be unique
        // in the tree.
        const int watch = ::inotify_add_watch(m_notify, QFile::encodeName(path).constData(), IN_ACCESS);
        if (watch < 0)
            return false;
        m_watches.insert(name, watch);
        return true;
    }
    TListResult openTop(const QByteArray &path, TDirListing &listing) override
    {
        // The worker gives its stop flag to this wrapper, so it has to be handed on before the
        // inner enumerator starts; otherwise a stop would not reach the one that does the reading.
        m_inner->setStopFlag(stopFlag());
        return m_inner->openTop(path, listing);
    }
    TListResult enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing) override
    {
        awaitRead(parent.name(parent.entries[entryIndex]));
        return m_inner->enter(parent, entryIndex, listing);
    }
    void leave() override { m_inner->leave(); }
    void endWalk() override { m_inner->endWalk(); }
    TFolderLook lookAtFolder(const TDirListing &parent, std::size_t entryIndex) override
    {
        // The way an excluded folder goes: it is looked at but not entered, so the wait is needed
        // here as well as in enter().
        awaitRead(parent.name(parent.entries[entryIndex]));
        return m_inner->lookAtFolder(parent, entryIndex);
    }

private:
    // Blocks the walk until the named folder has had a read event. A name that is not watched
    // passes at once, so the walk is held up at the chosen folders alone.
    void awaitRead(std::string_view name)
    {
        const auto watched = m_watches.constFind(QByteArray(name.data(), qsizetype(name.size())));
        if (watched == m_watches.constEnd())
            return;
        // One read may bring events of another watched folder too. They are gathered in m_read, so
        // when the walk reaches that folder later the loop ends without waiting for an event that
        // has already been taken.
        while (!m_read.contains(*watched)) {
            // As long as a loaded machine may take.
            struct pollfd ready = {m_notify, POLLIN, 0};
            // The kernel packs the records one after another into the buffer, and the cast below
            // needs them aligned as inotify_event asks.
            alignas(struct inotify_event) char events[4096];
            // The limit is 60000 ms, one minute. A timeout and a failed poll both become -1 and so
            // are handled like a failed read.
            const ssize_t length = ::poll(&ready, 1, 60000) == 1 ? ::read(m_notify, events, sizeof(events)) : -1;
            if (length <= 0) {
                // Giving up lets the walk go on, so the test ends with a clear failure on this
                // flag and does not hang.
                m_late = true;
                return;
            }
            // Records vary in length: a header of 16 bytes and then len bytes of name. Two records
            // without a name, for instance, start at 0 and 16 and end the loop at 32. Stepping by
            // the header alone would land inside a name.
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(events + at);
                m_read.insert(event->wd);
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
    }

    std::unique_ptr<DirEnumerator> m_inner;
    const int m_notify;
    // Folder name to watch descriptor, filled by watch() before the walk starts and just looked up
    // during it.
    QHash<QByteArray, int> m_watches;
    // Descriptors that have had a read event so far. Nothing is taken out, so a folder once read
    // stays read for the rest of the walk.
    QSet<int> m_read;
    bool &m_late;
};
#endif

} // namespace

// Qt Test calls the private slots in the order they are declared, with init() before and cleanup()
// after each run, and a slot named with _data supplies the rows for its namesake. The tests share
// process-wide state: the file type catalogue, the exclusion list and the OneDrive setting. A test
// sets what it needs of these before it starts its scan, and init() puts them back.
class TestDiskUsageWorkerThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void treeTotalsAndRows();
    void scratchFreedBeforeTheResult();
    void postOrderIndexes();
    void rowsLargestFirstAsASortLeavesThem();
    void maxData_data();
    void maxData();
    void percentages_data();
    void percentages();
    void biggestFiles_data();
    void biggestFiles();
    void categories_data();
    void categories();
    void categoriesMatchTheComparisonRule();
    void categoryKeptFiles();
#ifdef Q_OS_LINUX
    // The tree holds "Data" and "data", which a case-insensitive file system cannot.
    void exclusions_data();
    void exclusions();
    // Folders' own sizes on disk, last accesses and identities, as stat gives them.
    void foldersKeepTheirOwnLook_data();
    void foldersKeepTheirOwnLook();
    // The OneDrive client's configuration file and the root "/" are Linux's.
    void oneDrive_data();
    void oneDrive();
    void scanOfRootJoinsWithoutDoubling();
#endif
    void exclusionsAreLogged();
    void stopMidWalk();
    void stopBeforeStart();
    void vanishingFolder();
    void recordsShareTheirAncestors();
    void progressReports_data();
    void progressReports();
    void folderIconKeptAfterFailedLookup();
    void destroyedWhileRunning();
};

// Back to the default catalogue, no exclusions and OneDrive included. The configuration file that
// oneDrive() writes goes too, or a later scan could still find a sync folder named in it. That the
// file is usually absent does not matter, as the result of the removal is not looked at.
void TestDiskUsageWorkerThread::init()
{
    buildDefaultCatalogue();
    excludeFolderList.clear();
    excludeOneDrive = 0;
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                  + QLatin1String("/onedrive/config"));
}

void TestDiskUsageWorkerThread::cleanup()
{
    // The same reset after a test, so that one which returned early from a failed check leaves
    // nothing behind either.
    init();
}

// One small tree checked number by number. Docs holds 600 + 400 + 10 = 1010 bytes in four files,
// and with the 2048 of a.txt the top row comes to 3058. The file of 0 bytes adds to the counts and
// not to the sizes.
void TestDiskUsageWorkerThread::treeTotalsAndRows()
{
    FixtureTree tree;
    makeFiles(tree, {{"a.txt", 2048}, {"Docs/x.pdf", 600}, {"Docs/y", 400}, {"Docs/Sub/z", 10},
                     {"Docs/Sub/empty", 0}});
    QVERIFY(tree.addFolder("Empty"));

    ScanRun scan(tree.path(), false);
    QVERIFY(scan.run());

    QCOMPARE(scan.resultReadyCount(), 1);
    QCOMPARE(scan.signalLog.constLast(), QStringLiteral("resultReady"));
    QCOMPARE(scan.totalSubFolder(), 3);   // Docs and Empty, plus one
    QCOMPARE(scan.lastItemCount(), 8);    // 5 files and 3 folders
    QStringList paths = scan.updatedPaths();
    // Sorted before the comparison, so this test does not depend on the order in which the file
    // system lists the two folders.
    paths.sort();
    QCOMPARE(paths, QStringList({tree.pathOf("Docs"), tree.pathOf("Empty")}));
    QCOMPARE(scan.signalLog.count(QStringLiteral("updateScanProgress")), 2);

    QCOMPARE(scan.summary->levels, 3);   // the top row, Docs and Empty, Docs/Sub
    const QModelIndex top = scan.top();
    QCOMPARE(scan.generalModel.rowCount(), 1);
    QCOMPARE(textOf(top), QFileInfo(tree.path()).fileName());
    // The cells are addressed by number in these tests: 1 is the size as text, 5 the native path,
    // 6 the percentage and 8 the completion number. Moving a column of the General model means
    // changing the numbers here.
    QCOMPARE(scan.value(top, 5).toString(), QDir::toNativeSeparators(tree.path()));
    QCOMPARE(scan.value(top, 6).toDouble(), 100.0);
    QCOMPARE(scan.size(top), 3058ull);
    QCOMPARE(scan.fileCount(top), 5);
    QCOMPARE(scan.folderCount(top), 3);
    QCOMPARE(scan.value(top, 1).toString(), sizeToText(3058));
    // Docs and Empty; a.txt is counted in the top row but has no row of its own.
    QCOMPARE(rowsBelow(top), 2);

    const QModelIndex docs = scan.rowByPath(tree.pathOf("Docs"));
    QVERIFY(docs.isValid());
    QCOMPARE(textOf(docs), QStringLiteral("Docs"));
    QCOMPARE(scan.size(docs), 1010ull);
    QCOMPARE(scan.fileCount(docs), 4);
    QCOMPARE(scan.folderCount(docs), 1);
    // 1010 / 1024 is 0.986, shown with two decimals. Sizes below 1 KB are thus still given in KB
    // here.
    QCOMPARE(scan.value(docs, 1).toString(), QStringLiteral("0.99 KB"));
    const QModelIndex sub = scan.rowByPath(tree.pathOf("Docs/Sub"));
    QVERIFY(sub.isValid());
    QCOMPARE(sub.parent(), docs);
    QCOMPARE(scan.size(sub), 10ull);
    QCOMPARE(scan.fileCount(sub), 2);
    QCOMPARE(scan.folderCount(sub), 0);
    const QModelIndex empty = scan.rowByPath(tree.pathOf("Empty"));
    QVERIFY(empty.isValid());
    QCOMPARE(scan.size(empty), 0ull);
    QCOMPARE(scan.fileCount(empty), 0);
    QCOMPARE(scan.maxData(empty), QStringLiteral("0"));
    QCOMPARE(scan.value(empty, 6).toDouble(), 0.0);
    // Files have no rows; every row has nine cells.
    QCOMPARE(scan.allRows().size(), 4);
    for (const QModelIndex &row : scan.allRows()) {
        if (row != top)
            QVERIFY2(scan.value(row, 8).isValid(), qPrintable(textOf(row)));
    }
}

// The walk's and the summary's scratch are reported freed, each once, before
// the result: the page hands them back to the system before it fills its models.
void TestDiskUsageWorkerThread::scratchFreedBeforeTheResult()
{
    FixtureTree tree;
    makeFiles(tree, {{"a.txt", 10}, {"Docs/b", 20}});

    ScanRun scan(tree.path(), false);
    int freed = 0;
    // Starts at -1 so that a result signal which did not come at all can be told from one that
    // came before anything was freed.
    int freedBeforeResult = -1;
    // Direct connections run the lambdas in the emitting thread at the moment of the signal, so
    // the counter tells the order of emission itself. The plain int is read here after run() has
    // returned.
    QObject::connect(&scan.worker, &DiskUsageWorkerThread::scratchFreed, &scan.worker, [&freed] { ++freed; },
                     Qt::DirectConnection);
    QObject::connect(&scan.worker, &DiskUsageWorkerThread::resultReady, &scan.worker,
                     [&] { freedBeforeResult = freed; }, Qt::DirectConnection);
    QVERIFY(scan.run());
    // Both numbers are needed: 1 here would mean that one of the two came after the result, while
    // a larger final count would show a further report once the result was out.
    QCOMPARE(freedBeforeResult, 2);
    QCOMPARE(freed, 2);
}

// Rows the worker puts largest first as it goes are exactly the rows in walk
// order sorted as the results page would sort them: by size, descending,
// equal sizes in walk order, at every level, and below a subtree deeper than
// a plain thread's stack can sort.
void TestDiskUsageWorkerThread::rowsLargestFirstAsASortLeavesThem()
{
    FixtureTree tree;
    // The sizes are chosen for ties on several levels. Below b, for example, y and u are both 300
    // and must stay in walk order, with w (50) and the empty folder after them; c is 300 as well,
    // and the empty folders tie at 0.
    makeFiles(tree, {{"b/x", 300}, {"b/y/z", 300}, {"b/w/v", 50}, {"b/u/t", 300}, {"c/x", 300}, {"a/p", 10},
                     {"a/q/r", 300}, {"a/q/s/t", 300}, {"e/f", 600}, {"top.txt", 5}});
    QVERIFY(tree.addFolder("empty1"));
    QVERIFY(tree.addFolder("empty2"));
    QVERIFY(tree.addFolder("b/empty3"));
    QVERIFY(tree.addDeepChain("deep", 600, 1, true));

    ScanRun walkOrder(tree.path(), false);
    QVERIFY(walkOrder.run());
    const QStringList walked = describeModel(walkOrder.generalModel);
    // Sorts the model of the first scan in place, which is why its walk order was written down
    // before. The sort is the reference that the second scan, with its rows put in order by the
    // worker, has to equal.
    walkOrder.generalModel.sort(column(GeneralColumn::RawSize), Qt::DescendingOrder);
    const QStringList expected = describeModel(walkOrder.generalModel);
    // Makes sure the fixture proves something: if the walk order happened to be sorted already, a
    // worker that ignored largestFirst would pass too.
    QVERIFY(expected != walked);
    // The 14 are the top row, a, a/q, a/q/s, b, its four subfolders y, w, u and empty3, c, e,
    // empty1, empty2 and deep. The chain adds two rows for each of its 600 levels.
    QCOMPARE(expected.size(), 14 + 600 * 2);   // with the top row and "deep"

    ScanRun largestFirst(tree.path(), false);
    largestFirst.largestFirst = true;
    QVERIFY(largestFirst.run());
    QCOMPARE(describeModel(largestFirst.generalModel), expected);
}

// Folders are numbered as they are completed, so a folder's number is larger than those of the
// folders below it. The tree has eight: the top, a, a/b, a/b/c, a/b2, d, d/e and j. They get 0 to
// 7, and the top, completed last, gets 7.
void TestDiskUsageWorkerThread::postOrderIndexes()
{
    FixtureTree tree;
    makeFiles(tree, {{"a/b/c/f", 1}, {"a/b/g", 1}, {"a/h", 1}, {"d/e/i", 1}, {"j/k", 1}});
    QVERIFY(tree.addFolder("a/b2"));
    ScanRun scan(tree.path(), false);
    QVERIFY(scan.run());

    const QList<QModelIndex> rows = scan.allRows();
    std::set<int> seen;
    for (const QModelIndex &row : rows) {
        const QVariant index = scan.value(row, 8);
        QVERIFY2(index.isValid(), qPrintable(textOf(row)));
        QVERIFY2(seen.insert(index.toInt()).second, "indexes must be unique");
        // Every folder below a row was completed before it.
        std::vector<QModelIndex> below{row};
        // Goes down through the whole subtree and not just the direct children, again with a stack
        // of its own.
        while (!below.empty()) {
            const QModelIndex item = below.back();
            below.pop_back();
            for (int i = 0; i < rowsBelow(item); ++i) {
                const QModelIndex child = childRow(item, i);
                QVERIFY2(scan.value(child, 8).toInt() < index.toInt(),
                         qPrintable(textOf(child) + " below " + textOf(row)));
                below.push_back(child);
            }
        }
    }
    // The numbers are unique, as many as the rows, and run from 0 to the row count less one;
    // together that leaves no room for a gap.
    QCOMPARE(int(seen.size()), rows.size());
    QCOMPARE(*seen.begin(), 0);
    QCOMPARE(*seen.rbegin(), rows.size() - 1);
    QCOMPARE(scan.value(scan.top(), 8).toInt(), rows.size() - 1);
}

// The expected text is a list of name:size:kind entries joined by ";", with kind 0 for a file and
// 1 for a folder, and ends with the number of direct subfolders. It holds ten entries at the most,
// largest first, while the closing number also counts subfolders that did not get in.
void TestDiskUsageWorkerThread::maxData_data()
{
    QTest::addColumn<QList<FileSpec>>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("expected");

    QList<FileSpec> eleven;
    // The number is padded to two digits so that the order by name is the order by number: f02
    // before f10. The sizes are 1 to 11, so f01 is the one that has to drop out.
    for (int i = 1; i <= 11; ++i)
        eleven.append({QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')), i});
    QTest::newRow("ten-largest-of-eleven")
        << eleven << QStringList()
        << "f11:11:0;f10:10:0;f09:9:0;f08:8:0;f07:7:0;f06:6:0;f05:5:0;f04:4:0;f03:3:0;f02:2:0;0";
    QTest::newRow("file-and-folder") << QList<FileSpec>{{"a.txt", 2048}, {"Docs/x", 1000}} << QStringList()
                                     << "a.txt:2048:0;Docs:1000:1;1";
    // Folder 0 comes first by name and has the same 5 bytes as a and b, yet it is listed after
    // them: on a tie files go before folders, and a before b because the walk meets it first.
    QTest::newRow("equal-sizes-files-before-folders-earlier-first")
        << QList<FileSpec>{{"b", 5}, {"a", 5}, {"0/x", 5}, {"c", 7}} << QStringList()
        << "c:7:0;a:5:0;b:5:0;0:5:1;1";
    // Ten files of 5 bytes fill the list. Folder Y with 6 goes to the front and pushes f9 out;
    // folder Z with 5 merely equals the smallest entry and stays out. The closing 2 still counts
    // both folders.
    QList<FileSpec> tenEqual;
    for (int i = 0; i < 10; ++i)
        tenEqual.append({QStringLiteral("f%1").arg(i), 5});
    tenEqual.append({"Z/x", 5});
    tenEqual.append({"Y/x", 6});
    QTest::newRow("equal-to-the-tenth-left-out")
        << tenEqual << QStringList()
        << "Y:6:1;f0:5:0;f1:5:0;f2:5:0;f3:5:0;f4:5:0;f5:5:0;f6:5:0;f7:5:0;f8:5:0;2";
    // Files between subfolders are taken a stretch at a time; ties still go
    // by the order the walk meets them, across stretches too.
    QList<FileSpec> stretches;
    // The walk meets a00 to a24, then folder m, then n00 to n24 and z. With 6 bytes z takes the
    // first place, and the nine left go to a00 to a08, so no n file may appear although they are
    // all equal in size.
    for (int i = 0; i < 25; ++i) {
        stretches.append({QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')), 5});
        stretches.append({QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')), 5});
    }
    stretches.append({"m/x", 1});
    stretches.append({"z", 6});
    QTest::newRow("ties-across-files-between-subfolders")
        << stretches << QStringList()
        << "z:6:0;a00:5:0;a01:5:0;a02:5:0;a03:5:0;a04:5:0;a05:5:0;a06:5:0;a07:5:0;a08:5:0;1";
    // The text uses ":", ";" and "%" itself, so in names they are written as %3A, %3B and %25.
    // Without this a colon in a name would be read as the end of the name.
    QTest::newRow("escaped-names") << QList<FileSpec>{{"12:30;shot%.png", 9}, {"we:ird/in", 4}} << QStringList()
                                   << "12%3A30%3Bshot%25.png:9:0;we%3Aird:4:1;1";
    QTest::newRow("empty-folder") << QList<FileSpec>() << QStringList() << "0";
    // Folders of 0 bytes are listed, unlike the files of 0 bytes in the list of biggest files.
    QTest::newRow("only-empty-subfolders") << QList<FileSpec>() << QStringList{"e1", "e2"} << "e1:0:1;e2:0:1;2";
}

void TestDiskUsageWorkerThread::maxData()
{
    QFETCH(QList<FileSpec>, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, expected);
    FixtureTree tree;
    makeFiles(tree, files);
    for (const QString &folder : folders)
        QVERIFY(tree.addFolder(folder));
    ScanRun scan(tree.path());
    QVERIFY(scan.run());
    const QString text = scan.maxData(scan.top());
    QCOMPARE(text, expected);

    // The breakdown reads back the names as they are on disk.
    const QList<TMaxDataEntry> entries = parseMaxData(text);
    for (const TMaxDataEntry &entry : entries) {
        QVERIFY2(QFileInfo::exists(tree.pathOf(entry.name)), qPrintable(entry.name));
        // The name read back must lead to an entry of the same kind on disk, which would show an
        // entry whose kind was mixed up even where its name is right.
        QCOMPARE(entry.kind == 1, QFileInfo(tree.pathOf(entry.name)).isDir());
    }
}

// Each row names some folders and the share of the parent's size expected for them, in the same
// order in both lists.
void TestDiskUsageWorkerThread::percentages_data()
{
    QTest::addColumn<QList<FileSpec>>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<double>>("expected");

    QTest::newRow("thirds") << QList<FileSpec>{{"a/x", 1}, {"b/x", 1}, {"c/x", 1}} << QStringList()
                            << QStringList{"a", "b", "c"} << QList<double>{33.33, 33.33, 33.33};
    // 2 / 3 is 66.666..., and the expected 66.66 shows that the figure is cut after two decimals.
    // Rounding would give 66.67.
    QTest::newRow("two-thirds-truncated") << QList<FileSpec>{{"a/x", 2}, {"b/x", 1}} << QStringList()
                                          << QStringList{"a", "b"} << QList<double>{66.66, 33.33};
    // The tree holds 100 bytes, of which a has 1 + 3 = 4, so 4.0. Folder a/b has 1 of the 4 bytes
    // in a, which makes 25.0; measured against the top row it would be 1.0.
    QTest::newRow("share-of-parent-not-of-top")
        << QList<FileSpec>{{"a/b/x", 1}, {"a/y", 3}, {"z", 96}} << QStringList() << QStringList{"a", "a/b"}
        << QList<double>{4.0, 25.0};
    // z is empty in bytes, so the folders below it would be 0 divided by 0. They are to show 0.0
    // and not a value that is no number.
    QTest::newRow("zero-size-folder-and-below")
        << QList<FileSpec>{{"z/empty", 0}, {"w", 10}} << QStringList{"z/y/x"} << QStringList{"z", "z/y", "z/y/x"}
        << QList<double>{0.0, 0.0, 0.0};
    QTest::newRow("whole-parent") << QList<FileSpec>{{"a/b/x", 7}} << QStringList() << QStringList{"a", "a/b"}
                                  << QList<double>{100.0, 100.0};
}

void TestDiskUsageWorkerThread::percentages()
{
    QFETCH(QList<FileSpec>, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, rows);
    QFETCH(QList<double>, expected);
    FixtureTree tree;
    makeFiles(tree, files);
    for (const QString &folder : folders)
        QVERIFY(tree.addFolder(folder));
    ScanRun scan(tree.path());
    QVERIFY(scan.run());
    for (int i = 0; i < rows.size(); ++i) {
        const QModelIndex row = scan.rowByPath(tree.pathOf(rows.at(i)));
        QVERIFY2(row.isValid(), qPrintable(rows.at(i)));
        const QVariant value = scan.value(row, 6);
        QCOMPARE(value.typeId(), QMetaType::Double);
        QCOMPARE(value.toDouble(), expected.at(i));
    }
}

// The list keeps the 20 largest files of the scan, largest first, with equal sizes in walk order.
// The paths expected are relative to the tree.
void TestDiskUsageWorkerThread::biggestFiles_data()
{
    QTest::addColumn<QList<FileSpec>>("files");
    QTest::addColumn<QStringList>("expectedPaths");

    // Folder "a" is walked before "b" (the listing is sorted by name).
    QList<FileSpec> twenty;
    QStringList twentyPaths;
    // a/f00 to a/f19 have 100 to 119 bytes. Prepending the paths turns them round, so f19 leads
    // and f00, with 100 bytes, is the 20th and the one a newcomer has to beat.
    for (int i = 0; i < 20; ++i) {
        twenty.append({QStringLiteral("a/f%1").arg(i, 2, 10, QLatin1Char('0')), 100 + i});
        twentyPaths.prepend(QStringLiteral("a/f%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    // b/c has the same 100 bytes as the 20th file but is met later, and an equal size does not
    // displace a file already kept.
    QTest::newRow("equal-to-the-20th-stays-out") << (twenty + QList<FileSpec>{{"b/c", 100}}) << twentyPaths;
    QStringList withLarger = twentyPaths.mid(0, 19);
    // With 101 bytes b/c displaces f00. It equals f01, which was met earlier and sits at position
    // 18, so b/c comes directly after it at 19.
    withLarger.insert(19, QStringLiteral("b/c"));
    QTest::newRow("one-byte-larger-enters") << (twenty + QList<FileSpec>{{"b/c", 101}}) << withLarger;
    QStringList withLargest = twentyPaths.mid(0, 19);
    withLargest.prepend(QStringLiteral("b/c"));
    QTest::newRow("new-largest-first") << (twenty + QList<FileSpec>{{"b/c", 500}}) << withLargest;

    QList<FileSpec> ties;
    QStringList tiePaths;
    // Two files more than the list holds, all of 7 bytes: t20 and t21 are met last and find no
    // place.
    for (int i = 0; i < 22; ++i) {
        ties.append({QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), 7});
        if (i < 20)
            tiePaths.append(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    QTest::newRow("ties-in-walk-order") << ties << tiePaths;
    // Equal sizes before, inside and after a subfolder keep the walk's order.
    QList<FileSpec> stretches;
    // m/x and zz have 8 bytes and lead in the order met. That leaves 18 of the 20 places, which go
    // to a00 to a17, the first files of 7 bytes on the walk.
    QStringList stretchPaths{QStringLiteral("m/x"), QStringLiteral("zz")};
    for (int i = 0; i < 25; ++i) {
        stretches.append({QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')), 7});
        stretches.append({QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')), 7});
        if (i < 18)
            stretchPaths.append(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    stretches.append({"m/x", 8});
    stretches.append({"zz", 8});
    QTest::newRow("ties-across-files-between-subfolders") << stretches << stretchPaths;
    // Even with places free, a file of 0 bytes is not taken, in the scanned folder or below it.
    QTest::newRow("zero-byte-files-never-enter")
        << QList<FileSpec>{{"zero", 0}, {"one", 1}, {"d/zero2", 0}} << QStringList{"one"};
}

void TestDiskUsageWorkerThread::biggestFiles()
{
    QFETCH(QList<FileSpec>, files);
    QFETCH(QStringList, expectedPaths);
    FixtureTree tree;
    makeFiles(tree, files);
    ScanRun scan(tree.path());
    QVERIFY(scan.run());

    QStringList paths;
    for (const TFileInfo &file : std::as_const(scan.biggestFiles)) {
        QVERIFY2(file.filePath.startsWith(tree.path() + kPathSeparator), qPrintable(file.filePath));
        // Cuts off the tree's path and the separator after it, whose presence the check above has
        // made sure of, and so gets the relative form used in the data rows.
        paths << QDir::fromNativeSeparators(file.filePath.mid(tree.path().size() + 1));
        QCOMPARE(qint64(file.size), QFileInfo(file.filePath).size());
        QVERIFY2(file.lastAccessTime > 0, qPrintable(file.filePath));
    }
    QCOMPARE(paths, expectedPaths);
}

void TestDiskUsageWorkerThread::categories_data()
{
    QTest::addColumn<QList<TFileTypeCategory>>("catalogue");
    QTest::addColumn<QList<FileSpec>>("files");
    QTest::addColumn<QList<qulonglong>>("totals");

    const QList<FileSpec> files{{"archive.tar.gz", 1},  {"archive.gz", 2},   {"PHOTO.JPG", 4},
                                {"photo.2024.jpg", 8},  {"readme.txt", 16},  {"noext", 32},
                                {"d/Song.Mp3", 64},     {".bashrc", 128}};
    const QList<TFileTypeCategory> twoCategories{{"Compressed", {".tar.gz"}, true, 0},
                                                 {"Gz only", {".gz"}, true, 0}};
    QTest::newRow("tar.gz-is-not-gz") << twoCategories << files << QList<qulonglong>{1, 2};
    QTest::newRow("case-insensitive") << QList<TFileTypeCategory>{{"Raster", {".jpg"}, true, 0},
                                                                  {"Audio", {".MP3"}, true, 0}}
                                      << files << QList<qulonglong>{4, 64};
    // A file counts in full for each category that has its key, so the totals of the categories
    // may add up to more than the tree holds.
    QTest::newRow("key-in-two-categories")
        << QList<TFileTypeCategory>{{"Documents", {".pdf", ".txt"}, true, 0}, {"Web", {".htm", ".TXT"}, true, 0}}
        << files << QList<qulonglong>{16, 16};
    // One category takes a file once however often its extension is repeated: 16, where three
    // matches would make 48.
    QTest::newRow("first-equal-extension-once")
        << QList<TFileTypeCategory>{{"Doubled", {".txt", ".TXT", ".txt"}, true, 0}} << files
        << QList<qulonglong>{16};
    QTest::newRow("disabled-category") << QList<TFileTypeCategory>{{"Audio", {".mp3"}, false, 0},
                                                                   {"Documents", {".txt"}, true, 0}}
                                       << files << QList<qulonglong>{0, 16};
    // noext has nothing after a dot, so its key is the dot alone. For .bashrc the first dot is the
    // leading one, which makes the whole name its key.
    QTest::newRow("no-dot-key-is-dot") << QList<TFileTypeCategory>{{"Dot", {"."}, true, 0},
                                                                   {"Hidden", {".bashrc"}, true, 0}}
                                       << files << QList<qulonglong>{32, 128};
    QTest::newRow("complete-suffix") << QList<TFileTypeCategory>{{"Dated", {".2024.jpg"}, true, 0}} << files
                                     << QList<qulonglong>{8};
    // Keys begin with a dot, so an extension entered without one cannot equal any of them, not
    // even the name of a file without a suffix.
    QTest::newRow("extension-without-dot-never-matches")
        << QList<TFileTypeCategory>{{"Bare", {"txt", "noext"}, true, 0}} << files << QList<qulonglong>{0};
}

void TestDiskUsageWorkerThread::categories()
{
    QFETCH(QList<TFileTypeCategory>, catalogue);
    QFETCH(QList<FileSpec>, files);
    QFETCH(QList<qulonglong>, totals);
    // The worker reads its categories from this global and writes the totals back into it, so it
    // has to be set before the scan starts and is read again after the run.
    fileTypeCatalogue = catalogue;
    for (TFileTypeCategory &category : fileTypeCatalogue)
        category.totalSize = 12345;   // a scan starts from 0
    FixtureTree tree;
    makeFiles(tree, files);
    ScanRun scan(tree.path());
    QList<QIcon> icons;
    for (int i = 0; i < catalogue.size(); ++i)
        icons << colouredIcon(i % 2 ? Qt::red : Qt::blue);
    scan.categoryIcons = icons;
    QVERIFY(scan.run());

    QCOMPARE(scan.dataFilesModel.rowCount(), catalogue.size());
    for (int i = 0; i < catalogue.size(); ++i) {
        QCOMPARE(fileTypeCatalogue.at(i).totalSize, quint64(totals.at(i)));
        QStandardItem *root = scan.dataFilesModel.invisibleRootItem();
        if (!catalogue.at(i).enabled) {
            // A blank row keeps the rows aligned with the catalogue.
            QVERIFY(!root->child(i, 0));
            // The spare row may have no cell in this column or a cell without a value; either way
            // no category number may show for it.
            QVERIFY(!root->child(i, 5) || !root->child(i, 5)->data(Qt::DisplayRole).isValid());
            QVERIFY(scan.dataFileLists.at(i).files.isEmpty());
            continue;
        }
        QCOMPARE(root->child(i, 0)->text(), catalogue.at(i).name);
        QCOMPARE(root->child(i, 0)->icon().cacheKey(), icons.at(i).cacheKey());
        QCOMPARE(root->child(i, 1)->text(), sizeToText(qint64(totals.at(i))));
        // Column 4 holds the size as a plain number in units of 1048576 bytes, beside the readable
        // text of column 1, and column 5 the position of the category in the catalogue.
        QCOMPARE(root->child(i, 4)->data(Qt::DisplayRole).toDouble(), double(totals.at(i)) / 1048576.0);
        QCOMPARE(root->child(i, 5)->data(Qt::DisplayRole).toInt(), i);
        qint64 kept = 0;
        for (const TDataFileInfo &file : scan.dataFileLists.at(i).files) {
            kept += file.size;
            QCOMPARE(file.sizeText, sizeToText(file.size));
            // Joining folder and name and splitting them again has to give the same folder. That
            // holds if the name has no folder part in it and the folder has no separator left at
            // its end.
            QCOMPARE(file.folderPath,
                     QDir::toNativeSeparators(QFileInfo(QDir(file.folderPath).filePath(file.fileName)).path()));
            QVERIFY2(QFileInfo::exists(QDir(file.folderPath).filePath(file.fileName)), qPrintable(file.fileName));
            QVERIFY(!file.lastAccessText.isEmpty());
        }
        // The kept files add up to the total because this fixture has just eight files, fewer than
        // the 20 a list keeps. With more files the total would be the larger of the two.
        QCOMPARE(quint64(kept), quint64(totals.at(i)));
    }
}

// Every file's categories, as the lookup finds them, against the plain rule:
// compare the key with each enabled category's extensions in order, ignoring case.
void TestDiskUsageWorkerThread::categoriesMatchTheComparisonRule()
{
    // Extensions whose letters go beyond ASCII. The Kelvin sign U+212A folds to k, and both small
    // sigmas fold to the same letter, so a lookup that lowers A to Z alone would differ from the
    // comparison. The letter before the dot keeps the names apart on file systems that ignore
    // case.
    fileTypeCatalogue = {{"Odd", {".Ä", ".ß", ".straße", ".K", ".txt"}, true, 0},
                         {"Default docs", defaultCatalogue().at(5).extensions, true, 0},
                         {"Kelvin", {QString::fromUtf8(".\u212A")}, true, 0},
                         {"Greek", {QString::fromUtf8(".Σ"), QString::fromUtf8(".ς")}, true, 0}};
    const QStringList names{"a.ä", "b.Ä", "c.STRASSE", "d.straße", "e.STRAẞE", "f.k", "g.K", "h.TxT",
                            "i.σ", "j.PDF", "k.Ǆ", "l.ǆ", "m"};
    FixtureTree tree;
    qint64 size = 1;
    QHash<QString, qint64> sizeOf;
    for (const QString &name : names) {
        QVERIFY(tree.addFile(name, size));
        sizeOf.insert(name, size);
        // Doubling the size gives each name its own bit in a total, so a wrong total shows which
        // names were taken or missed.
        size *= 2;
    }
    QList<quint64> expected(fileTypeCatalogue.size(), 0);
    for (const QString &name : names) {
        // The expected totals are worked out here with a direct comparison, independent of the
        // lookup the worker uses.
        const QString key = QLatin1Char('.') + QFileInfo(name).completeSuffix();
        for (int i = 0; i < fileTypeCatalogue.size(); ++i) {
            for (const QString &extension : fileTypeCatalogue.at(i).extensions) {
                if (QString::compare(key, extension, Qt::CaseInsensitive) == 0) {
                    expected[i] += quint64(sizeOf.value(name));
                    // Stops at the first extension that fits, so that a file is added once to a
                    // category even if two of its extensions are equal when case is ignored.
                    break;
                }
            }
        }
    }
    ScanRun scan(tree.path());
    QVERIFY(scan.run());
    for (int i = 0; i < fileTypeCatalogue.size(); ++i)
        QCOMPARE(fileTypeCatalogue.at(i).totalSize, expected.at(i));
}

void TestDiskUsageWorkerThread::categoryKeptFiles()
{
    fileTypeCatalogue = {{"Documents", {".txt"}, true, 0}, {"Also", {".txt", ".log"}, true, 0}};
    FixtureTree tree;
    // 22 text files of sizes 1..22 in walk order, then one log file.
    for (int i = 1; i <= 22; ++i)
        QVERIFY(tree.addFile(QStringLiteral("a/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), i));
    QVERIFY(tree.addFile("b/z.log", 5));
    ScanRun scan(tree.path());
    scan.dataFileLists.resize(1);   // a category past the lists adds to its total only
    QVERIFY(scan.run());

    const QList<TDataFileInfo> &files = scan.dataFileLists.at(0).files;
    QCOMPARE(files.size(), 20);
    for (int i = 0; i < 20; ++i) {
        // The files are met from small to large, so each new one goes to the front, and f21 and
        // f22 push out f01 and f02. Sizes 22 down to 3 remain.
        QCOMPARE(files.at(i).size, qint64(22 - i));
        QCOMPARE(files.at(i).fileName, QStringLiteral("f%1.txt").arg(22 - i, 2, 10, QLatin1Char('0')));
        QCOMPARE(files.at(i).folderPath, tree.pathOf("a"));
        // Each file is recorded for both categories in turn: numbers 100, 101 for
        // the first file, 102, 103 for the second, and so on.
        QCOMPARE(files.at(i).index, 100 + 2 * (22 - i - 1));
    }
    // The totals take in the files that fell out of the list: 1 to 22 add up to 253, and the log
    // file brings the second category to 258.
    QCOMPARE(fileTypeCatalogue.at(0).totalSize, quint64(22 * 23 / 2));
    QCOMPARE(fileTypeCatalogue.at(1).totalSize, quint64(22 * 23 / 2 + 5));
}

#ifdef Q_OS_LINUX
// The sizes are powers of two here as well, 31 in all, so the top size shows which folders were
// left out. The folders to be walked are given in byte order, capitals before small letters.
void TestDiskUsageWorkerThread::exclusions_data()
{
    QTest::addColumn<QList<TExcludeFolder>>("excluded");   // paths relative to the tree; "." is the tree
    QTest::addColumn<QStringList>("walked");
    QTest::addColumn<qulonglong>("topSize");

    // Tree: Data/x (1), Database/x (2), Dat/x (4), data/x (8), f (16).
    QTest::newRow("whole-folder-not-database")
        << QList<TExcludeFolder>{{true, "Data"}} << QStringList{"Dat", "Database", "data"} << qulonglong(2 + 4 + 8 + 16);
    QTest::newRow("case-sensitive") << QList<TExcludeFolder>{{true, "data"}}
                                    << QStringList{"Dat", "Data", "Database"} << qulonglong(1 + 2 + 4 + 16);
    QTest::newRow("disabled-entry") << QList<TExcludeFolder>{{false, "Data"}}
                                    << QStringList{"Dat", "Data", "Database", "data"} << qulonglong(31);
    // The first entry matches nothing, which must not end the search through the list.
    QTest::newRow("later-entries-too") << QList<TExcludeFolder>{{true, "nothing"}, {true, "Dat"}}
                                       << QStringList{"Data", "Database", "data"} << qulonglong(1 + 2 + 8 + 16);
    // Excluding the scanned folder leaves out the folders in it, while its own files are still
    // counted: the 16 bytes of f.
    QTest::newRow("scanned-folder-itself")
        << QList<TExcludeFolder>{{true, "."}} << QStringList() << qulonglong(16);
    QTest::newRow("trailing-separator") << QList<TExcludeFolder>{{true, "./"}} << QStringList() << qulonglong(16);
}

void TestDiskUsageWorkerThread::exclusions()
{
    QFETCH(QList<TExcludeFolder>, excluded);
    QFETCH(QStringList, walked);
    QFETCH(qulonglong, topSize);
    FixtureTree tree;
    makeFiles(tree, {{"Data/x", 1}, {"Database/x", 2}, {"Dat/x", 4}, {"data/x", 8}, {"f", 16}});
    // The two forms that mean the tree itself are spelt out, because joining them to the path like
    // a name would leave a "." at its end and not give the scanned path.
    for (TExcludeFolder &folder : excluded) {
        folder.path = folder.path == QLatin1String(".") ? tree.path()
                      : folder.path == QLatin1String("./") ? tree.path() + QLatin1Char('/')
                                                           : tree.pathOf(folder.path);
    }
    excludeFolderList = excluded;
    ScanRun scan(tree.path());
    QVERIFY(scan.run());

    const QModelIndex top = scan.top();
    QCOMPARE(scan.size(top), topSize);
    QCOMPARE(rowsBelow(top), walked.size());
    QCOMPARE(scan.folderCount(top), walked.size());
    // The file f, and one file x in each folder walked.
    QCOMPARE(scan.fileCount(top), 1 + int(walked.size()));
    QStringList rows;
    for (int i = 0; i < rowsBelow(top); ++i)
        rows << textOf(childRow(top, i));
    QCOMPARE(rows, walked);
    QStringList expectedPaths;
    for (const QString &name : walked)
        expectedPaths << tree.pathOf(name);
    QCOMPARE(scan.updatedPaths(), expectedPaths);
    // Excluded folders still count as entries met and in the progress maximum.
    QCOMPARE(scan.lastItemCount(), 5 + int(walked.size()));
    QCOMPARE(scan.totalSubFolder(), 5);
    // The maximum is 5 whatever is excluded, but a step is reported just for folders walked, so
    // the steps may stay short of it.
    QCOMPARE(scan.signalLog.count(QStringLiteral("updateScanProgress")), walked.size());
}

// The same expectations hold for three ways to a listing: read by the walk itself, read ahead by a
// thread, and read ahead but over the limit.
void TestDiskUsageWorkerThread::foldersKeepTheirOwnLook_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<qulonglong>("prefetchBytes");
    QTest::newRow("single-threaded") << 0 << qulonglong(0);
    QTest::newRow("prefetching") << 4 << qulonglong(0);
    // The big folder outgrows what a thread may fetch: the walk lists it again.
    QTest::newRow("prefetching-too-big") << 4 << qulonglong(512 * 1024);
}

// Every folder's record holds its own size on disk, last access and identity
// as a look at it before the scan gives them: an excluded folder's too, and
// those whose last access reading them changes (it lies before their last
// change), however the walk came by its listing.
void TestDiskUsageWorkerThread::foldersKeepTheirOwnLook()
{
    QFETCH(int, threads);
    QFETCH(qulonglong, prefetchBytes);
    FixtureTree tree;
    makeFiles(tree, {{"a/b/x", 1}, {"a/c/y", 2}, {"skip/z", 4}, {"e/f/g/h", 8}});
    // Empty files serve here, as it is the length of the listing that counts and not what the
    // files hold.
    for (int i = 0; i < 1500; ++i)
        QVERIFY(tree.addFile(QStringLiteral("big/entry-%1").arg(i), 0));
    const QStringList folders{"a", "a/b", "a/c", "skip", "e", "e/f", "e/f/g", "big"};
    // What the file system says of each folder before the scan. It has to be taken now, since the
    // scan's own reading may move the last access.
    QHash<QString, struct stat> before;
    for (int i = 0; i < folders.size(); ++i) {
        const QByteArray path = QFile::encodeName(tree.pathOf(folders.at(i)));
        struct stat st;
        QVERIFY(::lstat(path.constData(), &st) == 0);
        // A distinct last access a day and some before the last change.
        const struct timespec times[2] = {{st.st_mtim.tv_sec - 90000 - i, 1000 * i}, st.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
        // Read again after the change: a file system may store times more coarsely than they were
        // given, and the scan can report just what was stored.
        QVERIFY(::lstat(path.constData(), &st) == 0);
        before.insert(folders.at(i), st);
    }
    excludeFolderList = {{true, tree.pathOf("skip")}};
    ScanRun scan(tree.path(), false);
    TDirEnumeratorOptions options;
    options.threads = threads;
    options.prefetchBytes = std::size_t(prefetchBytes);
    bool late = false;
    auto enumerator = std::make_unique<AfterThreadsRead>(createDirEnumerator(options), late);
    // Without threads nobody reads ahead of the walk, so a watch would wait out its full minute
    // and then report the folder as late. The watches are added after the loop above, shortly
    // before the start.
    if (threads > 0) {
        // The excluded folder, and the big one a thread reads whole or in part.
        QVERIFY(enumerator->watch(tree.pathOf("skip"), "skip"));
        QVERIFY(enumerator->watch(tree.pathOf("big"), "big"));
    }
    scan.worker.setDirEnumerator(std::move(enumerator));
    QVERIFY(scan.run());
    // If a folder was not read in time, the walk went on without the threads' result, and the
    // comparisons below would no longer test what the row is meant to.
    QVERIFY2(!late, "the threads read the folders watched before the walk came to them");

    const std::shared_ptr<const ResultTree> result = scan.worker.resultTree;
    QVERIFY(result);
    // The records by path below the tree.
    QHash<QString, ResultTree::Index> records;
    // Rebuilds the paths from the result tree, which stores names and links. The top has the empty
    // path, so the keys come out as in the list of folders: "a", then "a/b".
    std::vector<std::pair<ResultTree::Index, QString>> pending{{ResultTree::kRoot, QString()}};
    while (!pending.empty()) {
        const auto [folder, path] = pending.back();
        pending.pop_back();
        const ResultTree::Entry &entry = result->entry(folder);
        // The children of a folder lie side by side in the tree, so a first index and a count
        // describe them. Files are among them and are skipped.
        for (ResultTree::Index child = entry.firstChild(); child < entry.firstChild() + entry.childCount(); ++child) {
            if (!result->entry(child).isFolder())
                continue;
            const std::string_view name = result->name(child);
            const QString childPath = (path.isEmpty() ? QString() : path + QLatin1Char('/'))
                + QString::fromUtf8(name.data(), qsizetype(name.size()));
            records.insert(childPath, child);
            pending.emplace_back(child, childPath);
        }
    }
    for (const QString &folder : folders) {
        QVERIFY2(records.contains(folder), qPrintable(folder));
        const ResultTree::Entry &entry = result->entry(records.value(folder));
        const struct stat &st = before.value(folder);
        QCOMPARE(entry.excluded(), folder == QLatin1String("skip"));
        // st_blocks counts units of 512 bytes, whatever block size the file system uses.
        QCOMPARE(entry.sizeOnDisk(), quint64(st.st_blocks) * 512);
        // Compared with the last access from before the scan. A record filled after the folder had
        // been read could show the time of the scan itself.
        QCOMPARE(entry.lastAccess(), fileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec));
        quint64 device = 0;
        quint64 inode = 0;
        // Device and inode together identify a folder. The call tells by its result whether the
        // record has them, so that has to hold before the two values are compared.
        QVERIFY2(result->folderIdentity(records.value(folder), device, inode), qPrintable(folder));
        QCOMPARE(device, quint64(st.st_dev));
        QCOMPARE(inode, quint64(st.st_ino));
    }
}

void TestDiskUsageWorkerThread::oneDrive_data()
{
    QTest::addColumn<quint32>("exclude");
    QTest::addColumn<bool>("scanOneDriveItself");

    QTest::newRow("included-with-cloud-icon") << quint32(0) << false;
    QTest::newRow("excluded") << quint32(1) << false;
    // The setting is a number and not a switch: 2 leaves OneDrive in the scan just as 0 does.
    QTest::newRow("only-1-excludes") << quint32(2) << false;
    QTest::newRow("scan-of-onedrive-itself-excluded") << quint32(1) << true;
    QTest::newRow("scan-of-onedrive-itself-included") << quint32(0) << true;
}

void TestDiskUsageWorkerThread::oneDrive()
{
    QFETCH(quint32, exclude);
    QFETCH(bool, scanOneDriveItself);
    FixtureTree tree;
    makeFiles(tree, {{"OneDrive/doc", 3}, {"OneDrive/Photos/p", 5}, {"OneDriveOld/x", 7}, {"Other/y", 11}});
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1String("/onedrive/config");
    // The client's configuration names the sync folder, and the scan learns from it which folder
    // is OneDrive. The file must be written and closed before the run. It holds the path as the
    // bytes used on disk, hence encodeName().
    QVERIFY(QDir().mkpath(QFileInfo(config).path()));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("sync_dir = \"" + QFile::encodeName(tree.pathOf("OneDrive")) + "\"\n");
    file.close();
    excludeOneDrive = exclude;

    const QIcon folder = colouredIcon(Qt::yellow);
    const QIcon cloud = colouredIcon(Qt::cyan);
    ScanRun scan(scanOneDriveItself ? tree.pathOf("OneDrive") : tree.path());
    scan.icons.folder = folder;
    scan.icons.cloud = cloud;
    QVERIFY(scan.run());

    const QModelIndex top = scan.top();
    const bool excluded = exclude == 1;
    if (scanOneDriveItself) {
        QCOMPARE(iconOf(top).cacheKey(), cloud.cacheKey());
        // Scanned itself and excluded, OneDrive still counts its own file doc but not Photos below
        // it. Included, it has doc and Photos/p.
        QCOMPARE(scan.fileCount(top), excluded ? 1 : 2);
        QCOMPARE(rowsBelow(top), excluded ? 0 : 1);
        if (!excluded)
            QCOMPARE(iconOf(childRow(top, 0)).cacheKey(), cloud.cacheKey());
        return;
    }
    QCOMPARE(iconOf(top).cacheKey(), folder.cacheKey());
    // OneDriveOld is a folder of its own, not part of OneDrive.
    const QModelIndex oneDrive = scan.rowByPath(tree.pathOf("OneDrive"));
    const QModelIndex old = scan.rowByPath(tree.pathOf("OneDriveOld"));
    const QModelIndex other = scan.rowByPath(tree.pathOf("Other"));
    QVERIFY(other.isValid());
    QCOMPARE(iconOf(other).cacheKey(), folder.cacheKey());
    QVERIFY(old.isValid());
    QCOMPARE(iconOf(old).cacheKey(), folder.cacheKey());
    if (excluded) {
        QVERIFY(!oneDrive.isValid());
        // What is left are the 7 bytes of OneDriveOld and the 11 of Other. With OneDrive in, its 3
        // + 5 bytes are added, which makes the 26 checked at the end.
        QCOMPARE(scan.size(top), 7ull + 11ull);
        return;
    }
    QVERIFY(oneDrive.isValid());
    QCOMPARE(iconOf(oneDrive).cacheKey(), cloud.cacheKey());
    const QModelIndex photos = scan.rowByPath(tree.pathOf("OneDrive/Photos"));
    QVERIFY(photos.isValid());
    QCOMPARE(iconOf(photos).cacheKey(), cloud.cacheKey());
    QCOMPARE(scan.size(top), 26ull);
}

// "/" is named by its path and its entries are "/" and the name: "/home".
void TestDiskUsageWorkerThread::scanOfRootJoinsWithoutDoubling()
{
    ScanRun scan(QStringLiteral("/"));
    // Stop as soon as the walk enters its first folder.
    scan.sortedEnumerator->beforeEnter = [&scan](const QByteArray &) { scan.worker.setStopFlag(true); };
    QVERIFY(scan.run());
    QCOMPARE(scan.updatedPaths().size(), 1);
    QVERIFY(scan.updatedPaths().first().startsWith(QLatin1Char('/')));
    QVERIFY(!scan.updatedPaths().first().startsWith(QLatin1String("//")));
    QVERIFY(!scan.worker.resultSummary);   // stopped: nothing to show

    // The rows of a root: its own path once, its entries' without a doubled separator.
    auto tree = std::make_shared<ResultTree>();
    QCOMPARE(tree->setRoot("/"), ResultTree::kRoot);
    TDirListing listing;
    TDirEntry &home = listing.append("home", 4);
    home.isFolder = true;
    home.kind = EntryKind::Folder;
    // The new entries follow those already there. The root has index 0, so its first child gets 1.
    QCOMPARE(tree->appendListing(ResultTree::kRoot, listing), ResultTree::Index(1));
    auto summary = std::make_shared<ResultSummary>();
    QVERIFY(summary->derive(*tree, QStringLiteral("/"), fileTypeCatalogue));
    ScanRun shown(QStringLiteral("/"));
    shown.show(tree, summary);
    const QModelIndex top = shown.top();
    QCOMPARE(textOf(top), QStringLiteral("/"));
    QCOMPARE(shown.value(top, 5).toString(), QStringLiteral("/"));
    QCOMPARE(rowsBelow(top), 1);
    QCOMPARE(shown.value(childRow(top, 0), 5).toString(), QStringLiteral("/home"));
}

#endif

// Every entry an exclusion matches is named in the debug log, the folders left
// out and the files, which are counted all the same, in walk order.
void TestDiskUsageWorkerThread::exclusionsAreLogged()
{
    FixtureTree tree;
    makeFiles(tree, {{"f", 4}, {"keep/g", 8}, {"keep/y", 2}, {"skip/x", 1}});
    // Listed in the opposite order to the walk, and with one path that does not exist. The log is
    // to follow the walk and say nothing of the absent path.
    excludeFolderList = {{true, tree.pathOf("skip")}, {true, tree.pathOf("keep/g")}, {true, tree.pathOf("f")},
                         {true, tree.pathOf("absent")}};

    // A message handler is a plain function pointer, so its lambda may capture nothing; static
    // variables can be used without a capture. They outlast the call, which is why the list is
    // cleared. The mutex is there because messages may come from the worker's thread.
    static QMutex mutex;
    static QStringList logged;
    logged.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("kestrune.scan.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (type == QtDebugMsg && qstrcmp(context.category, "kestrune.scan") == 0
                && message.startsWith(QLatin1String("exclude path"))) {
                const QMutexLocker lock(&mutex);
                logged << message;
            }
        });
    ScanRun scan(tree.path());
    // The outcome is kept and checked later: a failed check returns at once and would leave the
    // handler and the filter rules in place for the tests that follow.
    const bool ran = scan.run();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(ran);

    const QString prefix = QStringLiteral("exclude path 1: ");
    QCOMPARE(logged, (QStringList{prefix + tree.pathOf("f"), prefix + tree.pathOf("keep/g"),
                                  prefix + tree.pathOf("skip")}));
    // The files stay counted; the folder is left out.
    QCOMPARE(scan.size(scan.top()), qulonglong(4 + 8 + 2));
}

void TestDiskUsageWorkerThread::stopMidWalk()
{
    FixtureTree tree;
    makeFiles(tree, {{"a/x", 1}, {"a/y", 2}, {"m/b", 4}, {"m/stop-here/c", 8}, {"m/z", 16}, {"z/w", 32},
                     {"zz.txt", 64}});
    ScanRun scan(tree.path());
    // Called before the walk enters a folder, so the stop falls at the same point on each run,
    // with m listed and stop-here not yet read.
    scan.sortedEnumerator->beforeEnter = [&scan](const QByteArray &name) {
        if (name == "stop-here")
            scan.worker.setStopFlag(true);
    };
    QVERIFY(scan.run());
    QCOMPARE(scan.resultReadyCount(), 1);
    QCOMPARE(scan.signalLog.constLast(), QStringLiteral("resultReady"));

    // A stopped scan has nothing to show; its tree holds what the walk met:
    // a walked whole; m's listing, whose b was counted before stop-here was
    // entered; not stop-here's listing, which came after the stop; the rest of m, z
    // and zz.txt were never looked at.
    QVERIFY(!scan.worker.resultSummary);
    QCOMPARE(scan.lastItemCount(), 6);   // a, x, y, m, b, stop-here
    const std::shared_ptr<ResultTree> result = scan.worker.resultTree;
    QVERIFY(result);
    QStringList met;
    // Starts at 1 because entry 0 is the scanned folder itself.
    for (ResultTree::Index i = 1; i < result->size(); ++i)
        met << QString::fromUtf8(result->name(i).data(), qsizetype(result->name(i).size()));
    // The scanned folder's listing is whole; each folder entered adds its own.
    QCOMPARE(met, (QStringList{"a", "m", "z", "zz.txt", "x", "y", "b", "stop-here", "z"}));
}

void TestDiskUsageWorkerThread::stopBeforeStart()
{
    FixtureTree tree;
    makeFiles(tree, {{"a/x", 1}, {"b", 2}});
    ScanRun scan(tree.path());
    // Set before the thread is started, so it also checks that starting does not clear the flag.
    scan.worker.setStopFlag(true);
    QVERIFY(scan.run());
    QCOMPARE(scan.resultReadyCount(), 1);
    // Nothing was listed, so of "subfolders plus one" just the one remains.
    QCOMPARE(scan.totalSubFolder(), 1);
    QVERIFY(!scan.worker.resultSummary);
    QVERIFY(scan.worker.resultTree);
    QCOMPARE(scan.worker.resultTree->size(), std::size_t(1));   // the scanned folder alone
}

void TestDiskUsageWorkerThread::vanishingFolder()
{
    FixtureTree tree;
    makeFiles(tree, {{"a/x", 1}, {"gone/deep/y", 100}, {"gone/z", 10}, {"later/w", 5}});
    ScanRun scan(tree.path());
    bool removed = false;
    // Takes the folder away between the moment its parent was listed and the moment it is entered.
    // The scan thus has an entry for it but can read nothing below it.
    scan.sortedEnumerator->beforeEnter = [&tree, &removed](const QByteArray &name) {
        if (name == "gone")
            removed = removeTree(QFile::encodeName(tree.pathOf("gone")));
    };
    QPixmap locked(16, 16);
    locked.fill(Qt::red);
    QPixmap skipped(16, 16);
    skipped.fill(Qt::blue);
    scan.icons.folder = QIcon(QPixmap(16, 16));
    scan.icons.unreadable = QIcon(locked);
    scan.icons.notEntered = QIcon(skipped);
    QVERIFY(scan.run());
    QVERIFY(removed);
    const QModelIndex gone = scan.rowByPath(tree.pathOf("gone"));
    QVERIFY(gone.isValid());
    QCOMPARE(scan.size(gone), 0ull);
    QCOMPARE(rowsBelow(gone), 0);
    QCOMPARE(scan.maxData(gone), QStringLiteral("0"));
    // The bytes of x and w, 1 + 5. Neither the files in gone nor those in gone/deep were seen, so
    // they count for nothing.
    QCOMPARE(scan.size(scan.top()), 6ull);
    QVERIFY(scan.rowByPath(tree.pathOf("later")).isValid());

    // The folder is reported once, with the system's reason, on its row too.
    const QString reason = qt_error_string(kVanishedFolderError);
    QCOMPARE(scan.summary->unreadableFolders.size(), 1);
    QCOMPARE(scan.summary->unreadableFolders.first().path(), tree.pathOf("gone"));
    QCOMPARE(scan.summary->unreadableFolders.first().nativePath(), QFile::encodeName(tree.pathOf("gone")));
    QCOMPARE(scan.summary->unreadableFolders.first().reason(), reason);
    // A folder that could not be read and one that was not entered are kept in separate lists, so
    // one failure must not show in both.
    QVERIFY(scan.summary->notEnteredFolders.isEmpty());
    QCOMPARE(toolTipOf(gone), reason);
    // Cells with a tooltip of their own put the reason on the first line and their usual text
    // after it.
    QVERIFY(toolTipOf(gone.siblingAtColumn(1)).startsWith(reason + QLatin1Char('\n')));
    // The three icons differ in colour, so a pixel from the middle tells which one was drawn.
    QCOMPARE(iconOf(gone).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    const QModelIndex later = scan.rowByPath(tree.pathOf("later"));
    QVERIFY(toolTipOf(later).isEmpty());
    QVERIFY(iconOf(later).pixmap(16, 16).toImage().pixelColor(8, 8) != QColor(Qt::red));
}

// Folders that vanish side by side deep down are recorded with one shared
// record of their common path, not a full path each.
void TestDiskUsageWorkerThread::recordsShareTheirAncestors()
{
    FixtureTree tree;
    makeFiles(tree, {{"a/b/c/gone1/x", 1}, {"a/b/c/gone2/y", 2}, {"a/b/c/kept/z", 4}});
    ScanRun scan(tree.path());
    bool removed = false;
    scan.sortedEnumerator->beforeEnter = [&tree, &removed](const QByteArray &name) {
        // Both are removed when the first is about to be entered. By then the listing of c holds
        // both names, so each is found missing in its turn and recorded, in walk order.
        if (name == "gone1")
            removed = removeTree(QFile::encodeName(tree.pathOf("a/b/c/gone1")))
                && removeTree(QFile::encodeName(tree.pathOf("a/b/c/gone2")));
    };
    QVERIFY(scan.run());
    QVERIFY(removed);
    const QList<TFolderProblem> &folders = scan.summary->unreadableFolders;
    QCOMPARE(folders.size(), 2);
    QCOMPARE(folders.at(0).path(), tree.pathOf("a/b/c/gone1"));
    QCOMPARE(folders.at(1).path(), tree.pathOf("a/b/c/gone2"));
    // Checked first, since the next lines go through this pointer.
    QVERIFY(folders.at(0).folder->parent);
    // Compares the pointers and not the paths: two equal copies of the record for c would fail
    // here, which is the point of the test.
    QCOMPARE(folders.at(0).folder->parent.get(), folders.at(1).folder->parent.get());
    QCOMPARE(folders.at(0).folder->parent->name, QStringLiteral("c"));
    QCOMPARE(scan.size(scan.top()), 4ull);
}

void TestDiskUsageWorkerThread::progressReports_data()
{
    QTest::addColumn<bool>("coalesce");
    QTest::newRow("every-entry") << false;
    QTest::newRow("coalesced") << true;
}

void TestDiskUsageWorkerThread::progressReports()
{
    QFETCH(bool, coalesce);
    FixtureTree tree;
    int entries = 0;
    for (int folder = 0; folder < 20; ++folder) {
        // Counts the entries while making them: 20 folders of 50 files and the folders themselves,
        // 1020 in all.
        for (int file = 0; file < 50; ++file, ++entries)
            QVERIFY(tree.addFile(QStringLiteral("d%1/f%2").arg(folder).arg(file), 1));
        ++entries;
    }
    ScanRun scan(tree.path());
    scan.worker.coalesceProgress = coalesce;
    QVERIFY(scan.run());

    QList<int> counts;
    for (const QString &line : std::as_const(scan.signalLog)) {
        if (line.startsWith(QLatin1String("updateTotalItemScan:")))
            counts << line.section(QLatin1Char(':'), 1).toInt();
    }
    QVERIFY(!counts.isEmpty());
    QCOMPARE(counts.constLast(), entries);
    QVERIFY(std::is_sorted(counts.cbegin(), counts.cend()));
    // Sorted and without equal neighbours means strictly rising, so no count is reported twice.
    QCOMPARE(std::adjacent_find(counts.cbegin(), counts.cend()), counts.cend());
    // Without coalescing each entry has its report, from 1 to 1020. With it some may be skipped,
    // so just the order and the exact last count are asked for.
    if (!coalesce) {
        QCOMPARE(counts.size(), entries);
        QCOMPARE(counts.first(), 1);
    }
    // The count comes right before resultReady(), and each depth-1 path is
    // followed by one progress step.
    QCOMPARE(scan.signalLog.at(scan.signalLog.size() - 2), QStringLiteral("updateTotalItemScan:%1").arg(entries));
    for (qsizetype i = 0; i < scan.signalLog.size(); ++i) {
        // The next line exists for any path found here, as the log ends with the last count and
        // resultReady.
        if (scan.signalLog.at(i).startsWith(QLatin1String("updatePath:")))
            QCOMPARE(scan.signalLog.at(i + 1), QStringLiteral("updateScanProgress"));
    }
    QCOMPARE(scan.updatedPaths().size(), 20);
    // The maximum comes before everything else, so a progress bar has its range before the first
    // step: 20 folders plus one.
    QVERIFY(scan.signalLog.first().startsWith(QLatin1String("updateTotalSubFolder:21")));
}

// Two scans one after the other, the second without a folder icon. The rows below the top fall
// back on the icon of the first scan, which has to outlive the ScanRun that brought it; the top
// row shows what its own scan was given, here nothing.
void TestDiskUsageWorkerThread::folderIconKeptAfterFailedLookup()
{
    FixtureTree tree;
    makeFiles(tree, {{"a/x", 1}});
    const QIcon first = colouredIcon(Qt::green);
    {
        ScanRun scan(tree.path());
        scan.icons.folder = first;
        QVERIFY(scan.run());
        QCOMPARE(iconOf(scan.top()).cacheKey(), first.cacheKey());
    }
    ScanRun scan(tree.path());   // the lookup failed this time
    QVERIFY(scan.run());
    QVERIFY(iconOf(scan.top()).isNull());
    QCOMPARE(iconOf(scan.rowByPath(tree.pathOf("a"))).cacheKey(), first.cacheKey());
}

void TestDiskUsageWorkerThread::destroyedWhileRunning()
{
    FixtureTree tree;
    // Two hundred small branches give the walk enough to do that it is likely to be under way
    // still when the object is destroyed.
    for (int i = 0; i < 200; ++i)
        QVERIFY(tree.addFile(QStringLiteral("d%1/e/f").arg(i), i));
    auto scan = std::make_unique<ScanRun>(tree.path());
    std::atomic_bool finished{false};
    // Direct, so the lambda runs in the worker's own thread as it ends, hence the atomic. A queued
    // call would be dropped together with the worker and the flag would stay false.
    connect(&scan->worker, &QThread::finished, &scan->worker, [&finished] { finished = true; },
            Qt::DirectConnection);
    // Started directly, without run(), so that this thread can go on at once and destroy the
    // worker in the middle of its work.
    scan->worker.start();
    // The worker member goes first: its destructor stops and joins the thread
    // before the models it writes are destroyed.
    scan.reset();
    QVERIFY(finished);
}

// Supplies main() with an application object, which QPixmap needs before it can be used. The moc
// file is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_MAIN(TestDiskUsageWorkerThread)
#include "tst_diskusageworkerthread.moc"
