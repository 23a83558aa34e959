// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <atomic>

#include "diskusageclearramthread.h"
#include "diskusagescaninfoform.h"
#include "diskusagescanprogressform.h"
#include "pagetestsupport.h"
#include "filetypecatalogue.h"
#include "recordingshellbackend.h"
#include "diskusageworkerthread.h"
#include "resultdetailsdialog.h"
#include "scantestsupport.h"
#include "ui_diskusagescaninfoform.h"
#include "ui_diskusagescanprogressform.h"
#include "ui_resultdetailsdialog.h"

using namespace DiskUsageGlobal;

namespace {

// Runs real scans of small fixture folders through the scan page and checks what its tabs,
// breakdown rows, buttons, signals and threads make of them. Most tests build a tree on disk, scan
// it with scanPageAndWait() and then read the page's models and widgets, which hold the result
// only once that wait has succeeded. Where a test needs cell values of its own choosing, a proxy
// is put between the General model and its tree view. The tests that cancel, close or destroy the
// page act before the event loop runs again, so that the page cannot show the result first.
const QString kFolderPicture = QStringLiteral(":/resources/images/genericFolder16.png");
const QString kFilePicture = QStringLiteral(":/resources/images/generalFile16.png");
const QString kOtherPicture = QStringLiteral(":/resources/images/genericOtherFile.png");

// The two names lie on either side of the breakdown's length limit. The longer one is 18 + 5 + 18
// characters, and shortening keeps its first and last 18 with three dots between them, so just the
// five underscores are lost. The 40 characters of the other stay whole.
const QString kName41 = QStringLiteral("abcdefghijklmnopqr_____ABCDEFGHIJKLMNOPQR");   // 41 characters
const QString kName40 = QStringLiteral("0123456789012345678901234567890123456789");           // 40

// The tree most tests scan. Root total 9250 bytes.
bool buildStandardTree(FixtureTree &tree)
{
    // The folder big holds 5000 + 10 + 3000 = 8010 bytes. No two entries of the same folder have
    // equal sizes, so largest first has just one right order. The chain stops at the first file
    // that cannot be made, and the caller's QVERIFY then fails.
    return tree.isValid() && tree.addFile(QStringLiteral("big/b.bin"), 5000)
           && tree.addFile(QStringLiteral("big/sub1/x.bin"), 10) && tree.addFile(QStringLiteral("big/sub2/y.bin"), 3000)
           && tree.addFile(QStringLiteral("mid/c.jpg"), 1000) && tree.addFile(QStringLiteral("small/a.mp3"), 100)
           && tree.addFile(QStringLiteral("top.bin"), 50) && tree.addFile(QStringLiteral("a:b;c.txt"), 40)
           && tree.addFile(kName41, 30) && tree.addFile(kName40, 20);
}

QImage picture(const QString &resource)
{
    // The picture goes through QPixmap as the labels' pictures do, because comparing two QImages
    // also compares their formats.
    return QPixmap(resource).toImage();
}

// Tells which picture a label shows by comparing pixels with the three known pictures. A label
// without a pixmap gives "none" and a picture that matches none of them gives "unknown", so a
// wrong icon can be read straight from the failed comparison.
QString pictureName(const QLabel *label)
{
    const QImage shown = label->pixmap().toImage();
    if (shown.isNull())
        return QStringLiteral("none");
    if (shown == picture(kFolderPicture))
        return QStringLiteral("folder");
    if (shown == picture(kFilePicture))
        return QStringLiteral("file");
    if (shown == picture(kOtherPicture))
        return QStringLiteral("other");
    return QStringLiteral("unknown");
}

// The visible breakdown rows as "picture|name|size".
QStringList breakdownRows(const DiskUsageScanProgressForm &page)
{
    QStringList rows;
    // The three label lists run in parallel: index i is the icon, name and size of one row. The
    // name label's hidden flag speaks for the whole row, and it also works on pages that were
    // never shown, where isVisible() would be false throughout.
    for (int i = 0; i < page.rowNameLabels.size(); ++i) {
        if (page.rowNameLabels[i]->isHidden())
            continue;
        rows << pictureName(page.rowIconLabels[i]) + QLatin1Char('|') + page.rowNameLabels[i]->text()
                    + QLatin1Char('|') + page.rowSizeLabels[i]->text();
    }
    return rows;
}

// Builds an expected row in the form breakdownRows() returns. The size goes through sizeToText(),
// so the expectations do not depend on how that function words a size.
QString row(const QString &pictureKind, const QString &name, qint64 size)
{
    return pictureKind + QLatin1Char('|') + name + QLatin1Char('|') + sizeToText(size);
}

// Children of parent in the model's order must be largest first; returns the first
// offending folder, or "" when the whole tree is in order.
QString firstUnsortedFolder(const QAbstractItemModel &model, const QModelIndex &parent)
{
    // Starting from the largest 64-bit value lets the first row pass whatever its size. Equal
    // neighbours pass too; only a row larger than the one before it is out of order.
    qulonglong previous = ~0ULL;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const qulonglong size = model.index(r, 4, parent).data().toULongLong();
        if (size > previous)
            return parent.data().toString();
        previous = size;
        // Goes down into each row before its next sibling. Looking into the folders also makes
        // their rows, so a test that counts nodes has to do so before it calls this.
        const QString below = firstUnsortedFolder(model, model.index(r, 0, parent));
        if (!below.isEmpty())
            return below;
    }
    return {};
}

