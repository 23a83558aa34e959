// SPDX-License-Identifier: GPL-3.0-or-later
// The prefetching enumeration against the single-threaded one: the same fixture
// trees scanned both ways leave the same rows, columns, biggest files, category
// lists and signals, in the same order; as an unprivileged user too.

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QProcess>
#include <QStandardItem>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "direnum.h"
#include "diskusageclearramthread.h"
#include "filetypecatalogue.h"
#include "scantestsupport.h"
#include "settingsstore.h"

using namespace DiskUsageGlobal;

namespace {

// Passes every call on, calling onEnter first with the name of each folder the
// walk enters (on the walk's thread, as the walk asks).
class HookEnumerator final : public DirEnumerator
{
public:
    explicit HookEnumerator(std::unique_ptr<DirEnumerator> inner)
        : m_inner(std::move(inner))
    {
    }
    TListResult openTop(const QByteArray &path, TDirListing &listing) override
    {
        if (onOpenTop)
            onOpenTop();
        m_inner->setStopFlag(stopFlag());
        return m_inner->openTop(path, listing);
    }
    TListResult enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing) override
    {
        if (onEnter) {
            const std::string_view name = parent.name(parent.entries[entryIndex]);
            onEnter(QByteArray(name.data(), qsizetype(name.size())));
        }
        return m_inner->enter(parent, entryIndex, listing);
    }
    void leave() override { m_inner->leave(); }
    TFolderLook lookAtFolder(const TDirListing &parent, std::size_t entryIndex) override
    {
        return m_inner->lookAtFolder(parent, entryIndex);
    }
    void endWalk() override
    {
        if (onEndWalk)
            onEndWalk();
        m_inner->endWalk();
    }

    std::function<void()> onOpenTop;
    std::function<void(const QByteArray &)> onEnter;
    std::function<void()> onEndWalk;

private:
    std::unique_ptr<DirEnumerator> m_inner;
};

QString cellText(const QModelIndex &cell)
{
    if (!cell.isValid())
        return QStringLiteral("-");
    const QVariant value = cell.data(Qt::DisplayRole);
    return QString::fromLatin1(value.typeName() ? value.typeName() : "invalid") + QLatin1Char('=')
        + value.toString() + (iconOf(cell).isNull() ? QString() : QStringLiteral(" +icon"))
        + (toolTipOf(cell).isEmpty() ? QString() : QStringLiteral(" tip=") + toolTipOf(cell));
}

// Texts too long to keep for every row of a deep tree stand as their length and hash.
QString shortened(const QString &text)
{
    if (text.size() <= 512)
        return text;
    return QStringLiteral("%1 chars, md5 %2")
        .arg(text.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()));
}

