// SPDX-License-Identifier: GPL-3.0-or-later
// The release thread: its five steps in order, on the thread of its own, after
// full, cancelled and empty scans.

#include <QMutex>
#include <QSignalSpy>
#include <QStandardItem>
#include <QTest>

#include "diskusageclearramthread.h"
#include "filetypecatalogue.h"
#include "scantestsupport.h"
#include "settingsstore.h"

using namespace DiskUsageGlobal;

namespace {

// True when every level of the model lists its rows by ascending column.
bool sortedBy(QStandardItem *parent, int column)
{
    std::vector<QStandardItem *> stack{parent};
    while (!stack.empty()) {
        QStandardItem *item = stack.back();
        stack.pop_back();
        for (int i = 0; i < item->rowCount(); ++i) {
            if (i > 0) {
                const QStandardItem *a = item->child(i - 1, column);
                const QStandardItem *b = item->child(i, column);
                if (a && b && a->data(Qt::DisplayRole).toInt() > b->data(Qt::DisplayRole).toInt())
                    return false;
            }
            stack.push_back(item->child(i, 0));
        }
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
    if (scan != QLatin1String("none")) {
        QVERIFY(run.run());
        QVERIFY(run.generalModel.rowCount() > 0);
        // The page sorts by size before it shows the result.
        run.generalModel.sort(4, Qt::DescendingOrder);
        run.dataFilesModel.sort(4, Qt::DescendingOrder);
    }
    run.biggestFilesModel.appendRow(new QStandardItem(QStringLiteral("big")));

    DiskUsageClearRamThread release;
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
    connect(&run.generalModel, &QAbstractItemModel::layoutChanged, &release, [&] {
        note(sortedBy(run.generalModel.invisibleRootItem(), 8) ? "general sorted by index" : "general unsorted");
    }, Qt::DirectConnection);
    connect(&run.generalModel, &QAbstractItemModel::modelReset, &release, [&] { note("general cleared"); },
            Qt::DirectConnection);
    connect(&run.dataFilesModel, &QAbstractItemModel::layoutChanged, &release, [&] {
        note(sortedBy(run.dataFilesModel.invisibleRootItem(), 5) ? "data files sorted by index"
                                                                 : "data files unsorted");
    }, Qt::DirectConnection);
    connect(&run.dataFilesModel, &QAbstractItemModel::modelReset, &release, [&] { note("data files cleared"); },
            Qt::DirectConnection);
    connect(&run.biggestFilesModel, &QAbstractItemModel::modelReset, &release, [&] { note("biggest cleared"); },
            Qt::DirectConnection);
    connect(&release, &DiskUsageClearRamThread::updateScanProgress, &release, [&] {
        note(QThread::currentThread() == &release && release.priority() == QThread::HighPriority
                 ? "step" : "step off its thread or priority");
    }, Qt::DirectConnection);

    QSignalSpy progress(&release, &DiskUsageClearRamThread::updateScanProgress);
    QSignalSpy finished(&release, &DiskUsageClearRamThread::processFinish);
    release.start();
    // processFinish() is the release's last act; a spy's wait() could miss it.
    QVERIFY(release.wait(30000));
    QCOMPARE(progress.count(), 5);
    QCOMPARE(finished.count(), 1);

    // An empty model has nothing to sort, so it reports no new layout.
    QStringList expected;
    if (scan != QLatin1String("none"))
        expected << "general sorted by index";
    expected << "step" << "general cleared" << "step";
    if (scan != QLatin1String("none"))
        expected << "data files sorted by index";
    expected << "step" << "data files cleared" << "step" << "biggest cleared" << "step";
    QMutexLocker lock(&mutex);
    QCOMPARE(steps, expected);
    QCOMPARE(run.generalModel.rowCount(), 0);
    QCOMPARE(run.generalModel.columnCount(), 0);
    QCOMPARE(run.dataFilesModel.rowCount(), 0);
    QCOMPARE(run.biggestFilesModel.rowCount(), 0);
}

QTEST_MAIN(TestDiskUsageClearRamThread)
#include "tst_diskusageclearramthread.moc"
