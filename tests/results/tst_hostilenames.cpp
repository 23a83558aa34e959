// SPDX-License-Identifier: GPL-3.0-or-later
// Names that look like markup or are not valid UTF-8, from the scan to what the
// results page shows and what it hands to the shell.
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "diskusagescaninfoform.h"
#include "diskusagescanprogressform.h"
#include "pagetestsupport.h"
#include "filetypecatalogue.h"
#include "recordingshellbackend.h"
#include "resultdetailsdialog.h"
#include "scantestsupport.h"
#include "ui_diskusagescanprogressform.h"
#include "ui_resultdetailsdialog.h"

using namespace DiskUsageGlobal;

namespace {

// A folder whose name is not UTF-8, holding a file that is and one that is not.
const QByteArray kBadFolder("bad\xff\xfe");
// These are paths relative to the scanned folder, kept as raw bytes because decoding to QString
// would lose the \xff, \xfe and \xe9 that the tests compare at the end. The \xe9 escape stops at
// the dot; a hex digit right after it would be read as part of the escape.
const QByteArray kPlainInBad = kBadFolder + "/plain.mp3";
const QByteArray kBadInBad = kBadFolder + "/song\xe9.mp3";

// lstat gets the bytes exactly as given and does not follow links, so a link to a folder gives
// false, as does a path that does not exist.
bool isFolder(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Searches direct children only and matches the text the row shows, not its bytes, so a name that
// is not UTF-8 has to be passed through QFile::decodeName first. The first match wins; without one
// the index is invalid.
QModelIndex childNamed(const QAbstractItemModel &model, const QModelIndex &parent, const QString &name)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        if (model.index(r, 0, parent).data().toString() == name)
            return model.index(r, 0, parent);
    }
    return {};
}

} // namespace

class tst_HostileNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void breakdownShowsNamesAsText();
    void generalExplorerReachesTheFolder();
    void biggestFilesReachTheFiles();
    void categoryDialogReachesTheFiles();
    void progressPanelShowsThePathAsText();

private:
    std::unique_ptr<FixtureTree> tree;
    // Only the root path is encoded; the relative part is appended byte for byte, since a round
    // trip through QString would not bring back invalid bytes.
    QByteArray nativeOf(const QByteArray &relative) const
    {
        return QFile::encodeName(tree->path()) + '/' + relative;
    }
    // Both songs, in their order, were shown in the file manager and opened,
    // each by exactly its own bytes.
    void verifyBothFilesReached(const RecordingShellBackend &shell) const
    {
        // The counts are checked first so that at(i) below stays in range. They also require the
        // caller to show and open each file exactly once.
        QCOMPARE(shell.shownItems.size(), 2);
        QCOMPARE(shell.openedUrls.size(), 2);
        const QList<QByteArray> expected{nativeOf(kPlainInBad), nativeOf(kBadInBad)};
        for (int i = 0; i < 2; ++i) {
            for (const QUrl &url : {shell.shownItems.at(i), shell.openedUrls.at(i)}) {
                const QByteArray received = RecordingShellBackend::nativePathOf(url);
                QCOMPARE(received, expected.at(i));
                QVERIFY(isFile(received));
            }
        }
    }
};

void tst_HostileNames::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    buildDefaultCatalogue();
}

void tst_HostileNames::init()
{
    tree = std::make_unique<FixtureTree>();
    QVERIFY(tree->isValid());
    // The sizes fix the order the tests expect: the bad folder totals 17000 bytes, ahead of 5000
    // and 100, and plain.mp3 at 9000 comes before the other song at 8000.
    QVERIFY(tree->addFileRaw(kPlainInBad, 9000));
    QVERIFY(tree->addFileRaw(kBadInBad, 8000));
    QVERIFY(tree->addFile(QStringLiteral("<h1>HUGE/<b>x.jpg"), 5000));
    QVERIFY(tree->addFile(QStringLiteral("<b>x"), 100));
}

void tst_HostileNames::breakdownShowsNamesAsText()
{
    DiskUsageScanProgressForm page;
    QVERIFY(scanPageAndWait(page, tree->path()));

    QStringList shown;
    for (int i = 0; i < page.rowNameLabels.size(); ++i) {
        QLabel *label = page.rowNameLabels.at(i);
        // The format is checked on hidden labels too, since a later selection may fill them; only
        // the text of the shown ones is collected.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        if (!label->isHidden())
            shown << label->text();
    }
    QCOMPARE(shown, (QStringList{QFile::decodeName(kBadFolder), QStringLiteral("<h1>HUGE"), QStringLiteral("<b>x")}));

    const QModelIndex huge = childNamed(page.generalModel, page.generalModel.index(0, 0), QStringLiteral("<h1>HUGE"));
    QVERIFY(huge.isValid());
    page.form()->treeView->setCurrentIndex(huge);
    QCOMPARE(page.selectedNameLabel->text(), QStringLiteral("<h1>HUGE"));
    QCOMPARE(page.selectedNameLabel->textFormat(), Qt::PlainText);
    // Selecting the folder makes the breakdown list that folder's contents, so its single file is
    // now in the first row.
    QCOMPARE(page.rowNameLabels.first()->text(), QStringLiteral("<b>x.jpg"));
}