// Everything a scan leaves behind, one line per row, record or signal, in order.
// A row's Path cell composes its text from the rows above it, whose names and
// places are compared anyway; it is read at every pathStep-th level only (a
// read costs the depth, so every level of a very deep tree would cost its square).
QStringList everything(const ScanRun &scan, int pathStep = 1)
{
    QStringList lines = scan.signalLog;
    QHash<QModelIndex, int> depths;
    for (const QModelIndex &row : scan.allRows()) {
        const int depth = row.parent().isValid() ? depths.value(row.parent()) + 1 : 0;
        depths.insert(row, depth);
        QStringList cells;
        for (int column = 0; column < 9; ++column) {
            if (column == 5 && depth % pathStep != 0)
                cells << QStringLiteral("not read");
            else
                cells << shortened(cellText(row.siblingAtColumn(column)));
        }
        lines << QStringLiteral("row ") + cells.join(QLatin1Char('|'))
                + QStringLiteral(" children=%1").arg(rowsBelow(row));
    }
    const auto problems = [&lines](const char *kind, const QList<TFolderProblem> &list) {
        for (const TFolderProblem &problem : list) {
            lines << QStringLiteral("%1 %2 state=%3 error=%4 %5")
                         .arg(QLatin1String(kind), problem.path())
                         .arg(int(problem.result.state))
                         .arg(problem.result.error)
                         .arg(problem.reason());
        }
    };
    // The result tree itself: what a stopped scan leaves, and what every tab is made from.
    if (const ResultTree *tree = scan.worker.resultTree.get()) {
        for (ResultTree::Index i = 0; i < tree->size(); ++i) {
            const ResultTree::Entry &entry = tree->entry(i);
            lines << QStringLiteral("record %1 %2 size=%3 kind=%4 state=%5 error=%6 children=%7+%8 excluded=%9")
                         .arg(i)
                         .arg(QString::fromLatin1(QByteArray(tree->name(i).data(), qsizetype(tree->name(i).size())).toHex()))
                         .arg(entry.size())
                         .arg(int(entry.kind()))
                         .arg(int(entry.state()))
                         .arg(tree->error(i))
                         .arg(entry.firstChild())
                         .arg(entry.childCount())
                         .arg(entry.excluded());
        }
    }
    if (!scan.summary)
        return lines;
    problems("unreadable", scan.summary->unreadableFolders);
    problems("not-entered", scan.summary->notEnteredFolders);
    for (const TFileInfo &file : scan.biggestFiles)
        lines << QStringLiteral("biggest %1 %2 %3").arg(shortened(file.filePath)).arg(file.size).arg(file.lastAccessTime);
    for (qsizetype i = 0; i < scan.dataFileLists.size(); ++i) {
        for (const TDataFileInfo &file : scan.dataFileLists.at(i).files) {
            lines << QStringLiteral("category %1: %2 %3 %4 %5 %6 %7")
                         .arg(i)
                         .arg(file.fileName, file.sizeText, file.lastAccessText, shortened(file.folderPath))
                         .arg(file.size)
                         .arg(file.index);
        }
    }
    const QStandardItem *root = scan.dataFilesModel.invisibleRootItem();
    for (int row = 0; row < root->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 6; ++column)
            cells << cellText(root->child(row, column) ? root->child(row, column)->index() : QModelIndex());
        lines << QStringLiteral("data files ") + cells.join(QLatin1Char('|'));
    }
    for (const TFileTypeCategory &category : std::as_const(fileTypeCatalogue))
        lines << QStringLiteral("total %1 %2").arg(category.name).arg(category.totalSize);
    return lines;
}

// The first line where two results part, for the failure message.
QString firstDifference(const QStringList &expected, const QStringList &actual)
{
    for (qsizetype i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const QString a = i < expected.size() ? expected.at(i) : QStringLiteral("<end>");
        const QString b = i < actual.size() ? actual.at(i) : QStringLiteral("<end>");
        if (a != b)
            return QStringLiteral("line %1:\n  single-threaded: %2\n  prefetching:     %3").arg(i).arg(a, b);
    }
    return QString();
}

// What happens to a tree while it is scanned.
enum class Disturbance {
    None,
    Vanish,    // "gone" is removed just before anyone opens it
    Replace,   // "swap" is replaced by another folder just before anyone opens it
    Stop,      // the walk is stopped as it enters "stop-here"
    Stall,     // the thread that opens "slow" stalls until the walk has gone on without it
};

// A thread that fetches "slow" stops there, and the walk enters "slow" only
// then; the thread goes on once the walk has entered the next folder after it
// (or ends the walk). The walk must not wait for the thread all that time.
struct Stall
{
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id walkThread;
    bool threadStalled = false;
    bool walkWentOn = false;
    bool slowEntered = false;
    bool releasedByWalk = false;

