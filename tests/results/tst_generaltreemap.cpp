// SPDX-License-Identifier: GPL-3.0-or-later
// The treemap on the General tab, driven as a user drives it: its button shows
// and hides it, the button and the treemap's height are kept in the settings
// store and read back with defaults for what is missing or wrong, a row picked
// in the tree outlines its folder and moves the root up, a tile clicked picks
// its folder's row, a double-click zooms, and Back lets go of it all.
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <string_view>

#include "diskusagescanprogressform.h"
#include "pagetestsupport.h"
#include "filetypecatalogue.h"
#include "recordingshellbackend.h"
#include "resultcolumns.h"
#include "savedscan.h"
#include "scantestsupport.h"
#include "settingsstore.h"
#include "settingstestsupport.h"
#include "treemaplegend.h"
#include "treemapview.h"
#include "ui_diskusagescanprogressform.h"

using namespace DiskUsageGlobal;

namespace {

const QString kVisibleValue = QStringLiteral("TreemapVisible");
const QString kHeightValue = QStringLiteral("TreemapHeight");
constexpr int kDefaultHeight = 240;
constexpr int kMinimumHeight = 80;
constexpr quint32 kNoEntry = TreemapView::kNoEntry;

// Files large enough that each has a tile of its own at the page's size.
bool buildTree(FixtureTree &tree)
{
    return tree.isValid() && tree.addFile(QStringLiteral("big/b.bin"), 5000)
        && tree.addFile(QStringLiteral("big/sub1/x.bin"), 300) && tree.addFile(QStringLiteral("big/sub2/y.bin"), 3000)
        && tree.addFile(QStringLiteral("mid/c.jpg"), 1000) && tree.addFile(QStringLiteral("small/a.mp3"), 400)
        && tree.addFile(QStringLiteral("top.bin"), 500);
}

// The record reached from the top by raw names; kNoEntry when there is none.
quint32 recordAt(const ResultTree &tree, const QList<QByteArray> &names)
{
    quint32 record = ResultTree::kRoot;
    for (const QByteArray &name : names) {
        const ResultTree::Entry &entry = tree.entry(record);
        quint32 found = kNoEntry;
        for (quint32 child = entry.firstChild(); child < entry.firstChild() + entry.childCount(); ++child) {
            if (tree.name(child) == std::string_view(name.constData(), std::size_t(name.size())))
                found = child;
        }
        if (found == kNoEntry)
            return kNoEntry;
        record = found;
    }
    return record;
}

QList<QByteArray> namesOf(const QString &path)
{
    QList<QByteArray> names;
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        names << name.toUtf8();
    return names;
}

// The General row reached from the scanned folder's by raw names (each row's
// path in its native form ends in its own name's bytes); invalid when none is.
QModelIndex rowAt(const QAbstractItemModel &model, const QList<QByteArray> &names)
{
    QModelIndex row = model.index(0, 0);
    for (const QByteArray &name : names) {
        QModelIndex found;
        for (int r = 0; r < model.rowCount(row); ++r) {
            const QModelIndex child = model.index(r, 0, row);
            const QByteArray path =
                child.siblingAtColumn(column(GeneralColumn::Path)).data(NativePathRole).toByteArray();
            if (path.endsWith(QByteArray(1, char(kPathSeparator.unicode())) + name))
                found = child;
        }
        if (!found.isValid())
            return {};
        row = found;
    }
    return row;
}

// The shown path of the tree's current row, below the scanned folder; "" for
// the scanned folder itself.
QString currentRowPath(const DiskUsageScanProgressForm &page)
{
    QStringList names;
    for (QModelIndex row = page.form()->treeView->currentIndex().siblingAtColumn(0); row.parent().isValid();
         row = row.parent())
        names.prepend(row.data().toString());
    return names.join(QLatin1Char('/'));
}

// Waits until the view shows an image laid out from root.
bool waitForImage(const TreemapView *view, quint32 root = ResultTree::kRoot)
{
    return QTest::qWaitFor([&] { return !view->image().isNull() && view->layout().root() == root; }, 20000);
}

QWidget *treemapPane(const DiskUsageScanProgressForm &page)
{
    return page.findChild<QWidget *>(QStringLiteral("treemapPane"));
}

QSplitter *splitter(const DiskUsageScanProgressForm &page)
{
    return page.findChild<QSplitter *>(QStringLiteral("generalSplitter"));
}

void store(const QString &name, const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, name, value.toString()));
    else if (value.isValid())
        QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, name, value.toUInt()));
}

