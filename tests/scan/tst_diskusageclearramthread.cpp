// SPDX-License-Identifier: GPL-3.0-or-later
// The release thread: its five steps in order, on the thread of its own, after
// full and empty scans.

#include <QMutex>
#include <QSignalSpy>
#include <QStandardItem>
#include <QTest>

#include <memory>
#include <utility>

#include "diskusageclearramthread.h"
#include "filetypecatalogue.h"
#include "scantestsupport.h"
#include "settingsstore.h"

using namespace DiskUsageGlobal;

namespace {

// True when the model lists its rows by ascending column.
bool sortedBy(const QAbstractItemModel &model, int column)
{
    for (int i = 1; i < model.rowCount(); ++i) {
        if (model.index(i - 1, column).data().toInt() > model.index(i, column).data().toInt())
            return false;
    }
    return true;
}

} // namespace

class TestDiskUsageClearRamThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void releases_data();
    void releases();
};

void TestDiskUsageClearRamThread::initTestCase()
{
    buildDefaultCatalogue();
    excludeFolderList.clear();
    excludeOneDrive = 0;
}

void TestDiskUsageClearRamThread::releases_data()
{
    QTest::addColumn<QString>("scan");
    QTest::newRow("full-scan") << "full";
    QTest::newRow("empty-models") << "none";
}

void TestDiskUsageClearRamThread::releases()
{
    QFETCH(QString, scan);
    FixtureTree tree;
    for (int i = 0; i < 30; ++i)
        QVERIFY(tree.addFile(QStringLiteral("d%1/e%2/f.txt").arg(i % 7).arg(i), 100 + 37 * i));
    ScanRun run(tree.path());
    DiskUsageClearRamThread release;
    if (scan != QLatin1String("none")) {
        QVERIFY(run.run());
        // The page sorts by size before it shows the result; every row looked at.
        run.generalModel.sort(4, Qt::DescendingOrder);
        run.dataFilesModel.sort(4, Qt::DescendingOrder);
        QCOMPARE(run.allRows().size(), 1 + 7 + 30);
        QCOMPARE(run.generalModel.nodeCount(), std::size_t(1 + 7 + 30));
        // The release thread holds the result last, as the page leaves it.
        release.resultTree = std::exchange(run.worker.resultTree, {});
        release.resultSummary = std::exchange(run.summary, {});
        run.worker.resultSummary.reset();
    }
    const std::weak_ptr<const ResultTree> heldTree = release.resultTree;
    const std::weak_ptr<const ResultSummary> heldSummary = release.resultSummary;
    run.biggestFilesModel.appendRow(new QStandardItem(QStringLiteral("big")));
    release.generalModel = &run.generalModel;
    release.dataFilesModel = &run.dataFilesModel;
    release.biggestFilesModel = &run.biggestFilesModel;

    // What happens on the release thread, in order.
    QMutex mutex;
    QStringList steps;
    const auto note = [&](const QString &step) {
        QMutexLocker lock(&mutex);
        steps << step;
    };
    connect(&run.generalModel, &QAbstractItemModel::modelReset, &release, [&] {
        note(run.generalModel.tree() || run.generalModel.summary() ? "general cleared, result held"
                                                                   : "general cleared");
    }, Qt::DirectConnection);
    connect(&run.dataFilesModel, &QAbstractItemModel::layoutChanged, &release, [&] {
        note(sortedBy(run.dataFilesModel, 5) ? "data files sorted by index" : "data files unsorted");
    }, Qt::DirectConnection);
    connect(&run.dataFilesModel, &QAbstractItemModel::modelReset, &release, [&] { note("data files cleared"); },
            Qt::DirectConnection);
    connect(&run.biggestFilesModel, &QAbstractItemModel::modelReset, &release, [&] { note("biggest cleared"); },
            Qt::DirectConnection);
    connect(&release, &DiskUsageClearRamThread::updateScanProgress, &release, [&] {
        QString step = QThread::currentThread() == &release && release.priority() == QThread::HighPriority
            ? QStringLiteral("step") : QStringLiteral("step off its thread or priority");
        if (!heldSummary.expired())
            step += QLatin1String(", summary held");
        if (!heldTree.expired())
            step += QLatin1String(", tree held");
        note(step);
    }, Qt::DirectConnection);

    QSignalSpy progress(&release, &DiskUsageClearRamThread::updateScanProgress);
    QSignalSpy finished(&release, &DiskUsageClearRamThread::processFinish);
    release.start();
    // processFinish() is the release's last act; a spy's wait() could miss it.
    QVERIFY(release.wait(30000));
    QCOMPARE(progress.count(), 5);
    QCOMPARE(finished.count(), 1);

    // The General model lets go of its nodes and its hold on the result, the
    // summary goes next, the tree last. An empty model has nothing to sort, so
    // it reports no new layout.
    QStringList expected;
    if (scan != QLatin1String("none")) {
        expected << "general cleared" << "step, summary held, tree held" << "step, tree held"
                 << "data files sorted by index" << "step, tree held" << "data files cleared" << "step, tree held";
    } else {
        expected << "general cleared" << "step" << "step" << "step" << "data files cleared" << "step";
    }
    expected << "biggest cleared" << "step";
    QMutexLocker lock(&mutex);
    QCOMPARE(steps, expected);
    QCOMPARE(run.generalModel.rowCount(), 0);
    QCOMPARE(run.generalModel.nodeCount(), std::size_t(0));
    QCOMPARE(run.dataFilesModel.rowCount(), 0);
    QCOMPARE(run.biggestFilesModel.rowCount(), 0);
}

QTEST_MAIN(TestDiskUsageClearRamThread)
#include "tst_diskusageclearramthread.moc"