    void beforeOpen(std::string_view name)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (name != "slow" || threadStalled || std::this_thread::get_id() == walkThread)
            return;
        threadStalled = true;
        changed.notify_all();
        // Bounded, so that a walk that waits for this thread fails the test instead of hanging.
        releasedByWalk = changed.wait_for(lock, std::chrono::seconds(60), [this] { return walkWentOn; });
    }
    void onEnter(const QByteArray &name)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (name == "slow") {
            changed.wait_for(lock, std::chrono::seconds(60), [this] { return threadStalled; });
            slowEntered = true;
        } else if (slowEntered && !walkWentOn) {
            walkWentOn = true;
            changed.notify_all();
        }
    }
    void onEndWalk()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        walkWentOn = true;
        changed.notify_all();
    }
};

struct Scenario
{
    QString tree;
    Disturbance disturbance = Disturbance::None;
};

bool buildTree(FixtureTree &tree, const QString &kind)
{
    bool ok = true;
    if (kind == QLatin1String("wide")) {
        // Many folders with ties in size, category files and names sharing keys.
        const char *extensions[] = {".jpg", ".MP3", ".txt", ".doc", "", ".tar.gz", ".Jpg"};
        for (int folder = 0; folder < 120; ++folder) {
            for (int file = 0; file < 9; ++file) {
                ok = ok && tree.addFile(QStringLiteral("w%1/sub%2/f%3%4").arg(folder).arg(folder % 3).arg(file)
                                            .arg(QLatin1String(extensions[(folder + file) % 7])),
                                        (folder * 7 + file) % 5 * 1000 + 1);
            }
            ok = ok && tree.addFile(QStringLiteral("w%1/top%1.png").arg(folder), 4096);
        }
        ok = ok && tree.addFolder(QStringLiteral("empty"));
    } else if (kind == QLatin1String("flat")) {
        // A folder too big for a prefetching thread's share of a small cap.
        for (int file = 0; file < 4000; ++file)
            ok = ok && tree.addFile(QStringLiteral("flat/a-rather-long-file-name-%1.jpg").arg(file), file % 97);
        for (int folder = 0; folder < 40; ++folder)
            ok = ok && tree.addFile(QStringLiteral("flat/sub%1/x.txt").arg(folder), folder);
    } else if (kind == QLatin1String("deep")) {
        // Beyond PATH_MAX from the scanned folder, with a sibling at every level.
        ok = tree.addDeepChain(QStringLiteral("deep"), 2300, 7, true) && tree.addFile(QStringLiteral("after/z"), 3);
    } else if (kind == QLatin1String("chain")) {
        // 20,000 levels, each with a file: nothing per level may cost the depth.
        ok = tree.addDeepChain(QStringLiteral("chain"), 20000, 5, false) && tree.addFile(QStringLiteral("after.txt"), 3);
    } else if (kind == QLatin1String("huge-folder")) {
        // One folder of 200,000 files, far beyond any thread's share of the cap.
        const char *extensions[] = {".jpg", ".txt", "", ".mp3"};
        for (int file = 0; ok && file < 200000; ++file)
            ok = tree.addFile(QStringLiteral("huge/f%1%2").arg(file).arg(QLatin1String(extensions[file % 4])),
                              (file * 7919) % 100003);
        ok = ok && tree.addFile(QStringLiteral("huge/sub/x.txt"), 1) && tree.addFile(QStringLiteral("next/y"), 2);
    } else if (kind == QLatin1String("links")) {
        ok = tree.addFile(QStringLiteral("real/file.mp3"), 500) && tree.addFolder(QStringLiteral("real/inner"))
            && tree.addSymlink(QStringLiteral("to-real"), "real") && tree.addSymlink(QStringLiteral("real/up"), "..")
            && tree.addSymlink(QStringLiteral("dangling"), "nowhere")
            && tree.addSymlink(QStringLiteral("abs"), "/")
            && ::link(QFile::encodeName(tree.pathOf("real/file.mp3")).constData(),
                      QFile::encodeName(tree.pathOf("hard.mp3")).constData()) == 0
            && ::mkfifo(QFile::encodeName(tree.pathOf("real/fifo")).constData(), 0644) == 0
            && tree.addFileRaw(QByteArray("bad-\xff\xfe.txt"), 77) && tree.addFolderRaw(QByteArray("dir-\xc3(x"));
    } else if (kind == QLatin1String("disturbed")) {
        ok = tree.addFile(QStringLiteral("a/x"), 1) && tree.addFile(QStringLiteral("gone/deep/y"), 100)
            && tree.addFile(QStringLiteral("gone/z"), 10) && tree.addFile(QStringLiteral("swap/old.txt"), 1000)
            && tree.addFile(QStringLiteral("m/b"), 4) && tree.addFile(QStringLiteral("m/stop-here/c"), 8)
            && tree.addFile(QStringLiteral("m/z/w"), 16) && tree.addFile(QStringLiteral("later/w.jpg"), 5);
        for (int i = 0; i < 30; ++i)
            ok = ok && tree.addFile(QStringLiteral("later/n%1/f.doc").arg(i), i);
    } else if (kind == QLatin1String("stalled")) {
        // Below "slow", folders for the threads to fetch once the walk lists it itself.
        for (int i = 0; i < 12; ++i) {
            ok = ok && tree.addFile(QStringLiteral("slow/s%1/inner/f%1.mp3").arg(i), 100 + i)
                && tree.addFile(QStringLiteral("other%1/g.txt").arg(i), i);
        }
        ok = ok && tree.addFile(QStringLiteral("slow/top.jpg"), 7);
    }
    return ok;
}