// Searches the direct children only and returns an invalid index when none has the name.
QModelIndex childNamed(const QAbstractItemModel &model, const QModelIndex &parent, const QString &name)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        if (model.index(r, 0, parent).data().toString() == name)
            return model.index(r, 0, parent);
    }
    return {};
}

// The General rows as the page's model gives them, but for the cells given
// other texts: what the page makes of any value there.
class OtherCells final : public QIdentityProxyModel
{
public:
    QHash<QPersistentModelIndex, QVariant> shown;   // by cell of this model

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only the display text is replaced, and only for cells entered in shown. Any other role
        // or cell ends at shown.end() and is answered by the source model.
        const auto it = role == Qt::DisplayRole ? shown.find(index) : shown.end();
        return it != shown.end() ? *it : QIdentityProxyModel::data(index, role);
    }
};

// The page's tree shows model (over its General model) and follows its
// selection as it follows its own.
void showInTree(DiskUsageScanProgressForm &page, OtherCells &model)
{
    QTreeView *view = page.form()->treeView;
    model.setSourceModel(&page.generalModel);
    // setModel() gives the view a new selection model, so connections made to the earlier one no
    // longer report what is selected here. That is why the page's slot is connected again below,
    // and why it has to happen after this line.
    view->setModel(&model);
    // The signal and the slot are looked up by their text at run time. After a change of name or
    // parameters this would still compile, but the connect would fail with just a warning and the
    // page would stop following the selection.
    QObject::connect(view->selectionModel(), SIGNAL(selectionChanged(QItemSelection,QItemSelection)), &page,
                     SLOT(OnTreeViewSelectionChanged(QItemSelection,QItemSelection)));
}

