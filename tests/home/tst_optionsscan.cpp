// SPDX-License-Identifier: GPL-3.0-or-later
// What is saved on the Options page reaches the next scan: excluded folders are
// not walked, disabled categories stay blank, edited extensions match.
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "diskusageaddfiletypesdialog.h"
#include "diskusageeditfiletypesdialog.h"
#include "diskusageoptionsform.h"
#include "diskusageworkerthread.h"
#include "generalresultmodel.h"
#include "filetypecatalogue.h"
#include "recordingshellbackend.h"
#include "settingsstore.h"
#include "settingstestsupport.h"
#include "widgettestsupport.h"

using namespace DiskUsageGlobal;
using namespace TestSupport;

namespace {

// Writes a file of size bytes below root, making its folders.
void makeFile(const QString &root, const QString &relative, qint64 size)
{
    const QString path = root + QLatin1Char('/') + relative;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(size, 'x')) == size);
}

// One scan with the worker as the results page runs it.
struct Scan
{
    GeneralResultModel general;
    QStandardItemModel dataFiles;
    QList<TMainDataFile> dataFileLists;

    bool run(const QString &path)
    {
        DiskUsageWorkerThread worker;
        worker.scanPath = path;
        QSignalSpy ready(&worker, &DiskUsageWorkerThread::resultReady);
        worker.start();
        // resultReady() is the worker's last act, once, so a finished thread has sent it.
        if (!worker.wait(60000) || ready.size() != 1 || !worker.resultSummary)
            return false;
        general.setResult(worker.resultTree, worker.resultSummary, {}, QString(), false);
        fillDataFilesModel(dataFiles, *worker.resultSummary, fileTypeCatalogue, {});
        dataFileLists = worker.resultSummary->dataFileLists;
        return true;
    }

    // The names of a General row's subfolder rows.
    static QStringList childNames(const QModelIndex &row)
    {
        QStringList names;
        for (int i = 0; i < row.model()->rowCount(row); ++i)
            names.append(row.model()->index(i, 0, row).data().toString());
        names.sort();
        return names;
    }
    QModelIndex top() const { return general.topIndex(); }
    qulonglong topCell(int column) const { return general.index(0, column).data().toULongLong(); }
    static QStringList fileNames(const TMainDataFile &files)
    {
        QStringList names;
        for (const TDataFileInfo &file : files.files)
            names.append(file.fileName);
        names.sort();
        return names;
    }
};

} // namespace

class TestOptionsScan final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void savedOptionsReachTheScan();
};

void TestOptionsScan::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    removeSettingsStore();
}

void TestOptionsScan::savedOptionsReachTheScan()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Native separators, as the folder dialog gives folders and the walk writes paths.
    const QString root = QDir::toNativeSeparators(QDir::cleanPath(dir.path()));
    makeFile(root, QStringLiteral("keep/song.mp3"), 1000);
    makeFile(root, QStringLiteral("keep/track.opus"), 300);
    makeFile(root, QStringLiteral("skip/big.mp3"), 5000);
    makeFile(root, QStringLiteral("skip/deep/notes.txt"), 700);
    makeFile(root, QStringLiteral("readme.txt"), 50);

    RecordingShellBackend shell;
    loadFileTypeCatalogue();
    auto page = std::make_unique<DiskUsageOptionsForm>();
    page->initOptionsPage();
    page->show();
    auto *types = page->findChild<QWidget *>(QStringLiteral("fileTypesTab"))->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));

    // Exclude one folder.
    shell.chosenFolders = {QDir::toNativeSeparators(root + QStringLiteral("/skip"))};
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("excludeAddButton")), Qt::LeftButton);
    // Switch Document Files off.
    QTreeWidgetItem *documents = types->topLevelItem(5);
    QVERIFY(documents->text(0).startsWith(kDocumentFiles));
    clickCheckBox(types, documents);
    QCOMPARE(documents->checkState(0), Qt::Unchecked);
    // Add .opus to Audio Files in the editor.
    types->setCurrentItem(types->topLevelItem(1));
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("FileTypesEditButton")), Qt::LeftButton);
    auto *editor = page->findChild<DiskUsageEditFileTypesDialog *>();
    QVERIFY(editor);
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("AddButton")), Qt::LeftButton);
    auto *add = editor->findChild<DiskUsageAddFileTypesDialog *>();
    QVERIFY(add);
    add->findChild<QLineEdit *>(QStringLiteral("FileTypeLineEdit"))->setText(QStringLiteral("opus"));
    QTest::mouseClick(add->findChild<QPushButton *>(QStringLiteral("OKButton")), Qt::LeftButton);
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("SaveButton")), Qt::LeftButton);
    processDeferredDeletes();

    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
    QVERIFY(!page->hasUnsavedChanges());

    // The next start of the program, and its next scan.
    page.reset();
    excludeFolderList.clear();
    loadFileTypeCatalogue();
    DiskUsageOptionsForm restarted;
    restarted.initOptionsPage();

    Scan scan;
    QVERIFY2(scan.run(root), "the scan did not finish");

    // The excluded folder is not in the tree, nor in the totals.
    QCOMPARE(Scan::childNames(scan.top()), QStringList{QStringLiteral("keep")});
    QCOMPARE(scan.topCell(4), qulonglong(1000 + 300 + 50));
    QCOMPARE(scan.topCell(2), qulonglong(3));

    // The disabled category's row is blank and nothing counts towards it.
    QStandardItem *dataRoot = scan.dataFiles.invisibleRootItem();
    QCOMPARE(dataRoot->rowCount(), 12);
    const QStandardItem *documentName = dataRoot->child(5, 0);
    QVERIFY2(!documentName || documentName->text().isEmpty(), "the disabled category still shows its row");
    QCOMPARE(fileTypeCatalogue.at(5).totalSize, quint64(0));
    QVERIFY(scan.dataFileLists.at(5).files.isEmpty());

    // The new extension is matched; the excluded folder's audio is not counted.
    QCOMPARE(dataRoot->child(1, 0)->text(), kAudioFiles);
    QCOMPARE(fileTypeCatalogue.at(1).totalSize, quint64(1300));
    QCOMPARE(Scan::fileNames(scan.dataFileLists.at(1)), (QStringList{"song.mp3", "track.opus"}));
}

QTEST_MAIN(TestOptionsScan)
#include "tst_optionsscan.moc"