quint32 stored(const QString &name)
{
    quint32 value = 0xDEADBEEF;
    readRegDword(RegRoot::CurrentUser, kSettingsKey, name, value);
    return value;
}

// Drags the splitter's handle by dy pixels, as a mouse does.
void dragHandle(QSplitter *splitter, int dy)
{
    QWidget *handle = splitter->handle(1);
    const QPoint start = handle->rect().center();
    // On the screen, where the pointer is; the handle moves under it.
    const QPoint screenStart = handle->mapToGlobal(start);
    const auto send = [&](QEvent::Type type, const QPoint &at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, screenStart + (at - start), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, start + QPoint(0, dy * step / 4), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(0, dy), Qt::LeftButton, Qt::NoButton);
}

} // namespace

class tst_GeneralTreemap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void buttonShowsAndHidesItAndIsRemembered();
    void storedValuesAreReadBack_data();
    void storedValuesAreReadBack();
    void draggedHeightIsStoredAndReadBack();
    void selectedRowIsOutlined_data();
    void selectedRowIsOutlined();
    void clickedTileSelectsItsFoldersRow_data();
    void clickedTileSelectsItsFoldersRow();
    void folderTileReachedByKeysSelectsItsRow();
    void doubleClickZoomsAndTheTreeMovesTheRoot();
    void namesThatLookAlikeKeepTheirRecords_data();
    void namesThatLookAlikeKeepTheirRecords();
    void savedScanShowsTheTreemap();
    void changedResultIsDrawn_data();
    void changedResultIsDrawn();
    void backLetsGoOfTheTreemapAndTheResult();

private:
    std::unique_ptr<FixtureTree> tree;
    // A page of a size that leaves the treemap its stored height, scanned.
    std::unique_ptr<DiskUsageScanProgressForm> shownPage()
    {
        auto page = std::make_unique<DiskUsageScanProgressForm>();
        page->resize(1100, 1000);
        page->show();
        if (!scanPageAndWait(*page, tree->path()))
            return nullptr;
        return page;
    }
};

void tst_GeneralTreemap::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    buildDefaultCatalogue();
}

void tst_GeneralTreemap::init()
{
    QVERIFY(removeSettingsStore());
    tree = std::make_unique<FixtureTree>();
    QVERIFY(buildTree(*tree));
}

void tst_GeneralTreemap::buttonShowsAndHidesItAndIsRemembered()
{
    {
        const auto page = shownPage();
        QVERIFY(page);
        QToolButton *button = page->form()->treemapButton;
        TreemapView *view = page->treemapView;
        QVERIFY(button->isVisible());
        QVERIFY(button->isCheckable() && button->isChecked());
        QVERIFY(view->isVisible());
        QVERIFY(waitForImage(view));
        // The legend has room for every line it wraps onto.
        auto *legend = page->findChild<TreemapLegend *>();
        QVERIFY(legend && legend->isVisible());
        QCOMPARE(legend->height(), legend->heightForWidth(legend->width()));

        button->click();
        QVERIFY(treemapPane(*page)->isHidden());
        QVERIFY(view->image().isNull());
        QVERIFY(view->layout().isEmpty());
        QCOMPARE(view->memoryBytes(), std::size_t(0));
        QCOMPARE(stored(kVisibleValue), 0u);
    }
    const auto page = shownPage();
    QVERIFY(page);
    QToolButton *button = page->form()->treemapButton;
    QVERIFY(!button->isChecked());
    QVERIFY(treemapPane(*page)->isHidden());
    QVERIFY(page->treemapView->image().isNull());
    button->click();
    QVERIFY(page->treemapView->isVisible());
    QVERIFY(waitForImage(page->treemapView));
    QCOMPARE(stored(kVisibleValue), 1u);
}

