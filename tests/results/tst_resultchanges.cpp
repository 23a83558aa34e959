// SPDX-License-Identifier: GPL-3.0-or-later
// Acting on a result: after a delete, a move to the Trash or a rescan, every
// tab shows what a fresh scan of the tree on disk shows, and nothing but the
// chosen item was touched.

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include <sys/stat.h>

#include "diskusagescanprogressform.h"
#include "pagetestsupport.h"
#include "filetypecatalogue.h"
#include "recordingshellbackend.h"
#include "resultcolumns.h"
#include "savedscan.h"
#include "scantestsupport.h"
#include "settingsstore.h"
#include "treemapview.h"
#include "ui_diskusagescanprogressform.h"

using namespace DiskUsageGlobal;

namespace {

bool writeFile(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'r')) == bytes;
}

// Every row, the biggest files, each category's files and the unreadable
// folders, as lines: what the tabs show.
QStringList shown(DiskUsageScanProgressForm &page)
{
    QStringList lines;
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        QStringList children;
        for (int row = 0; row < page.generalModel.rowCount(parent); ++row) {
            const QModelIndex child = page.generalModel.index(row, 0, parent);
            QStringList cells;
            for (int c = 0; c < column(GeneralColumn::Count); ++c) {
                const QModelIndex cell = child.siblingAtColumn(c);
                cells << cell.data().toString() + QLatin1Char('|') + cell.data(Qt::ToolTipRole).toString();
            }
            lines << cells.join(QLatin1Char(' '));
            pending.push_back(child);
        }
    }
    for (const TFileInfo &file : std::as_const(page.biggestFiles))
        lines << QStringLiteral("biggest %1 %2").arg(file.filePath).arg(file.size);
    for (qsizetype i = 0; i < page.dataFileLists.size(); ++i) {
        for (const TDataFileInfo &file : std::as_const(page.dataFileLists.at(i).files))
            lines << QStringLiteral("data %1 %2 %3 %4 %5").arg(i).arg(file.fileName, file.folderPath).arg(file.size).arg(file.index);
    }
    for (int row = 0; row < page.dataFilesModel.rowCount(); ++row)
        lines << QStringLiteral("category ") + page.dataFilesModel.index(row, 1).data().toString();
    for (const TFolderProblem &problem : std::as_const(page.unreadableFolders))
        lines << QStringLiteral("unreadable ") + problem.path();
    return lines;
}

// The bytes of every file below path, by path: what must stay as it was.
QMap<QString, QByteArray> contents(const QString &path)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(file.fileName(), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5));
    }
    return files;
}

bool scanAndWait(DiskUsageScanProgressForm &page, const QString &path)
{
    return scanPageAndWait(page, path, 30000) && page.resultSummary;
}

// The General row of the folder at path.
QModelIndex rowOf(DiskUsageScanProgressForm &page, const QString &path)
{
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int row = 0; row < page.generalModel.rowCount(parent); ++row) {
            const QModelIndex child = page.generalModel.index(row, 0, parent);
            if (child.siblingAtColumn(column(GeneralColumn::Path)).data().toString() == path)
                return child;
            pending.push_back(child);
        }
    }
    return {};
}

} // namespace

class TestResultChanges final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void followsTheDisk_data();
    void followsTheDisk();
    void deleteFromTheTreemap();
    void replacedFolderIsNotTouched();
    void nothingOnASavedScan();
};

void TestResultChanges::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    buildDefaultCatalogue();
    excludeFolderList.clear();
    excludeOneDrive = 0;
}

void TestResultChanges::followsTheDisk_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("target");   // below the tree; "" for none
    QTest::newRow("delete-file") << "delete" << "docs/b.jpg";
    QTest::newRow("delete-folder") << "delete" << "media";
    QTest::newRow("delete-folder-with-links") << "delete" << "links";
    QTest::newRow("trash-file") << "trash" << "docs/a.txt";
    QTest::newRow("trash-folder") << "trash" << "docs/2024";
    QTest::newRow("rescan-after-changes") << "rescan" << "docs";
    QTest::newRow("rescan-the-top") << "rescan" << "";
}