// One scan of tree with the given enumeration and disturbance.
QStringList scanWith(FixtureTree &tree, const TDirEnumeratorOptions &baseOptions, Disturbance disturbance,
                     int pathStep)
{
    TDirEnumeratorOptions options = baseOptions;
    std::mutex mutex;
    bool disturbed = false;
    const QString path = tree.path();
    Stall stall;
    if (disturbance == Disturbance::Stall && baseOptions.threads != 0)
        options.beforeOpen = [&stall](std::string_view name) { stall.beforeOpen(name); };
    if (disturbance == Disturbance::Vanish || disturbance == Disturbance::Replace) {
        // Whichever thread opens the folder first sees it gone or replaced.
        options.beforeOpen = [&](std::string_view name) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (disturbed)
                return;
            if (disturbance == Disturbance::Vanish && name == "gone") {
                disturbed = removeTree(QFile::encodeName(path + QLatin1String("/gone")));
            } else if (disturbance == Disturbance::Replace && name == "swap") {
                disturbed = QDir(path).rename(QStringLiteral("swap"), QStringLiteral("swap-moved"))
                    && QDir(path).mkpath(QStringLiteral("swap/new-folder"));
            }
        };
    }
    ScanRun scan(path, false);
    scan.worker.coalesceProgress = false;
    auto hook = std::make_unique<HookEnumerator>(createDirEnumerator(options));
    if (disturbance == Disturbance::Stop) {
        hook->onEnter = [&scan](const QByteArray &name) {
            if (name == "stop-here")
                scan.worker.setStopFlag(true);
        };
    }
    const bool threaded = baseOptions.threads != 0;
    if (disturbance == Disturbance::Stall && threaded) {
        hook->onOpenTop = [&stall] {
            const std::lock_guard<std::mutex> lock(stall.mutex);
            stall.walkThread = std::this_thread::get_id();
        };
        hook->onEnter = [&stall](const QByteArray &name) { stall.onEnter(name); };
        hook->onEndWalk = [&stall] { stall.onEndWalk(); };
    }
    scan.worker.setDirEnumerator(std::move(hook));
    if (!scan.run())
        return {QStringLiteral("time-out")};
    QStringList lines = everything(scan, pathStep);
    if (disturbance == Disturbance::Vanish || disturbance == Disturbance::Replace)
        lines << QStringLiteral("disturbed %1").arg(disturbed);
    if (disturbance == Disturbance::Stall && threaded) {
        const std::lock_guard<std::mutex> lock(stall.mutex);
        if (!stall.threadStalled || !stall.releasedByWalk)
            lines << QStringLiteral("the walk waited for the stalled thread (stalled %1)").arg(stall.threadStalled);
    }
    return lines;
}

