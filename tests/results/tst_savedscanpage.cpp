// SPDX-License-Identifier: GPL-3.0-or-later
// "Save Scan" on the results page and a saved scan opened on one: the file
// the page writes opens to the same tabs, and a file that cannot be read or
// written is reported without changing anything.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "diskusagescanprogressform.h"
#include "pagetestsupport.h"
#include "filetypecatalogue.h"
#include "recordingshellbackend.h"
#include "resultcolumns.h"
#include "scantestsupport.h"
#include "ui_diskusagescanprogressform.h"

using namespace DiskUsageGlobal;

namespace {

// Every row of model, depth first, as the text of each cell and its tool tip.
QStringList modelLines(const QAbstractItemModel &model)
{
    QStringList lines;
    // An explicit stack replaces recursion; the invalid index stands for the root of the model.
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        // Rows are pushed last to first, so row 0 is popped first and the lines come out from top
        // to bottom.
        for (int row = model.rowCount(parent) - 1; row >= 0; --row)
            pending.push_back(model.index(row, 0, parent));
        // The root has children but no cells of its own, so it gives no line.
        if (!parent.isValid())
            continue;
        QString line;
        // The number of columns belongs to the parent of the row, hence parent.parent().
        for (int column = 0; column < model.columnCount(parent.parent()); ++column) {
            const QModelIndex cell = parent.siblingAtColumn(column);
            // A bar follows each text and each tool tip, even an empty one, so a text that moved
            // to another cell changes the line.
            line += cell.data().toString() + QLatin1Char('|') + cell.data(Qt::ToolTipRole).toString()
                + QLatin1Char('|');
        }
        lines << line;
    }
    return lines;
}

// Keeps the event loop running while it checks, so that the page can handle the end of its thread
// and clear the pointer. Returns false after 20 seconds.
bool waitForFileThread(const DiskUsageScanProgressForm &page)
{
    return QTest::qWaitFor([&page] { return page.fileThread == nullptr; }, 20000);
}

} // namespace

// The recording backend stands in for the dialogs: a path put in chosenFiles answers the next file
// request, and warnings are kept in a list instead of being shown. Saving and opening finish
// later, so each test waits for the thread pointer or a signal before it looks at the page.
class TestSavedScanPage : public QObject
{
    Q_OBJECT

private:

private Q_SLOTS:
    void initTestCase();
    void savedScanOpensToTheSameTabs();
    void unreadableFileChangesNothing_data();
    void unreadableFileChangesNothing();
    void failedSaveSaysWhyAndLeavesNoFile();
};

void TestSavedScanPage::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    buildDefaultCatalogue();
}

// The tabs are kept as plain strings, which outlive the first page and its tree, and are compared
// with those of a second page that has only the saved file to go by.
void TestSavedScanPage::savedScanOpensToTheSameTabs()
{
    RecordingShellBackend shell;
    QTemporaryDir files;
    const QString saved = files.filePath(QStringLiteral("scan.json"));
    QStringList scannedGeneral;
    QStringList scannedBiggest;
    QStringList scannedCategories;
    QString scannedPath;
    {
        // The inner block ends the life of both tree and page, so the folder is off the disk
        // before the file is opened.
        FixtureTree tree;
        QVERIFY(tree.addFile(QStringLiteral("big/b.bin"), 5000) && tree.addFile(QStringLiteral("big/sub/x.mp3"), 10)
                && tree.addFile(QStringLiteral("mid/c.jpg"), 1000) && tree.addFile(QStringLiteral("top.txt"), 50)
                && tree.addFolder(QStringLiteral("empty")));
        scannedPath = tree.path();
        DiskUsageScanProgressForm page;
        page.show();
        QVERIFY(scanPageAndWait(page, tree.path()));
        const auto *ui = page.form();
        QVERIFY(ui->saveScanButton->isVisible());
        QVERIFY(ui->saveScanButton->isEnabled());
        QVERIFY(page.savedScanLabel->isHidden());

        // The answer has to be in place before the click, which asks for the file at once.
        shell.chosenFiles << saved;
        ui->saveScanButton->click();
        // The click returns while the save is still under way, which is what makes the check of
        // the Back button possible.
        QVERIFY(page.fileThread);
        QVERIFY2(!ui->backButton->isEnabled(), "Back waits for the save");
        QVERIFY(waitForFileThread(page));
        QVERIFY(ui->backButton->isEnabled());
        QVERIFY(page.saveProgress->isHidden());
        QCOMPARE(shell.warnings.size(), 0);
        QCOMPARE(shell.fileRequests.size(), 1);
        // The name offered for the file is the scanned folder's own name with ".json" added.
        QCOMPARE(QFileInfo(shell.fileRequests.first().startPath).fileName(), QFileInfo(tree.path()).fileName() + ".json");
        QVERIFY(QFileInfo(saved).size() > 0);

        scannedGeneral = modelLines(page.generalModel);
        scannedBiggest = modelLines(page.biggestFilesModel);
        scannedCategories = modelLines(page.dataFilesModel);
        // The button works while the folder exists, so finding it disabled further down is due to
        // the missing folder.
        QVERIFY(ui->explorerGeneralButton->isEnabled());
    }
    // The tree is gone from the disk: the opened scan shows it all the same,
    // and offers to open nothing of it.
    QVERIFY(!QFileInfo::exists(scannedPath));
    DiskUsageScanProgressForm opened;
    opened.show();
    // The spy is set up before the file is opened, so the signal cannot be missed.
    QSignalSpy finished(&opened, &DiskUsageScanProgressForm::scanFinish);
    opened.sizeMode = SizeMode::FileSize;   // as the scan counted
    opened.openSavedScan(saved);
    QVERIFY(finished.wait(20000));
    const auto *ui = opened.form();
    QVERIFY(ui->tabWidget->isVisible());
    QCOMPARE(modelLines(opened.generalModel), scannedGeneral);
    QCOMPARE(modelLines(opened.biggestFilesModel), scannedBiggest);
    QCOMPARE(modelLines(opened.dataFilesModel), scannedCategories);
    QVERIFY(opened.savedScanLabel->isVisible());
    QVERIFY2(opened.savedScanLabel->text().startsWith(QStringLiteral("Saved scan of ") + scannedPath + QStringLiteral(", ")),
             qPrintable(opened.savedScanLabel->text()));
    QCOMPARE(ui->treeView->currentIndex(), opened.generalModel.index(0, 0));
    QVERIFY2(!ui->explorerGeneralButton->isEnabled(), "the folder is not on this machine");
    ui->tabWidget->setCurrentIndex(1);
    // A row is made current first, so the buttons are not disabled merely for want of a selection.
    ui->biggestFileTreeView->setCurrentIndex(opened.biggestFilesModel.index(0, 0));
    QVERIFY(!ui->openFileBiggestButton->isEnabled());
    QVERIFY(!ui->explorerBiggestButton->isEnabled());
    QCOMPARE(shell.warnings.size(), 0);
    QVERIFY(shell.openedUrls.isEmpty() && shell.shownItems.isEmpty());
}