void TestResultChanges::followsTheDisk()
{
    QFETCH(QString, change);
    QFETCH(QString, target);
    QTemporaryDir outside;
    FixtureTree tree;
    QVERIFY(writeFile(tree.pathOf("top.bin"), 50) && writeFile(tree.pathOf("docs/a.txt"), 400)
            && writeFile(tree.pathOf("docs/b.jpg"), 3000) && writeFile(tree.pathOf("docs/2024/q1/c.mp3"), 700)
            && writeFile(tree.pathOf("media/d.iso"), 9000) && writeFile(tree.pathOf("media/e.jpg"), 3000)
            && writeFile(outside.filePath("kept/target.txt"), 1234) && writeFile(outside.filePath("file.txt"), 77));
    QVERIFY(tree.addSymlink("links/to-folder", QFile::encodeName(outside.filePath("kept"))));
    QVERIFY(tree.addSymlink("links/to-file", QFile::encodeName(outside.filePath("file.txt"))));
    QVERIFY(writeFile(tree.pathOf("links/own.dat"), 10));
    const QMap<QString, QByteArray> outsideBefore = contents(outside.path());
    // The user's Trash, in the test's own data folder, emptied first.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    QDir(trash).removeRecursively();

    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    page.show();
    QVERIFY(scanAndWait(page, tree.path()));
    QSignalSpy changed(&page, &DiskUsageScanProgressForm::resultChanged);

    const QString targetPath = target.isEmpty() ? tree.path() : tree.pathOf(target);
    if (change == QLatin1String("rescan")) {
        // The disk changes under the result: files added, grown and removed.
        QVERIFY(writeFile(tree.pathOf("docs/new.txt"), 4321));
        QVERIFY(writeFile(tree.pathOf("docs/a.txt"), 40000));
        QVERIFY(QFile::remove(tree.pathOf("docs/b.jpg")));
        QVERIFY(writeFile(tree.pathOf("docs/2024/q2/f.mp3"), 999));
    }
    const bool isFolder = QFileInfo(targetPath).isDir();
    if (isFolder) {
        const QModelIndex row = rowOf(page, targetPath);
        QVERIFY2(row.isValid(), qPrintable(targetPath));
        page.form()->treeView->setCurrentIndex(row);
        page.form()->tabWidget->setCurrentWidget(page.form()->generalTab);
        page.form()->treeView->setFocus();
    } else {
        page.form()->tabWidget->setCurrentWidget(page.form()->biggestFilesTab);
        QTreeView *view = page.form()->biggestFileTreeView;
        bool found = false;
        for (int row = 0; row < page.biggestFilesModel.rowCount() && !found; ++row) {
            const QModelIndex name = page.biggestFilesModel.index(row, 0);
            if (QDir(name.siblingAtColumn(3).data().toString()).filePath(name.data().toString())
                == QDir::toNativeSeparators(targetPath)) {
                view->setCurrentIndex(name);
                found = true;
            }
        }
        QVERIFY2(found, qPrintable(targetPath));
        view->setFocus();
    }
    QCOMPARE(page.chosenItem().path, QFile::encodeName(targetPath));

    shell.answers = {true};
    if (change == QLatin1String("delete"))
        page.deleteAction->trigger();
    else if (change == QLatin1String("trash"))
        page.trashAction->trigger();
    else
        page.rescanAction->trigger();
    QVERIFY(changed.wait(30000));
    QCOMPARE(shell.warnings.size(), 0);
    if (change != QLatin1String("rescan")) {
        QCOMPARE(shell.questions.size(), 1);
        QVERIFY(!QFileInfo::exists(targetPath) && !QFileInfo(targetPath).isSymLink());
    }
    if (change == QLatin1String("trash"))
        QVERIFY(QFileInfo::exists(trash + "/files/" + QFileInfo(targetPath).fileName()));
    // Links inside are removed as links: what they point to is as it was.
    QCOMPARE(contents(outside.path()), outsideBefore);

    DiskUsageScanProgressForm fresh;
    fresh.show();
    QVERIFY(scanAndWait(fresh, tree.path()));
    QCOMPARE(shown(page), shown(fresh));
}