void tst_GeneralTreemap::storedValuesAreReadBack_data()
{
    // An invalid value is not stored; a string stands for a value of the wrong type.
    QTest::addColumn<QVariant>("visibleStored");
    QTest::addColumn<QVariant>("heightStored");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("height");   // -1: as much as the tree's row leaves

    QTest::newRow("nothing-stored") << QVariant() << QVariant() << true << kDefaultHeight;
    QTest::newRow("hidden-and-300") << QVariant(0u) << QVariant(300u) << false << 300;
    QTest::newRow("shown-and-300") << QVariant(1u) << QVariant(300u) << true << 300;
    QTest::newRow("strings-instead-of-numbers")
        << QVariant(QStringLiteral("0")) << QVariant(QStringLiteral("300")) << true << kDefaultHeight;
    QTest::newRow("visible-neither-0-nor-1") << QVariant(2u) << QVariant() << true << kDefaultHeight;
    QTest::newRow("height-zero") << QVariant() << QVariant(0u) << true << kMinimumHeight;
    QTest::newRow("height-below-minimum") << QVariant() << QVariant(12u) << true << kMinimumHeight;
    QTest::newRow("height-past-any-screen") << QVariant() << QVariant(0xFFFFFFFFu) << true << -1;
    QTest::newRow("height-taller-than-the-page") << QVariant() << QVariant(2000u) << true << -1;
}

void tst_GeneralTreemap::storedValuesAreReadBack()
{
    QFETCH(QVariant, visibleStored);
    QFETCH(QVariant, heightStored);
    QFETCH(bool, visible);
    QFETCH(int, height);
    store(kVisibleValue, visibleStored);
    store(kHeightValue, heightStored);

    const auto page = shownPage();
    QVERIFY(page);
    QToolButton *button = page->form()->treemapButton;
    QWidget *pane = treemapPane(*page);
    QCOMPARE(button->isChecked(), visible);
    QCOMPARE(pane->isVisible(), visible);
    // Reading wrote nothing back.
    QCOMPARE(stored(kVisibleValue), visibleStored.typeId() == QMetaType::UInt ? visibleStored.toUInt() : 0xDEADBEEF);
    QCOMPARE(stored(kHeightValue), heightStored.typeId() == QMetaType::UInt ? heightStored.toUInt() : 0xDEADBEEF);
    if (!visible)
        button->click();   // the height applies once it is shown
    QVERIFY(pane->isVisible());
    QVERIFY(waitForImage(page->treemapView));
    if (height >= 0) {
        QCOMPARE(pane->height(), height);
    } else {
        // As tall as it can be: the tree's row is down to its minimum.
        const QWidget *top = page->findChild<QWidget *>(QStringLiteral("generalTreePane"));
        QCOMPARE(top->height(), qMax(top->minimumSizeHint().height(), top->minimumHeight()));
        QVERIFY(pane->height() > kDefaultHeight);
    }
}

void tst_GeneralTreemap::draggedHeightIsStoredAndReadBack()
{
    int dragged = 0;
    {
        const auto page = shownPage();
        QVERIFY(page);
        QWidget *pane = treemapPane(*page);
        QCOMPARE(pane->height(), kDefaultHeight);
        dragHandle(splitter(*page), -70);
        dragged = pane->height();
        QCOMPARE(dragged, kDefaultHeight + 70);
        QCOMPARE(stored(kHeightValue), quint32(dragged));

        // A smaller window takes from the tree's row first; made larger again,
        // it gives the treemap back the height it was given.
        page->resize(1100, 700);
        QCoreApplication::processEvents();
        page->resize(1100, 1000);
        QCoreApplication::processEvents();
        QCOMPARE(pane->height(), dragged);
    }
    const auto page = shownPage();
    QVERIFY(page);
    QCOMPARE(treemapPane(*page)->height(), dragged);
}

void tst_GeneralTreemap::selectedRowIsOutlined_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("outlined");

    QTest::newRow("scanned-folder-is-the-whole-map") << QString() << false;
    QTest::newRow("folder-below-the-top") << QStringLiteral("big") << true;
    QTest::newRow("folder-two-levels-down") << QStringLiteral("big/sub2") << true;
    QTest::newRow("folder-with-one-file") << QStringLiteral("mid") << true;
}