// Counts the times a widget is shown.
class ShowCounter : public QObject
{
public:
    // A running count also catches a widget that is shown and hidden again, which a look at
    // isVisible() at the end of a test would miss.
    int shows = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        // The event is counted and then passed on, so watching a widget does not change how it
        // behaves.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class tst_DiskUsageScanProgressForm : public QObject
{
    Q_OBJECT

private:

private Q_SLOTS:
    void initTestCase();
    void scanShowsTheTreeLargestFirstWithTheTopRowSelected();
    void breakdown_data();
    void breakdown();
    void explorerButtonFollowsThePathColumn();
    void cancelReleasesWithoutShowingATab_data();
    void cancelReleasesWithoutShowingATab();
    void closeDuringScanShowsNothingAndStays();
    void backShowsTheReleasePanel();
    void biggestFilesButtons_data();
    void biggestFilesButtons();
    void categoryDialogListsTheSelectedCategory();
    void headerClickResortsTheGeneralTree();
    void headerClickResortsTheDataFiles();
    void destroyingThePageWaitsForItsThreads();
#ifdef Q_OS_LINUX
    // Its 50,000-character path is past the 32,767 characters a Windows path may have.
    void deepResultSortsAndCloses();
#endif
};

// Qt Test runs this once before the test functions, and runs none of them when it fails.
void tst_DiskUsageScanProgressForm::initTestCase()
{
    // In test mode QStandardPaths gives locations of its own, which keeps a run away from the
    // user's files there.
    QStandardPaths::setTestModeEnabled(true);
    buildDefaultCatalogue();
    // Without the resources the known pictures would be null, and the breakdown checks would fail
    // without naming the cause.
    QVERIFY2(!picture(kFolderPicture).isNull(), "the pictures are linked in");
}

void tst_DiskUsageScanProgressForm::scanShowsTheTreeLargestFirstWithTheTopRowSelected()
{
    FixtureTree tree;
    QVERIFY(buildStandardTree(tree));
    DiskUsageScanProgressForm page;
    // isVisible() is true only when all parents are shown too, so the checks on the tabs and the
    // tool bar need a page that is shown.
    page.show();
    QVERIFY(scanPageAndWait(page, tree.path()));

    const auto *ui = page.form();
    QVERIFY(ui->tabWidget->isVisible());
    QVERIFY(ui->toolBar->isVisible());
    QCOMPARE(ui->tabWidget->currentIndex(), 0);
    QVERIFY(ui->treeView->model() == &page.generalModel);

    // The scanned folder itself is the only top row. Column 4 holds its size in bytes, here the
    // sum of all nine files.
    QCOMPARE(page.generalModel.rowCount(), 1);
    const QModelIndex top = page.generalModel.index(0, 0);
    QCOMPARE(top.data().toString(), QFileInfo(tree.path()).fileName());
    QCOMPARE(top.siblingAtColumn(4).data().toULongLong(), 9250ULL);
    QVERIFY(ui->treeView->isExpanded(top));
    QCOMPARE(ui->treeView->currentIndex(), top);
    QVERIFY(ui->treeView->selectionModel()->isRowSelected(0, QModelIndex()));
    QCOMPARE(page.generalModel.index(0, 0, top).data().toString(), QStringLiteral("big"));
    // Deeper rows are made when their folder is first looked into: the scanned
    // folder's and the views' own are made.
    const QModelIndex big = page.generalModel.index(0, 0, top);
    // A view asks hasChildren() to draw a folder's expand mark. The answer must not make the rows
    // below it, or merely showing a folder would already build the next level.
    const std::size_t nodes = page.generalModel.nodeCount();
    QVERIFY(page.generalModel.hasChildren(big));
    QCOMPARE(page.generalModel.nodeCount(), nodes);
    ui->treeView->expand(big);
    // sub2 with 3000 bytes is the first row although the file b.bin beside it has 5000: the tree
    // has rows for folders only.
    QCOMPARE(page.generalModel.index(0, 0, big).data().toString(), QStringLiteral("sub2"));
    QCOMPARE(page.generalModel.nodeCount(), nodes + 1);
    // Every level comes largest first.
    const QString unsorted = firstUnsortedFolder(page.generalModel, QModelIndex());
    QVERIFY2(unsorted.isEmpty(), qPrintable(QStringLiteral("not largest first below ") + unsorted));
    // These columns carry values for the code rather than the reader, among them the bytes in 4,
    // the path in 5, the percentage behind the bar in 6 and the breakdown text in 7.
    for (int column : {4, 5, 6, 7, 8})
        QVERIFY2(ui->treeView->isColumnHidden(column), qPrintable(QString::number(column)));
    QCOMPARE(ui->treeView->columnWidth(0), 200);
    QCOMPARE(ui->treeView->columnWidth(1), 100);
    QCOMPARE(ui->treeView->editTriggers(), QAbstractItemView::NoEditTriggers);

    // The breakdown shows the scanned folder: names read back with ":" and ";",
    // 41 characters shortened, 40 whole, nothing left over for "Other Smaller Items".
    QCOMPARE(page.selectedNameLabel->text(), top.data().toString());
    QCOMPARE(page.selectedSizeLabel->text(), sizeToText(9250));
    // Files and folders share this list, unlike in the tree. The seven rows add up to 8010 + 1000
    // + 100 + 50 + 40 + 30 + 20 = 9250, the folder's whole size, so there is no rest to show.
    QCOMPARE(breakdownRows(page),
             (QStringList{row(QStringLiteral("folder"), QStringLiteral("big"), 8010),
                          row(QStringLiteral("folder"), QStringLiteral("mid"), 1000),
                          row(QStringLiteral("folder"), QStringLiteral("small"), 100),
                          row(QStringLiteral("file"), QStringLiteral("top.bin"), 50),
                          row(QStringLiteral("file"), QStringLiteral("a:b;c.txt"), 40),
                          row(QStringLiteral("file"), kName41.left(18) + QStringLiteral("...") + kName41.right(18), 30),
                          row(QStringLiteral("file"), kName40, 20)}));
    QVERIFY(ui->explorerGeneralButton->isEnabled());

    // The other two tabs are ready at once.
    QCOMPARE(page.biggestFilesModel.index(0, 0).data().toString(), QStringLiteral("b.bin"));
    QCOMPARE(ui->biggestFileTreeView->currentIndex().row(), 0);
    QVERIFY(ui->explorerBiggestButton->isEnabled());
    QCOMPARE(ui->dataFilesTreeView->currentIndex().row(), 0);
    QCOMPARE(ui->dataFilesTreeView->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Larger than any total the fixture can give, so the first row passes.
    double previous = 1e300;
    for (int r = 0; r < page.dataFilesModel.rowCount(); ++r) {
        const QVariant total = page.dataFilesModel.index(r, 4).data();
        // A row with no value in column 4 has no total and takes no part in the order.
        if (!total.isValid())
            continue;
        QVERIFY2(total.toDouble() <= previous, "data files largest first");
        previous = total.toDouble();
    }
}

void tst_DiskUsageScanProgressForm::breakdown_data()
{
    // maxData is the text of column 7: entries of the form name:size:flag, each closed by a
    // semicolon, and one more field after the last semicolon that is not an entry. Flag 1 gives
    // the folder picture and 0 the file picture. In "a:300:0;b:200:1;c:100:0;1" a and c are files,
    // b is a folder, and the final 1 makes no row. total goes to column 4.
    QTest::addColumn<QString>("maxData");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<QStringList>("expected");

    const QString folder = QStringLiteral("folder");
    const QString file = QStringLiteral("file");
    const QString other = QStringLiteral("other");
    const QString rest = QStringLiteral("Other Smaller Items");

    // The entries sum to 600, so 1000 - 600 = 400 bytes go to the rest, which follows the last
    // entry directly with no empty rows between.
    QTest::newRow("rest-right-under-the-third")
        << QStringLiteral("a:300:0;b:200:1;c:100:0;1") << 1000ULL
        << QStringList{row(file, QStringLiteral("a"), 300), row(folder, QStringLiteral("b"), 200),
                       row(file, QStringLiteral("c"), 100), row(other, rest, 400)};
    QTest::newRow("sizes-add-up") << QStringLiteral("a:300:0;b:200:1;c:100:0;1") << 600ULL
                                  << QStringList{row(file, QStringLiteral("a"), 300),
                                                 row(folder, QStringLiteral("b"), 200),
                                                 row(file, QStringLiteral("c"), 100)};
    // The entries exceed the total by 100 bytes. Subtracted without a check, the unsigned 500 -
    // 600 would wrap round to a huge rest; no rest row may appear.
    QTest::newRow("sizes-above-total") << QStringLiteral("a:300:0;b:200:1;c:100:0;1") << 500ULL
                                       << QStringList{row(file, QStringLiteral("a"), 300),
                                                      row(folder, QStringLiteral("b"), 200),
                                                      row(file, QStringLiteral("c"), 100)};

    QString ten;
    QString eleven;
    QStringList tenRows;
    QStringList elevenRows;
    // The sizes fall from 100 to 90. The first ten add up to 955 and all eleven to 1045.
    for (int i = 0; i < 11; ++i) {
        const QString entry = QStringLiteral("n%1:%2:0;").arg(i).arg(100 - i);
        if (i < 10) {
            ten += entry;
            tenRows << row(file, QStringLiteral("n%1").arg(i), 100 - i);
        }
        eleven += entry;
        elevenRows << row(file, QStringLiteral("n%1").arg(i), 100 - i);
    }
    // Ten entries leave the eleventh and last row free for the rest of 5000 - 955 = 4045 bytes.
    QTest::newRow("ten-and-rest-in-the-last-row")
        << ten + QStringLiteral("0") << 5000ULL << (QStringList(tenRows) << row(other, rest, 5000 - 955));
    // 5000 - 1045 = 3955 bytes are not covered by the entries, yet no rest is shown because the
    // entries already take all eleven rows.
    QTest::newRow("eleven-fill-every-row-no-rest") << eleven + QStringLiteral("0") << 5000ULL << elevenRows;
    // The twelfth entry, n11, is dropped, so the rows are the same as in the case before.
    QTest::newRow("twelve-read-only-eleven") << eleven + QStringLiteral("n11:1:0;0") << 5000ULL << elevenRows;

    QTest::newRow("no-entries-only-rest") << QStringLiteral("0") << 500ULL << QStringList{row(other, rest, 500)};
    // With a total of 0 there is no rest either, so every row stays hidden.
    QTest::newRow("empty-folder") << QStringLiteral("0") << 0ULL << QStringList{};
    // Without its second colon the entry keeps its name, but 300 is not taken as its size. It
    // shows 0, and the whole total of 500 goes to the rest.
    QTest::newRow("entry-without-second-colon")
        << QStringLiteral("a:300;0") << 500ULL << QStringList{row(file, QStringLiteral("a"), 0), row(other, rest, 500)};
    // Inside a name %3A, %3B and %25 stand for a colon, a semicolon and a percent sign, so these
    // do not split the entry. The sizes 10 + 5 match the total and leave no rest.
    QTest::newRow("escaped-colon-semicolon-percent")
        << QStringLiteral("a%3Ab%3Bc%25d.txt:10:0;x%3A:5:1;1") << 15ULL
        << QStringList{row(file, QStringLiteral("a:b;c%d.txt"), 10), row(folder, QStringLiteral("x:"), 5)};
    QTest::newRow("41-shortened-40-whole")
        << kName41 + QStringLiteral(":20:0;") + kName40 + QStringLiteral(":10:0;0") << 30ULL
        << QStringList{row(file, kName41.left(18) + QStringLiteral("...") + kName41.right(18), 20),
                       row(file, kName40, 10)};
}

void tst_DiskUsageScanProgressForm::breakdown()
{
    QFETCH(QString, maxData);
    QFETCH(qulonglong, total);
    QFETCH(QStringList, expected);

    FixtureTree tree;
    // Only the folder "one" becomes a child row in the tree, so the child taken below is known
    // without a search.
    QVERIFY(tree.isValid() && tree.addFile(QStringLiteral("one/f.bin"), 1) && tree.addFile(QStringLiteral("g.bin"), 2));
    DiskUsageScanProgressForm page;
    QVERIFY(scanPageAndWait(page, tree.path()));

    // Give the child row the case's breakdown and select it.
    OtherCells cells;
    showInTree(page, cells);
    const QModelIndex child = cells.index(0, 0, cells.index(0, 0));
    QVERIFY(child.isValid());
    cells.shown.insert(child.siblingAtColumn(7), maxData);
    cells.shown.insert(child.siblingAtColumn(4), total);
    // The cells have to be filled before this line. Selecting the row makes the page read them at
    // once, and an insert into shown sends no signal that would make it read them again.
    page.form()->treeView->setCurrentIndex(child);

    QCOMPARE(page.selectedNameLabel->text(), QStringLiteral("one"));
    QCOMPARE(page.selectedSizeLabel->text(), sizeToText(qint64(total)));
    QCOMPARE(pictureName(page.selectedIconLabel), QStringLiteral("folder"));
    QCOMPARE(breakdownRows(page), expected);
}

void tst_DiskUsageScanProgressForm::explorerButtonFollowsThePathColumn()
{
    FixtureTree tree;
    QVERIFY(buildStandardTree(tree));
    // The recorder is not handed to the page. While it exists, the URLs the page opens and the
    // items it shows arrive in its lists.
    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    QVERIFY(scanPageAndWait(page, tree.path()));
    QTreeView *view = page.form()->treeView;
    QToolButton *explorer = page.form()->explorerGeneralButton;

    OtherCells cells;
    showInTree(page, cells);
    const QModelIndex top = cells.index(0, 0);
    const QModelIndex mid = childNamed(cells, top, QStringLiteral("mid"));
    const QModelIndex big = childNamed(cells, top, QStringLiteral("big"));
    QVERIFY(mid.isValid() && big.isValid());

    cells.shown.insert(mid.siblingAtColumn(5), QString());
    view->setCurrentIndex(mid);
    QVERIFY2(!explorer->isEnabled(), "a row without a path disables the button");
    // Coming from the row that disabled the button, this proves that it is switched on again and
    // not merely left enabled by the scan.
    view->setCurrentIndex(big);
    QVERIFY2(explorer->isEnabled(), "a row with a path enables it again");
    explorer->click();
    QCOMPARE(shell.openedUrls, QList<QUrl>{QUrl::fromLocalFile(tree.pathOf(QStringLiteral("big")))});

    // clearSelection() leaves the current index where it is, so the button has to follow the
    // selection and not the current row.
    view->selectionModel()->clearSelection();
    QVERIFY(!explorer->isEnabled());
}

void tst_DiskUsageScanProgressForm::cancelReleasesWithoutShowingATab_data()
{
    QTest::addColumn<bool>("afterTheWalk");
    QTest::newRow("during-the-walk") << false;
    QTest::newRow("walk-over-result-not-yet-shown") << true;
}

void tst_DiskUsageScanProgressForm::cancelReleasesWithoutShowingATab()
{
    QFETCH(bool, afterTheWalk);
    FixtureTree tree;
    QVERIFY(buildStandardTree(tree));
    DiskUsageScanProgressForm page;
    page.show();
    ShowCounter tabShows;
    // The filters go in before the scan starts, so no show event of the tabs or the tool bar can
    // be missed.
    page.form()->tabWidget->installEventFilter(&tabShows);
    page.form()->toolBar->installEventFilter(&tabShows);

    QStringList order;
    connect(&page, &DiskUsageScanProgressForm::scanFinish, this, [&] { order << QStringLiteral("scanFinish"); });
    connect(&page, &DiskUsageScanProgressForm::clearRAMStart, this, [&] { order << QStringLiteral("clearRAMStart"); });
    connect(&page, &DiskUsageScanProgressForm::clearRAMFinish, this, [&] { order << QStringLiteral("clearRAMFinish"); });
    connect(&page, &DiskUsageScanProgressForm::backToMain, this, [&] { order << QStringLiteral("backToMain"); });
    QSignalSpy back(&page, &DiskUsageScanProgressForm::backToMain);

    page.startScan(tree.path());
    if (afterTheWalk) {
        // The walk is over and its result waits in the event queue, behind the click.
        QVERIFY(page.workerThread->wait(20000));
    }
    // Before the event loop runs, so the cancel always comes before the results.
    QTest::mouseClick(page.scanInfoForm->form()->pushButton, Qt::LeftButton);
    QVERIFY(back.wait(20000));

    // A cancelled scan still reports its end first. The release then starts and finishes, and
    // backToMain comes last, once nothing is left to clear.
    QCOMPARE(order, (QStringList{QStringLiteral("scanFinish"), QStringLiteral("clearRAMStart"),
                                 QStringLiteral("clearRAMFinish"), QStringLiteral("backToMain")}));
    QCOMPARE(tabShows.shows, 0);
    // The view must have let go of the model as well, not just stand over an emptied one.
    QVERIFY(page.form()->treeView->model() != &page.generalModel);
    QCOMPARE(page.generalModel.rowCount(), 0);
}

void tst_DiskUsageScanProgressForm::closeDuringScanShowsNothingAndStays()
{
    FixtureTree tree;
    QVERIFY(buildStandardTree(tree));
    DiskUsageScanProgressForm page;
    page.show();
    QSignalSpy releases(&page, &DiskUsageScanProgressForm::clearRAMStart);
    QSignalSpy finished(&page, &DiskUsageScanProgressForm::scanFinish);
    page.startScan(tree.path());
    // Unlike the Cancel button, a stop request only ends the scan: scanFinish still comes, but no
    // release follows and the page does not go back.
    page.setStopRequest(true);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(releases.count(), 0);
    QVERIFY(!page.form()->tabWidget->isVisible());
    QCOMPARE(page.generalModel.rowCount(), 0);
    QCOMPARE(page.biggestFilesModel.rowCount(), 0);
}

void tst_DiskUsageScanProgressForm::backShowsTheReleasePanel()
{
    FixtureTree tree;
    QVERIFY(buildStandardTree(tree));
    DiskUsageScanProgressForm page;
    page.show();
    QVERIFY(scanPageAndWait(page, tree.path()));
    QSignalSpy started(&page, &DiskUsageScanProgressForm::clearRAMStart);
    QSignalSpy finished(&page, &DiskUsageScanProgressForm::clearRAMFinish);
    QSignalSpy back(&page, &DiskUsageScanProgressForm::backToMain);

    // click() returns after the page's slot has run, and the event loop does not turn until
    // back.wait() below. The checks in between therefore see the panel as it first appears, before
    // any progress of the release is handled.
    page.form()->backButton->click();
    QCOMPARE(started.count(), 1);
    QVERIFY(!page.form()->tabWidget->isVisible());
    QVERIFY(!page.form()->toolBar->isVisible());
    QVERIFY(page.scanInfoForm);
    const auto *panel = page.scanInfoForm->form();
    QCOMPARE(panel->label->text(), QStringLiteral("Clearing RAM back to the system in progress."));
    QCOMPARE(panel->pathLabel->text(), QStringLiteral("Please wait ..."));
    QVERIFY(panel->itemScanLabel->isHidden());
    // A release cannot be cancelled, so the scan's Cancel button is switched off.
    QVERIFY(!panel->pushButton->isEnabled());
    QCOMPARE(panel->progressBar->maximum(), 6);
    QVERIFY2(page.graphDelegate == nullptr, "the bar delegate goes before the model is released");

    QVERIFY(back.wait(20000));
    QCOMPARE(finished.count(), 1);
    // The bar ends one step below its maximum of 6. panel is read here after backToMain, so the
    // page has to keep the release panel alive until then.
    QCOMPARE(panel->progressBar->value(), 5);
    QCOMPARE(page.generalModel.rowCount(), 0);
    QCOMPARE(page.biggestFilesModel.rowCount(), 0);
    QCOMPARE(page.dataFilesModel.rowCount(), 0);
}

void tst_DiskUsageScanProgressForm::biggestFilesButtons_data()
{
    QTest::addColumn<QString>("folder");   // "" keeps the scanned row as it is
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "" means the scanned file itself

    QTest::newRow("scanned-file") << QString() << QString() << QString();
    // The folder already ends in a separator and must not get a second one: "/" and "swapfile"
    // give "/swapfile", not "//swapfile".
    QTest::newRow("root-no-doubled-separator") << QStringLiteral("/") << QStringLiteral("swapfile")
                                               << QStringLiteral("/swapfile");
    QTest::newRow("folder-with-trailing-separator") << QStringLiteral("/data/") << QStringLiteral("x.iso")
                                                    << QStringLiteral("/data/x.iso");
    QTest::newRow("name-with-colon-and-semicolon") << QStringLiteral("/data") << QStringLiteral("a:b;c.txt")
                                                   << QStringLiteral("/data/a:b;c.txt");
}

void tst_DiskUsageScanProgressForm::biggestFilesButtons()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    FixtureTree tree;
    QVERIFY(buildStandardTree(tree));
    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    QVERIFY(scanPageAndWait(page, tree.path()));
    // Column 3 holds the file's folder with the platform's separators and column 0 its name; the
    // buttons have to join the two.
    QCOMPARE(page.biggestFilesModel.index(0, 3).data().toString(),
             QDir::toNativeSeparators(tree.pathOf(QStringLiteral("big"))));
    if (folder.isEmpty()) {
        // The fixture's path is known only now, so the data function could not write this
        // expectation down.
        expected = tree.pathOf(QStringLiteral("big/b.bin"));
    } else {
        // Overwriting the cells allows paths that need not exist on the disk. The buttons must
        // build the path from the row as it stands when clicked.
        page.biggestFilesModel.setData(page.biggestFilesModel.index(0, 3), folder);
        page.biggestFilesModel.setData(page.biggestFilesModel.index(0, 0), name);
    }
    page.form()->explorerBiggestButton->click();
    page.form()->openFileBiggestButton->click();
    // Showing in the file manager and opening the file are recorded in separate lists, and each
    // button may add to its own list only, once.
    QCOMPARE(shell.shownItems, QList<QUrl>{QUrl::fromLocalFile(expected)});
    QCOMPARE(shell.openedUrls, QList<QUrl>{QUrl::fromLocalFile(expected)});
}

void tst_DiskUsageScanProgressForm::categoryDialogListsTheSelectedCategory()
{
    FixtureTree tree;
    QVERIFY(tree.isValid());
    // The images come to 3000 + 9000 + 500 = 12500 bytes against 100 for the music. two.JPG is
    // among them only if the case of the extension does not matter.
    QVERIFY(tree.addFile(QStringLiteral("pics/one.jpg"), 3000) && tree.addFile(QStringLiteral("pics/two.JPG"), 9000)
            && tree.addFile(QStringLiteral("song.mp3"), 100) && tree.addFile(QStringLiteral("photo.jpg"), 500));
    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    QVERIFY(scanPageAndWait(page, tree.path()));

    // Largest category first and selected: the images.
    const int position = page.dataFilesModel.index(0, 5).data().toInt();
    const QString category = page.dataFilesModel.index(0, 0).data().toString();
    QCOMPARE(page.dataFileLists.at(position).files.size(), 3);
    QVERIFY(page.form()->dataFilesViewButton->isEnabled());

    QString title;
    QStringList names;
    // The click below opens a modal dialog and does not return until that is closed. The timer
    // fires inside the dialog's own event loop, which is the only place the test can read and work
    // it. The captured locals are still alive then, as click() has not returned.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<ResultDetailsDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        for (int r = 0; r < dialog->fileModel.rowCount(); ++r)
            names << dialog->fileModel.index(r, 0).data().toString();
        // The dialog opens with its first row selected, so the button acts on the largest file
        // without a selection being made here.
        dialog->form()->explorerButton->click();
        // Ends the dialog's event loop; otherwise the click that opened it would never return.
        dialog->reject();
    });
    page.form()->dataFilesViewButton->click();

    // The title says 20 even though this category has only three files.
    QCOMPARE(title, category + QStringLiteral(" (20 Biggest Files)"));
    QCOMPARE(names, (QStringList{QStringLiteral("two.JPG"), QStringLiteral("one.jpg"), QStringLiteral("photo.jpg")}));
    QCOMPARE(shell.shownItems, QList<QUrl>{QUrl::fromLocalFile(tree.pathOf(QStringLiteral("pics/two.JPG")))});
    // The list goes once closed: none is left behind.
    QCOMPARE(page.findChildren<ResultDetailsDialog *>().size(), 0);
}