// A tile of the treemap is acted on as its row is.
void TestResultChanges::deleteFromTheTreemap()
{
    FixtureTree tree;
    QVERIFY(writeFile(tree.pathOf("keep/a.txt"), 3000) && writeFile(tree.pathOf("drop/b.bin"), 9000)
            && writeFile(tree.pathOf("drop/c/d.bin"), 100));
    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    page.resize(1100, 900);
    page.show();
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    QVERIFY(scanAndWait(page, tree.path()));
    QVERIFY(page.treemapView);
    const ResultTree::Index drop = page.generalModel.recordOf(rowOf(page, tree.pathOf("drop")));
    QVERIFY(drop != ResultTree::kNoRoom);
    page.treemapView->setSelectedEntry(drop);
    page.treemapView->setFocus();
    QCOMPARE(page.chosenItem().path, QFile::encodeName(tree.pathOf("drop")));
    QSignalSpy changed(&page, &DiskUsageScanProgressForm::resultChanged);
    shell.answers = {true};
    page.deleteAction->trigger();
    QVERIFY(changed.wait(30000));
    QVERIFY(!QFileInfo::exists(tree.pathOf("drop")));
    QVERIFY(QFileInfo::exists(tree.pathOf("keep/a.txt")));
    DiskUsageScanProgressForm fresh;
    fresh.show();
    QVERIFY(scanAndWait(fresh, tree.path()));
    QCOMPARE(shown(page), shown(fresh));
}

// A folder replaced by a link to another folder between the scan and the
// delete: nothing is removed, and the message says why.
void TestResultChanges::replacedFolderIsNotTouched()
{
    QTemporaryDir elsewhere;
    FixtureTree tree;
    QVERIFY(writeFile(tree.pathOf("victim/x.txt"), 100) && writeFile(elsewhere.filePath("precious.txt"), 5));
    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    page.show();
    QVERIFY(scanAndWait(page, tree.path()));
    const QModelIndex row = rowOf(page, tree.pathOf("victim"));
    QVERIFY(row.isValid());
    page.form()->treeView->setCurrentIndex(row);
    page.form()->treeView->setFocus();
    QVERIFY(QDir(tree.pathOf("victim")).removeRecursively());
    QVERIFY(QFile::link(elsewhere.path(), tree.pathOf("victim")));
    QSignalSpy changed(&page, &DiskUsageScanProgressForm::resultChanged);
    shell.answers = {true};
    page.deleteAction->trigger();
    QVERIFY(changed.wait(30000));
    QCOMPARE(shell.warnings.size(), 1);
    QVERIFY(QFileInfo(tree.pathOf("victim")).isSymLink());
    QVERIFY(QFileInfo::exists(elsewhere.filePath("precious.txt")));
}

// An opened saved scan offers no action that changes files.
void TestResultChanges::nothingOnASavedScan()
{
    FixtureTree tree;
    QVERIFY(writeFile(tree.pathOf("d/x.txt"), 100));
    ScanRun scan(tree.path());
    QVERIFY(scan.run());
    QTemporaryDir folder;
    const QString file = folder.filePath("scan.json");
    QString error;
    QVERIFY2(saveScanFile(*scan.worker.resultTree, file, {}, &error), qPrintable(error));
    DiskUsageScanProgressForm page;
    page.show();
    QSignalSpy finished(&page, &DiskUsageScanProgressForm::scanFinish);
    page.openSavedScan(file);
    QVERIFY(finished.wait(20000));
    const QModelIndex row = rowOf(page, tree.pathOf("d"));
    QVERIFY(row.isValid());
    page.form()->treeView->setCurrentIndex(row);
    page.form()->treeView->setFocus();
    RecordingShellBackend shell;
    shell.answers = {true, true};
    page.deleteAction->trigger();
    page.trashAction->trigger();
    QCOMPARE(shell.questions.size(), 0);
    QVERIFY(QFileInfo::exists(tree.pathOf("d/x.txt")));
}

QTEST_MAIN(TestResultChanges)
#include "tst_resultchanges.moc"