void TestSavedScanPage::unreadableFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // The text breaks off where the value of asize should follow. Only the start of the position
    // is compared, not the number.
    QTest::newRow("truncated") << QByteArray("[1,2,{\"progname\":\"ncdu\"},[{\"name\":\"/x\"},{\"name\":\"a\",\"asize\":")
                               << QStringLiteral("(at byte ");
    // The first character already cannot begin a scan, hence byte 0.
    QTest::newRow("not-a-scan") << QByteArray("hello") << QStringLiteral("(at byte 0)");
    // Without content the test writes no file. Every string contains the empty message, so this
    // row checks only the start of the warning and the state of the page.
    QTest::newRow("missing-file") << QByteArray() << QString();
}

void TestSavedScanPage::unreadableFileChangesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    RecordingShellBackend shell;
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("broken.json"));
    if (!content.isEmpty()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(content) == content.size());
    }
    DiskUsageScanProgressForm page;
    page.show();
    // A file that fails to open ends in backToMain, not in scanFinish, so this is the signal to
    // wait for.
    QSignalSpy back(&page, &DiskUsageScanProgressForm::backToMain);
    page.openSavedScan(file);
    QVERIFY(back.wait(20000));
    QCOMPARE(shell.warnings.size(), 1);
    const QString warning = shell.warnings.first().text;
    QVERIFY2(warning.startsWith(QStringLiteral("The saved scan %1 cannot be opened: ").arg(QDir::toNativeSeparators(file))),
             qPrintable(warning));
    QVERIFY2(warning.contains(message), qPrintable(warning));
    // The page must hold nothing of the part read before the error: no tabs, no rows, no tree.
    QVERIFY(page.form()->tabWidget->isHidden());
    QCOMPARE(page.generalModel.rowCount(), 0);
    QVERIFY(!page.resultTree);
}

void TestSavedScanPage::failedSaveSaysWhyAndLeavesNoFile()
{
    RecordingShellBackend shell;
    FixtureTree tree;
    QVERIFY(tree.addFile(QStringLiteral("a.txt"), 10));
    DiskUsageScanProgressForm page;
    page.show();
    QVERIFY(scanPageAndWait(page, tree.path()));
    QTemporaryDir files;
    // The folder in this path does not exist, so the file cannot be created there.
    const QString target = files.filePath(QStringLiteral("no such folder/scan.json"));
    shell.chosenFiles << target;
    page.form()->saveScanButton->click();
    QVERIFY(waitForFileThread(page));
    QCOMPARE(shell.warnings.size(), 1);
    QVERIFY2(shell.warnings.first().text.contains(QDir::toNativeSeparators(target)), qPrintable(shell.warnings.first().text));
    QCOMPARE(shell.warnings.first().caption, QStringLiteral("Save Scan"));
    // The result is still on the page, so the user can try again with another path.
    QVERIFY(page.form()->saveScanButton->isEnabled());
    // Neither a partial file nor the missing folder may have been made.
    QVERIFY(QDir(files.path()).isEmpty());

    // Cancelled in the dialog: nothing is written, nothing is said.
    page.form()->saveScanButton->click();
    // The one queued answer was used up by the first click, so this request gets no path. No
    // thread is started, and there is nothing to wait for.
    QVERIFY(!page.fileThread);
    // The one warning is still that of the failed save.
    QCOMPARE(shell.warnings.size(), 1);
}

QTEST_MAIN(TestSavedScanPage)
#include "tst_savedscanpage.moc"