void tst_HostileNames::generalExplorerReachesTheFolder()
{
    // The page is never handed this object, yet its lists record what the buttons do, so it has to
    // exist before any click. Declared first, it also outlives the page.
    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    QVERIFY(scanPageAndWait(page, tree->path()));
    const QModelIndex bad = childNamed(page.generalModel, page.generalModel.index(0, 0), QFile::decodeName(kBadFolder));
    QVERIFY(bad.isValid());
    page.form()->treeView->setCurrentIndex(bad);
    QVERIFY(page.form()->explorerGeneralButton->isEnabled());
    page.form()->explorerGeneralButton->click();

    QCOMPARE(shell.openedUrls.size(), 1);
    const QByteArray received = RecordingShellBackend::nativePathOf(shell.openedUrls.first());
    QCOMPARE(received, nativeOf(kBadFolder));
    QVERIFY(isFolder(received));
}

void tst_HostileNames::biggestFilesReachTheFiles()
{
    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    QVERIFY(scanPageAndWait(page, tree->path()));
    QTreeView *view = page.form()->biggestFileTreeView;
    QCOMPARE(page.biggestFilesModel.index(1, 0).data().toString(), QFile::decodeName("song\xe9.mp3"));

    // Each pass adds one shown item and one opened URL, so going through the rows in order gives
    // the order verifyBothFilesReached expects.
    for (const int row : {0, 1}) {
        view->setCurrentIndex(page.biggestFilesModel.index(row, 0));
        page.form()->explorerBiggestButton->click();
        page.form()->openFileBiggestButton->click();
        QVERIFY2(!page.biggestFilesModel.item(row, 0)->icon().isNull(), "the file itself was found for its icon");
    }
    verifyBothFilesReached(shell);
}

void tst_HostileNames::categoryDialogReachesTheFiles()
{
    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    QVERIFY(scanPageAndWait(page, tree->path()));

    // The category that holds the two songs.
    QTreeView *categories = page.form()->dataFilesTreeView;
    // The category is recognised by holding two files: the fixture has two .mp3 files, one .jpg
    // and one file without an extension. Another file in init() could give a second category two
    // files, and the last match would then be used.
    int songsRow = -1;
    for (int r = 0; r < page.dataFilesModel.rowCount(); ++r) {
        const QVariant position = page.dataFilesModel.index(r, 5).data();
        if (position.isValid() && page.dataFileLists.at(position.toInt()).files.size() == 2)
            songsRow = r;
    }
    QVERIFY(songsRow >= 0);
    categories->setCurrentIndex(page.dataFilesModel.index(songsRow, 0));

    bool iconsFound = false;
    // Queued before the click below, because the dialog is modal and the click does not return
    // until it closes; the timer fires inside the dialog's own event loop. The captured locals are
    // still alive then.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<ResultDetailsDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        QTreeView *view = dialog->form()->dataFilesTreeView;
        iconsFound = !dialog->fileModel.item(0, 0)->icon().isNull() && !dialog->fileModel.item(1, 0)->icon().isNull();
        for (const int row : {0, 1}) {
            view->setCurrentIndex(dialog->fileModel.index(row, 0));
            dialog->form()->explorerButton->click();
            dialog->form()->openFileButton->click();
        }
        // Ends the modal loop so that the click returns and the checks after it can run.
        dialog->reject();
    });
    page.form()->dataFilesViewButton->click();

    QVERIFY2(iconsFound, "both files were found for their icons");
    verifyBothFilesReached(shell);
}

void tst_HostileNames::progressPanelShowsThePathAsText()
{
    DiskUsageScanInfoForm panel;
    const QString path = tree->path() + QLatin1String("/<h1>HUGE");
    panel.setPathText(path);
    auto *label = panel.findChild<QLabel *>(QStringLiteral("pathLabel"));
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // The whole path is expected, tags included and not shortened.
    QCOMPARE(label->text(), path);
}

QTEST_MAIN(tst_HostileNames)
#include "tst_hostilenames.moc"