// The tree as it was before a disturbance, for the next scan.
void restore(FixtureTree &tree, Disturbance disturbance)
{
    if (disturbance == Disturbance::Vanish) {
        QVERIFY(tree.addFile(QStringLiteral("gone/deep/y"), 100));
        QVERIFY(tree.addFile(QStringLiteral("gone/z"), 10));
    } else if (disturbance == Disturbance::Replace) {
        QVERIFY(removeTree(QFile::encodeName(tree.pathOf("swap"))));
        QVERIFY(QDir(tree.path()).rename(QStringLiteral("swap-moved"), QStringLiteral("swap")));
    }
}

} // namespace

class TestPrefetchEnum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameResult_data();
    void sameResult();
    void sameResultAsNobody();
    void destroyedMidWalk();
};

void TestPrefetchEnum::initTestCase()
{
    buildDefaultCatalogue();
    excludeFolderList.clear();
    excludeOneDrive = 0;
}

void TestPrefetchEnum::sameResult_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("disturbance");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("capBytes");
    QTest::addColumn<int>("pathStep");   // see everything()

    QTest::newRow("wide-8-threads") << "wide" << int(Disturbance::None) << 8 << 0 << 1;
    QTest::newRow("wide-2-threads-small-cap") << "wide" << int(Disturbance::None) << 2 << 64 * 1024 << 1;
    QTest::newRow("flat-too-big-for-share") << "flat" << int(Disturbance::None) << 4 << 256 * 1024 << 1;
    QTest::newRow("deep-beyond-path-max") << "deep" << int(Disturbance::None) << 4 << 0 << 1;
    QTest::newRow("links-and-odd-names") << "links" << int(Disturbance::None) << 3 << 0 << 1;
    QTest::newRow("vanishing-folder") << "disturbed" << int(Disturbance::Vanish) << 4 << 0 << 1;
    QTest::newRow("replaced-folder") << "disturbed" << int(Disturbance::Replace) << 4 << 0 << 1;
    QTest::newRow("stop-mid-walk") << "disturbed" << int(Disturbance::Stop) << 4 << 0 << 1;
    QTest::newRow("stalled-thread") << "stalled" << int(Disturbance::Stall) << 4 << 0 << 1;
    QTest::newRow("chain-20000") << "chain" << int(Disturbance::None) << 8 << 0 << 1000;
    QTest::newRow("folder-of-200000-files") << "huge-folder" << int(Disturbance::None) << 8 << 0 << 1;
}

void TestPrefetchEnum::sameResult()
{
    QFETCH(QString, kind);
    QFETCH(int, disturbance);
    QFETCH(int, threads);
    QFETCH(int, capBytes);
    QFETCH(int, pathStep);
    const auto what = Disturbance(disturbance);
    FixtureTree tree;
    QVERIFY(buildTree(tree, kind));

    TDirEnumeratorOptions single;
    single.threads = 0;
    const QStringList expected = scanWith(tree, single, what, pathStep);
    restore(tree, what);
    QVERIFY2(expected.size() > 10, qPrintable(expected.join(QLatin1Char('\n'))));
    if (what == Disturbance::Vanish || what == Disturbance::Replace)
        QCOMPARE(expected.constLast(), QStringLiteral("disturbed 1"));

    TDirEnumeratorOptions prefetching;
    prefetching.threads = threads;
    prefetching.prefetchBytes = std::size_t(capBytes);
    // Twice: which thread gets where first differs from run to run.
    for (int run = 0; run < 2; ++run) {
        const QStringList actual = scanWith(tree, prefetching, what, pathStep);
        restore(tree, what);
        QVERIFY2(actual == expected, qPrintable(firstDifference(expected, actual)));
    }
}