void tst_GeneralTreemap::selectedRowIsOutlined()
{
    QFETCH(QString, row);
    QFETCH(bool, outlined);
    const auto page = shownPage();
    QVERIFY(page);
    TreemapView *view = page->treemapView;
    QVERIFY(waitForImage(view));
    // From another row, so that the selection changes whichever row is asked for.
    page->form()->treeView->setCurrentIndex(rowAt(page->generalModel, namesOf(QStringLiteral("small"))));

    const QModelIndex index = rowAt(page->generalModel, namesOf(row));
    QVERIFY(index.isValid());
    page->form()->treeView->setCurrentIndex(index);
    QCOMPARE(view->rootFolder(), ResultTree::kRoot);
    if (!outlined) {
        QCOMPARE(view->selectedEntry(), kNoEntry);
        QVERIFY(view->selectionRect().isNull());
        return;
    }
    const quint32 record = recordAt(*page->resultTree, namesOf(row));
    QVERIFY(record != kNoEntry);
    QCOMPARE(view->selectedEntry(), record);
    QVERIFY(!view->entryRect(record).isEmpty());
    QCOMPARE(view->selectionRect(), view->entryRect(record));
}

void tst_GeneralTreemap::clickedTileSelectsItsFoldersRow_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("row");

    QTest::newRow("file-of-the-scanned-folder") << QStringLiteral("top.bin") << QString();
    QTest::newRow("file-of-a-folder") << QStringLiteral("big/b.bin") << QStringLiteral("big");
    QTest::newRow("file-two-levels-down") << QStringLiteral("big/sub2/y.bin") << QStringLiteral("big/sub2");
    QTest::newRow("folder-of-one-file") << QStringLiteral("mid/c.jpg") << QStringLiteral("mid");
}

void tst_GeneralTreemap::clickedTileSelectsItsFoldersRow()
{
    QFETCH(QString, file);
    QFETCH(QString, row);
    const auto page = shownPage();
    QVERIFY(page);
    TreemapView *view = page->treemapView;
    QVERIFY(waitForImage(view));
    page->form()->treeView->setCurrentIndex(rowAt(page->generalModel, namesOf(QStringLiteral("small"))));

    const quint32 record = recordAt(*page->resultTree, namesOf(file));
    QVERIFY(record != kNoEntry);
    const QRect tile = view->entryRect(record);
    QVERIFY2(!tile.isEmpty(), qPrintable(file + QLatin1String(" has no tile")));
    QTest::mouseClick(view, Qt::LeftButton, {}, tile.center());

    QCOMPARE(currentRowPath(*page), row);
    QVERIFY(page->form()->treeView->selectionModel()->isSelected(page->form()->treeView->currentIndex()));
    // The file stays outlined, not its folder.
    QCOMPARE(view->selectedEntry(), record);
    QCOMPARE(view->selectionRect(), tile);
}

void tst_GeneralTreemap::folderTileReachedByKeysSelectsItsRow()
{
    const auto page = shownPage();
    QVERIFY(page);
    TreemapView *view = page->treemapView;
    QVERIFY(waitForImage(view));
    // The first key picks the root's largest entry: "big", 8300 bytes.
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->selectedEntry(), recordAt(*page->resultTree, namesOf(QStringLiteral("big"))));
    QCOMPARE(currentRowPath(*page), QStringLiteral("big"));
    QTest::keyClick(view, Qt::Key_Right);   // then the next largest: "mid"
    QCOMPARE(currentRowPath(*page), QStringLiteral("mid"));
}