void tst_DiskUsageScanProgressForm::headerClickResortsTheGeneralTree()
{
    FixtureTree tree;
    QVERIFY(buildStandardTree(tree));
    DiskUsageScanProgressForm page;
    QVERIFY(scanPageAndWait(page, tree.path()));
    QHeaderView *header = page.form()->treeView->header();
    // A plain index may be kept across the sorts because the scanned folder is the only row on its
    // level and no sort can move it.
    const QModelIndex top = page.generalModel.index(0, 0);
    const auto children = [&] {
        QStringList names;
        for (int r = 0; r < page.generalModel.rowCount(top); ++r)
            names << page.generalModel.index(r, 0, top).data().toString();
        return names;
    };
    const QStringList largestFirst{QStringLiteral("big"), QStringLiteral("mid"), QStringLiteral("small")};
    QCOMPARE(children(), largestFirst);

    const QStringList smallestFirst{QStringLiteral("small"), QStringLiteral("mid"), QStringLiteral("big")};
    // Sending the signal directly takes the place of a mouse click on the header. Column 1 is
    // already the sorted one, so the click turns the order round.
    Q_EMIT header->sectionClicked(1);   // already largest first: reversed
    QCOMPARE(children(), smallestFirst);
    Q_EMIT header->sectionClicked(0);   // a new column: names A to Z
    // By name these folders come in the same order as by falling size. What shows that the names
    // were sorted is the next click, which reverses them and leaves the indicator on column 0.
    QCOMPARE(children(), (QStringList{QStringLiteral("big"), QStringLiteral("mid"), QStringLiteral("small")}));
    Q_EMIT header->sectionClicked(0);
    QCOMPARE(children(), smallestFirst);
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    Q_EMIT header->sectionClicked(1);   // back to sizes: largest first
    QCOMPARE(children(), largestFirst);
    // The selection and the breakdown stay with the scanned folder.
    QCOMPARE(page.form()->treeView->currentIndex(), top);
}