// Folders the scan may not open or list: run by the report tool as nobody.
void TestPrefetchEnum::sameResultAsNobody()
{
    FixtureTree tree;
    QVERIFY(buildTree(tree, QStringLiteral("wide")));
    QVERIFY(tree.addFile("locked/secret.jpg", 9));
    QVERIFY(tree.addFile("listonly/g", 11));
    QVERIFY(tree.addFile("listonly/h/i", 1));
    QVERIFY(tree.addFile("passonly/j/k.mp3", 12));
    QVERIFY(tree.addFile("w3/locked-inside/l", 12));
    QVERIFY(::chmod(QFile::encodeName(tree.pathOf("locked")).constData(), 0000) == 0);
    QVERIFY(::chmod(QFile::encodeName(tree.pathOf("listonly")).constData(), 0444) == 0);
    QVERIFY(::chmod(QFile::encodeName(tree.pathOf("passonly")).constData(), 0111) == 0);
    QVERIFY(::chmod(QFile::encodeName(tree.pathOf("w3/locked-inside")).constData(), 0000) == 0);

    const auto report = [&tree](int threads, QByteArray &output) {
        const QStringList command = asNobody({QStringLiteral(KESTRUNE_SCAN_REPORT),
                                              QStringLiteral("--per-entry-progress"), QStringLiteral("--threads"),
                                              QString::number(threads), tree.path()});
        QProcess process;
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return QString::fromLocal8Bit(process.readAllStandardError());
        output = process.readAllStandardOutput();
        return QString();
    };
    QByteArray expected;
    QByteArray actual;
    QString error = report(0, expected);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The locked folder is there, empty.
    QVERIFY(expected.contains(QFile::encodeName(tree.pathOf("locked"))));
    QVERIFY(!expected.contains("secret.jpg"));
    error = report(6, actual);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (actual != expected) {
        const QStringList a = QString::fromUtf8(expected).split(QLatin1Char('\n'));
        const QStringList b = QString::fromUtf8(actual).split(QLatin1Char('\n'));
        QFAIL(qPrintable(firstDifference(a, b)));
    }
    // Put the modes back so the tree can be removed.
    for (const char *folder : {"locked", "listonly", "passonly", "w3/locked-inside"})
        ::chmod(QFile::encodeName(tree.pathOf(QLatin1String(folder))).constData(), 0755);
}

// A worker destroyed while its prefetching threads run stops and joins them.
void TestPrefetchEnum::destroyedMidWalk()
{
    FixtureTree tree;
    QVERIFY(buildTree(tree, QStringLiteral("wide")));
    int destroyedRunning = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto scan = std::make_unique<ScanRun>(tree.path(), false);
        std::atomic_bool finished{false};
        connect(&scan->worker, &QThread::finished, &scan->worker, [&finished] { finished = true; },
                Qt::DirectConnection);
        TDirEnumeratorOptions options;
        options.threads = 8;
        std::atomic_int entered{0};
        auto hook = std::make_unique<HookEnumerator>(createDirEnumerator(options));
        hook->onEnter = [&entered](const QByteArray &) { ++entered; };
        scan->worker.setDirEnumerator(std::move(hook));
        scan->worker.start();
        while (entered.load() < 5 * attempt && !scan->worker.isFinished())
            QThread::yieldCurrentThread();
        destroyedRunning += scan->worker.isFinished() ? 0 : 1;
        scan.reset();   // stops the walk and waits for it
        QVERIFY(finished);
    }
    // At least the first attempt, destroyed right after start(), met a running worker.
    QVERIFY(destroyedRunning > 0);
}

QTEST_GUILESS_MAIN(TestPrefetchEnum)
#include "tst_prefetchenum.moc"