void tst_GeneralTreemap::doubleClickZoomsAndTheTreeMovesTheRoot()
{
    const auto page = shownPage();
    QVERIFY(page);
    TreemapView *view = page->treemapView;
    QTreeView *treeView = page->form()->treeView;
    QVERIFY(waitForImage(view));
    const ResultTree &result = *page->resultTree;
    const quint32 big = recordAt(result, namesOf(QStringLiteral("big")));
    const quint32 deepFile = recordAt(result, namesOf(QStringLiteral("big/sub2/y.bin")));

    // A file's tile opens the root's subfolder that holds it.
    QTest::mouseDClick(view, Qt::LeftButton, {}, view->entryRect(deepFile).center());
    QCOMPARE(view->rootFolder(), big);
    QCOMPARE(currentRowPath(*page), QStringLiteral("big"));
    QVERIFY(waitForImage(view, big));
    QCOMPARE(view->selectedEntry(), kNoEntry);

    // A row below the root is outlined; the root stays.
    treeView->setCurrentIndex(rowAt(page->generalModel, namesOf(QStringLiteral("big/sub2"))));
    QCOMPARE(view->rootFolder(), big);
    QCOMPARE(view->selectedEntry(), recordAt(result, namesOf(QStringLiteral("big/sub2"))));
    QCOMPARE(view->selectionRect(), view->entryRect(view->selectedEntry()));

    // Another branch becomes the root; the row above it brings the top back.
    treeView->setCurrentIndex(rowAt(page->generalModel, namesOf(QStringLiteral("mid"))));
    QCOMPARE(view->rootFolder(), recordAt(result, namesOf(QStringLiteral("mid"))));
    treeView->setCurrentIndex(rowAt(page->generalModel, {}));
    QCOMPARE(view->rootFolder(), ResultTree::kRoot);
    QVERIFY(waitForImage(view));
    QVERIFY(!view->entryRect(deepFile).isEmpty());
}

void tst_GeneralTreemap::namesThatLookAlikeKeepTheirRecords_data()
{
    // Two folders each, the first the larger; their names show alike, or the same.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");

    QTest::newRow("composed-and-decomposed-accent") << QByteArray("caf\xc3\xa9") << QByteArray("cafe\xcc\x81");
#ifdef Q_OS_LINUX
    // Not UTF-8: both show as the same text with a replacement character.
    QTest::newRow("invalid-bytes-shown-alike") << QByteArray("dup\xff") << QByteArray("dup\xfe");
#endif
}

void tst_GeneralTreemap::namesThatLookAlikeKeepTheirRecords()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QVERIFY(tree->addFileRaw(first + "/one.bin", 4000));
    QVERIFY(tree->addFileRaw(second + "/two.bin", 3500));
    const auto page = shownPage();
    QVERIFY(page);
    TreemapView *view = page->treemapView;
    QVERIFY(waitForImage(view));
    const ResultTree &result = *page->resultTree;

    for (const auto &[folder, file, other] :
         {std::tuple{first, QByteArray("one.bin"), second}, std::tuple{second, QByteArray("two.bin"), first}}) {
        const QModelIndex row = rowAt(page->generalModel, {folder});
        const QModelIndex otherRow = rowAt(page->generalModel, {other});
        QVERIFY(row.isValid() && otherRow.isValid());
        // The row picks its own folder.
        page->form()->treeView->setCurrentIndex(otherRow);
        page->form()->treeView->setCurrentIndex(row);
        QCOMPARE(view->selectedEntry(), recordAt(result, {folder}));
        // Its file's tile picks the row.
        page->form()->treeView->setCurrentIndex(otherRow);
        const QRect tile = view->entryRect(recordAt(result, {folder, file}));
        QVERIFY(!tile.isEmpty());
        QTest::mouseClick(view, Qt::LeftButton, {}, tile.center());
        QCOMPARE(page->form()->treeView->currentIndex(), row);
    }
}

void tst_GeneralTreemap::savedScanShowsTheTreemap()
{
    QTemporaryDir files;
    const QString saved = files.filePath(QStringLiteral("scan.json"));
    {
        const auto page = shownPage();
        QVERIFY(page);
        QString error;
        QVERIFY2(saveScanFile(*page->resultTree, saved, SavedScanInfo(), &error), qPrintable(error));
    }
    DiskUsageScanProgressForm page;
    page.resize(1100, 1000);
    page.show();
    QSignalSpy finished(&page, &DiskUsageScanProgressForm::scanFinish);
    page.sizeMode = DiskUsageGlobal::SizeMode::FileSize;
    page.openSavedScan(saved);
    QVERIFY(finished.wait(20000));
    QVERIFY(page.savedScan);
    TreemapView *view = page.treemapView;
    QVERIFY(view->isVisible());
    QVERIFY(waitForImage(view));

    const quint32 file = recordAt(*page.resultTree, namesOf(QStringLiteral("big/sub2/y.bin")));
    QVERIFY(file != kNoEntry);
    QTest::mouseClick(view, Qt::LeftButton, {}, view->entryRect(file).center());
    QCOMPARE(currentRowPath(page), QStringLiteral("big/sub2"));
}