// The Data Files tree takes header clicks by the same rule as the General tree.
void tst_DiskUsageScanProgressForm::headerClickResortsTheDataFiles()
{
    FixtureTree tree;
    QVERIFY(buildStandardTree(tree));
    DiskUsageScanProgressForm page;
    QVERIFY(scanPageAndWait(page, tree.path()));
    QHeaderView *header = page.form()->dataFilesTreeView->header();
    const QStandardItemModel &model = page.dataFilesModel;
    QVERIFY(model.rowCount() > 2);
    const auto totals = [&] {
        QList<double> values;
        // A cell without a value reads as 0 and so belongs at the small end of the list.
        for (int r = 0; r < model.rowCount(); ++r)
            values << model.index(r, int(DataFilesColumn::RawSize)).data().toDouble();
        return values;
    };
    const auto names = [&] {
        QStringList values;
        for (int r = 0; r < model.rowCount(); ++r)
            values << model.index(r, int(DataFilesColumn::Name)).data().toString();
        return values;
    };
    // Letter case is ignored, as the page's name order is expected to do.
    const auto byName = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    // The largest category: the pictures, whose single file outweighs the others.
    const QString largest = model.index(0, int(DataFilesColumn::Name)).data().toString();
    QList<double> descending = totals();
    // Read from the back the totals must rise, which is the same as falling from the front; equal
    // neighbours are allowed.
    QVERIFY(std::is_sorted(descending.rbegin(), descending.rend()));
    // The lead has to be a strict one. With two equal totals at the top, either category could
    // come first after a resort, and the checks on the name of the largest would mean nothing.
    QVERIFY(descending.first() > descending.at(1));

    Q_EMIT header->sectionClicked(1);   // already largest first: reversed
    const QList<double> ascending = totals();
    QVERIFY(std::is_sorted(ascending.cbegin(), ascending.cend()));
    QCOMPARE(names().constLast(), largest);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    Q_EMIT header->sectionClicked(0);   // a new column: names A to Z
    QStringList shown = names();
    QVERIFY(std::is_sorted(shown.cbegin(), shown.cend(), byName));
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    Q_EMIT header->sectionClicked(0);   // reversed: Z to A
    shown = names();
    QVERIFY(std::is_sorted(shown.crbegin(), shown.crend(), byName));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    Q_EMIT header->sectionClicked(1);   // back to sizes: largest first
    descending = totals();
    QVERIFY(std::is_sorted(descending.rbegin(), descending.rend()));
    QCOMPARE(names().constFirst(), largest);
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

void tst_DiskUsageScanProgressForm::destroyingThePageWaitsForItsThreads()
{
    FixtureTree tree;
    QVERIFY(tree.isValid());
    // Two hundred separate branches give the walk some work to be interrupted in. The test holds
    // all the same if the walk ends before the page is deleted.
    for (int i = 0; i < 200; ++i)
        QVERIFY(tree.addFile(QStringLiteral("d%1/e/f.bin").arg(i), i));

    // A thread's finished() comes from the thread itself as it ends (it may
    // have ended already).
    const auto watchFinished = [](QThread *thread, std::atomic_bool &finished) {
        // The direct connection runs the lambda in the thread that is ending. A queued call would
        // need this thread's event loop, which does not run between here and the delete. The flag
        // is atomic because two threads use it.
        QObject::connect(thread, &QThread::finished, thread, [&finished] { finished = true; },
                         Qt::DirectConnection);
        // Asked only after the connection is made, so an end that falls between the two steps is
        // still noticed.
        if (thread->isFinished())
            finished = true;
    };

    // During a scan.
    auto *scanning = new DiskUsageScanProgressForm;
    scanning->startScan(tree.path());
    QVERIFY(scanning->workerThread);
    std::atomic_bool workerFinished{false};
    watchFinished(scanning->workerThread, workerFinished);
    delete scanning;
    // Read straight after the delete with no wait in the test, so the flag can be true only if the
    // destructor did not return before the thread had ended.
    QVERIFY(workerFinished);

    // During a release.
    auto *releasing = new DiskUsageScanProgressForm;
    QVERIFY(scanPageAndWait(*releasing, tree.path()));
    releasing->form()->backButton->click();
    // The click has already started the release, and no event has been handled since, so the page
    // still holds the thread.
    QVERIFY(releasing->clearRamThread);
    std::atomic_bool releaseFinished{false};
    watchFinished(releasing->clearRamThread, releaseFinished);
    delete releasing;
    QVERIFY(releaseFinished);
}

#ifdef Q_OS_LINUX
// 25,000 levels, every one looked into: header clicks and the page's end
// (the window's close while the result is shown) get through them.
void tst_DiskUsageScanProgressForm::deepResultSortsAndCloses()
{
    constexpr int kDepth = 25000;
    FixtureTree tree;
    QVERIFY(tree.addDeepChain(QStringLiteral("chain"), kDepth, 2, false));
    auto *page = new DiskUsageScanProgressForm;
    QVERIFY(scanPageAndWait(*page, tree.pathOf(QStringLiteral("chain"))));
    // Asking for the first child makes its row, level by level. The loop ends at the deepest
    // folder, whose child index is invalid. The count is the scanned folder plus 25,000 folders
    // below it.
    for (QModelIndex index = page->generalModel.index(0, 0); index.isValid();)
        index = page->generalModel.index(0, 0, index);
    QCOMPARE(page->generalModel.nodeCount(), std::size_t(kDepth + 1));
    QHeaderView *header = page->form()->treeView->header();
    // Neither click repeats the column sorted before it, so each asks for a fresh sort through all
    // levels.
    Q_EMIT header->sectionClicked(0);
    Q_EMIT header->sectionClicked(2);

    // The chain is whole after the sorts, down to its last folder.
    QModelIndex index = page->generalModel.index(0, 0);
    QString path = tree.pathOf(QStringLiteral("chain"));
    // A loop is used because firstUnsortedFolder() calls itself once a level and would need 25,000
    // nested calls here.
    for (int level = 1; level <= kDepth; ++level) {
        QCOMPARE(page->generalModel.rowCount(index), 1);
        index = page->generalModel.index(0, 0, index);
        // Each level adds the two characters "/d", so the path grows by 50,000 characters before
        // it is compared with column 5 of the last folder.
        path += QLatin1String("/d");
    }
    QCOMPARE(page->generalModel.rowCount(index), 0);
    QCOMPARE(index.siblingAtColumn(5).data().toString(), path);
    QCOMPARE(page->form()->treeView->currentIndex(), page->generalModel.index(0, 0));
    // The delete belongs to the test: taking down a tree this deep must not fail either.
    delete page;
}
#endif

QTEST_MAIN(tst_DiskUsageScanProgressForm)
#include "tst_diskusagescanprogressform.moc"