void tst_GeneralTreemap::changedResultIsDrawn_data()
{
    QTest::addColumn<QString>("deleted");   // a folder deleted from its row; "" to change the measure
    QTest::addColumn<QString>("root");      // the treemap's root after it; "" for the top

    QTest::newRow("folder-below-the-root-deleted") << QStringLiteral("big/sub2") << QStringLiteral("big");
    QTest::newRow("the-root-itself-deleted") << QStringLiteral("big") << QString();
    // The page selects the top row again: the treemap goes with it.
    QTest::newRow("measure-changed") << QString() << QString();
}

void tst_GeneralTreemap::changedResultIsDrawn()
{
    QFETCH(QString, deleted);
    QFETCH(QString, root);
    RecordingShellBackend shell;
    const auto page = shownPage();
    QVERIFY(page);
    TreemapView *view = page->treemapView;
    QTreeView *treeView = page->form()->treeView;
    QVERIFY(waitForImage(view));
    const std::shared_ptr<const ResultTree> before = page->resultTree;
    const quint32 big = recordAt(*before, namesOf(QStringLiteral("big")));
    const QRect inBig = view->entryRect(recordAt(*before, namesOf(QStringLiteral("big/b.bin"))));
    QTest::mouseDClick(view, Qt::LeftButton, {}, inBig.center());
    QCOMPARE(view->rootFolder(), big);

    QSignalSpy changed(page.get(), &DiskUsageScanProgressForm::resultChanged);
    quint32 gone = kNoEntry;
    if (deleted.isEmpty()) {
        QComboBox *measure = page->sizeModeBox;
        const int other = measure->currentIndex() == 0 ? 1 : 0;
        Q_EMIT measure->activated(other);
    } else {
        gone = recordAt(*before, namesOf(deleted));
        treeView->setCurrentIndex(rowAt(page->generalModel, namesOf(deleted)));
        treeView->setFocus();
        QCOMPARE(page->chosenItem().path, QFile::encodeName(tree->pathOf(deleted)));
        shell.answers = {true};
        page->deleteAction->trigger();
    }
    QVERIFY(changed.wait(30000));
    // The tree keeps the columns it was set up with.
    for (int column : {4, 5, 6, 7, 8})
        QVERIFY2(treeView->isColumnHidden(column), qPrintable(QString::number(column)));
    QVERIFY(!treeView->isColumnHidden(1));

    // The changed result is drawn, from the same root while it is there and
    // the tree's selection is below it.
    const quint32 expectedRoot = root.isEmpty() ? ResultTree::kRoot : big;
    QCOMPARE(view->rootFolder(), expectedRoot);
    if (!deleted.isEmpty()) {
        QVERIFY(page->resultTree != before);
        QVERIFY(!QFileInfo::exists(tree->pathOf(deleted)));
        QVERIFY(waitForImage(view, expectedRoot));
        QCOMPARE(view->layout().tileOf(gone), -1);
    }
    // A row below the root is outlined, the root kept: its row is known again.
    const QString below = root.isEmpty() ? QStringLiteral("mid") : QStringLiteral("big/sub1");
    treeView->setCurrentIndex(rowAt(page->generalModel, namesOf(below)));
    QCOMPARE(view->rootFolder(), expectedRoot);
    QCOMPARE(view->selectedEntry(), recordAt(*page->resultTree, namesOf(below)));
}

void tst_GeneralTreemap::backLetsGoOfTheTreemapAndTheResult()
{
    const auto page = shownPage();
    QVERIFY(page);
    TreemapView *view = page->treemapView;
    QVERIFY(waitForImage(view));
    const std::weak_ptr<const ResultTree> result = page->resultTree;
    QSignalSpy back(page.get(), &DiskUsageScanProgressForm::backToMain);
    page->form()->backButton->click();
    QVERIFY(back.wait(20000));
    QVERIFY(view->image().isNull());
    QVERIFY(view->layout().isEmpty());
    // The release thread had the last reference; the view's own thread lets
    // go of the view's share as soon as it is told to.
    QVERIFY(QTest::qWaitFor([&] { return result.expired(); }, 20000));
}

QTEST_MAIN(tst_GeneralTreemap)
#include "tst_generaltreemap.moc"
