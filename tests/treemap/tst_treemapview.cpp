// SPDX-License-Identifier: GPL-3.0-or-later
// The treemap view offscreen, driven as a user drives it: its image arrives
// from its thread, clicks pick entries, a double-click, Enter and Backspace
// move the root, the arrows move among siblings, the tool tip names the entry,
// and the image and tiles go when cleared or hidden.

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFont>
#include <QHelpEvent>
#include <QPalette>
#include <QPointer>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QToolTip>

#include "diskusageglobal.h"
#include "filetypecatalogue.h"
#include "resulttree.h"
#include "treemapfixtures.h"
#include "treemaplegend.h"
#include "treemapview.h"

using namespace TreemapFixtures;

namespace {

#ifdef Q_OS_WIN
// An absolute path in the platform's own form; the rows for the tool tip spell out the same path
// with the same separators.
const char *const kScannedFolder = "C:\\scanned";
#else
const char *const kScannedFolder = "/scanned";
#endif

// The top holds three folders and two files; "docs" holds a folder with a
// file too small to draw and one of only such files, "dust", as "crumbs" is.
std::shared_ptr<ResultTree> makeTree(const char *rootPath = kScannedFolder)
{
    TreeBuilder builder(rootPath);
    // add returns the record of the first entry, and the others follow it in order: music is top +
    // 1 and crumbs top + 4. Changing the order here means changing these offsets below.
    const Index top = builder.add(ResultTree::kRoot, {folder("docs"), folder("music"), file("big.iso", 500000),
                                                      file("readme", 20000), folder("crumbs")});
    const Index docs = builder.add(top, {file("report.pdf", 400000), file("notes.txt", 100000), folder("old"),
                                         folder("dust")});
    // The map of 400 by 300 has 120,000 pixels for about 1.5 million bytes, so the 10 bytes of
    // tiny.txt come to less than one pixel.
    builder.add(docs + 2, {file("a.doc", 60000), file("tiny.txt", 10)});
    // At 1 byte a speck has under a tenth of a pixel, but 2000 of them give the folder about 150
    // pixels of its own. They share one name, so none can be picked out by recordAt.
    builder.add(docs + 3, std::vector<Item>(2000, file("speck", 1)));
    builder.add(top + 1, {file("song.mp3", 300000), file("other.mp3", 150000)});
    std::vector<Item> crumbs;
    for (int i = 0; i < 3000; ++i)
        crumbs.push_back(file("c" + std::to_string(i), 1));
    builder.add(top + 4, crumbs);
    return builder.take();
}

// The record reached from the top by names; kNoEntry when there is none.
Index recordAt(const ResultTree &tree, const QStringList &names)
{
    // With no names the top itself is the answer, which the Backspace test uses for the parent of
    // a folder at the top.
    Index record = ResultTree::kRoot;
    for (const QString &name : names) {
        const ResultTree::Entry &entry = tree.entry(record);
        Index found = TreemapView::kNoEntry;
        // A folder's children are one unbroken run of records. The loop doesn't stop at a match,
        // so the last of several equal names is taken.
        for (Index child = entry.firstChild(); child < entry.firstChild() + entry.childCount(); ++child) {
            if (tree.name(child) == name.toStdString())
                found = child;
        }
        if (found == TreemapView::kNoEntry)
            return found;
        record = found;
    }
    return record;
}

// A view showing tree, its first image made.
struct Shown
{
    // The test keeps its own share of the tree, to look records up and to count who else holds it.
    // Members are destroyed in reverse order, so the view goes before this share does.
    std::shared_ptr<ResultTree> tree;
    std::unique_ptr<TreemapView> view;
};

// Returns false when no image came in time, so callers wrap it in QVERIFY, which can end the test
// only from the test's own function.
bool show(Shown &shown, std::shared_ptr<ResultTree> tree, const QSize &size = QSize(400, 300))
{
    // The share is moved, not copied: apart from the view, shown.tree is then the only holder when
    // the caller passes a fresh tree, and the test of clear counts on that.
    shown.tree = std::move(tree);
    shown.view = std::make_unique<TreemapView>();
    shown.view->resize(size);
    shown.view->show();
    shown.view->setResult(shown.tree, DiskUsageGlobal::defaultCatalogue());
    // The wait runs the event loop, without which the image made in the view's thread could not be
    // delivered.
    return QTest::qWaitFor([&] { return !shown.view->image().isNull(); });
}

// The centre of the largest drawn file, in the widget.
Index largestFile(const TreemapView &view)
{
    // What comes back is the file's record and not a point; callers find its place with entryRect.
    int largest = -1;
    qint64 largestArea = 0;
    for (int tile = 0; tile < view.layout().tileCount(); ++tile) {
        const TreemapTile &shown = view.layout().tile(tile);
        const qint64 area = qint64(shown.width()) * shown.height();
        // Starting from an area of 0 leaves out tiles without pixels, and the strict comparison
        // keeps the first of equal files.
        if (!shown.isFolder() && area > largestArea) {
            largest = tile;
            largestArea = area;
        }
    }
    // Tile numbers belong to one layout, while a record stays valid as long as the tree does.
    return largest < 0 ? TreemapView::kNoEntry : view.layout().tile(largest).record();
}

} // namespace

// The tests of the view make a tree and a view of their own, so no root or selection carries over.
// The view changes its root and selection at once but draws in its thread: checks on the former
// compare directly, checks on a new image or layout wait for imageReady or try again until they
// hold.
class TestTreemapView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theImageArrivesFromItsThread()
    {
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        // The image is in device pixels: at a ratio of 2 this widget of 400 by 300 has an image of
        // 800 by 600.
        QCOMPARE(view.image().size(), QSize(400, 300) * view.devicePixelRatioF());
        QVERIFY(!view.layout().isEmpty());
        QCOMPARE(view.layout().root(), ResultTree::kRoot);
        // Memory is the image's bytes plus 16 for each tile. At a ratio of 1 and 4 bytes a pixel
        // the image takes 480,000, and 100 tiles would add 1,600.
        QCOMPARE(view.memoryBytes(),
                 std::size_t(view.image().sizeInBytes()) + std::size_t(view.layout().tileCount()) * 16);
    }

    void aClickPicksTheEntryUnderIt()
    {
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        const Index record = largestFile(view);
        QVERIFY(record != TreemapView::kNoEntry);
        QSignalSpy clicked(&view, &TreemapView::entryClicked);
        // entryRect is in the widget's coordinates, as mouse events are, so nothing is scaled
        // here.
        QTest::mouseClick(&view, Qt::LeftButton, {}, view.entryRect(record).center());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toUInt(), record);
        QCOMPARE(view.selectedEntry(), record);
        QCOMPARE(view.selectionRect(), view.entryRect(record));
    }

    void aDoubleClickMakesTheFolderTheRoot_data()
    {
        QTest::addColumn<QStringList>("clicked");
        QTest::addColumn<QStringList>("root");
        QTest::newRow("a file of a folder at the top: that folder")
            << QStringList{QStringLiteral("docs"), QStringLiteral("report.pdf")} << QStringList{QStringLiteral("docs")};
        // A double-click on a file goes down one level from the present root, however deep the
        // file lies: a.doc is in old, but docs becomes the root.
        QTest::newRow("a file two levels down: the folder at the top")
            << QStringList{QStringLiteral("docs"), QStringLiteral("old"), QStringLiteral("a.doc")}
            << QStringList{QStringLiteral("docs")};
        // On a folder's own area that folder is meant, so here two levels are passed at once.
        QTest::newRow("a folder's own area two levels down: that folder")
            << QStringList{QStringLiteral("docs"), QStringLiteral("dust")}
            << QStringList{QStringLiteral("docs"), QStringLiteral("dust")};
    }
    void aDoubleClickMakesTheFolderTheRoot()
    {
        QFETCH(QStringList, clicked);
        QFETCH(QStringList, root);
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        const Index target = recordAt(*shown.tree, clicked);
        const Index folder = recordAt(*shown.tree, root);
        const QPoint point = view.entryRect(target).center();
        // Makes sure the centre really belongs to the target and not to something drawn over it.
        // hitTest takes device pixels, hence the scaling.
        QCOMPARE(view.layout().hitTest(point * view.devicePixelRatioF()), target);
        // The spies must exist before the double-click, or signals sent during it would be missed.
        QSignalSpy activated(&view, &TreemapView::folderActivated);
        QSignalSpy ready(&view, &TreemapView::imageReady);
        // A double-click also sends ordinary presses and releases, and the folder must still be
        // activated just once.
        QTest::mouseDClick(&view, Qt::LeftButton, {}, point);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toUInt(), folder);
        QCOMPARE(view.rootFolder(), folder);
        // rootFolder has changed by now, but the layout is still that of the old root until the
        // new image arrives.
        QVERIFY(ready.wait());
        QCOMPARE(view.layout().root(), folder);
        QCOMPARE(view.layout().tile(0).rect(), QRect(QPoint(0, 0), view.image().size()));
    }

    void backspaceGoesUpALevel_data()
    {
        QTest::addColumn<QStringList>("root");
        QTest::addColumn<bool>("byDoubleClicks");
        QTest::newRow("from a folder double-clicked") << QStringList{QStringLiteral("docs")} << true;
        // With no tiles to go by, the view's thread looks up the folder's path.
        QTest::newRow("from a folder set from outside while hidden")
            << QStringList{QStringLiteral("docs"), QStringLiteral("old")} << false;
    }
    void backspaceGoesUpALevel()
    {
        QFETCH(QStringList, root);
        QFETCH(bool, byDoubleClicks);
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        const Index folder = recordAt(*shown.tree, root);
        // Dropping the last name gives the parent: docs and old become docs, and docs alone
        // becomes an empty list, which stands for the top.
        const Index parent = recordAt(*shown.tree, root.mid(0, root.size() - 1));
        QSignalSpy ready(&view, &TreemapView::imageReady);
        if (byDoubleClicks) {
            // The centre of docs may lie on something inside it; by the rule for double-clicks
            // docs becomes the root all the same.
            QTest::mouseDClick(&view, Qt::LeftButton, {}, view.entryRect(folder).center());
        } else {
            // Hiding drops the tiles, so the root is set while there is no layout to read its
            // parents from.
            view.hide();
            view.setRootFolder(folder);
            view.show();
        }
        QCOMPARE(view.rootFolder(), folder);
        QVERIFY(ready.wait());
        // Made only after the first move, so that the activation by the double-click isn't counted
        // with that by Backspace.
        QSignalSpy up(&view, &TreemapView::rootUpRequested);
        QSignalSpy activated(&view, &TreemapView::folderActivated);
        QTest::keyClick(&view, Qt::Key_Backspace);
        QCOMPARE(up.count(), 1);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toUInt(), parent);
        QCOMPARE(view.rootFolder(), parent);
        QTRY_COMPARE(view.layout().root(), parent);
    }

    void backspaceAtTheTopStaysThere()
    {
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        QSignalSpy up(&view, &TreemapView::rootUpRequested);
        QSignalSpy activated(&view, &TreemapView::folderActivated);
        QTest::keyClick(&view, Qt::Key_Backspace);
        // The request to go up is signalled even at the top; only the activation is left out,
        // since there is no folder to move to.
        QCOMPARE(up.count(), 1);
        QCOMPARE(activated.count(), 0);
        QCOMPARE(view.rootFolder(), ResultTree::kRoot);
    }

    void enterZoomsIntoASelectedFolder_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("zooms");
        QTest::newRow("a folder") << QStringList{QStringLiteral("music")} << true;
        // Unlike a double-click on a file, Enter goes straight to the selected folder, through any
        // levels between.
        QTest::newRow("a folder two levels down") << QStringList{QStringLiteral("docs"), QStringLiteral("old")}
                                                  << true;
        // Enter on a file must leave the root where it is and send nothing.
        QTest::newRow("a file") << QStringList{QStringLiteral("big.iso")} << false;
    }
    void enterZoomsIntoASelectedFolder()
    {
        QFETCH(QStringList, selected);
        QFETCH(bool, zooms);
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        const Index record = recordAt(*shown.tree, selected);
        view.setSelectedEntry(record);
        QSignalSpy activated(&view, &TreemapView::folderActivated);
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(activated.count(), zooms ? 1 : 0);
        QCOMPARE(view.rootFolder(), zooms ? record : ResultTree::kRoot);
        if (zooms)
            QTRY_COMPARE(view.layout().root(), record);
    }

    void arrowsMoveAmongSiblings_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QList<int>>("steps");   // the sibling moved to after each key, from the first child
        // With nothing selected the first key picks the first child, step 0; the next two go to 1
        // and 2, and Left returns to 1.
        QTest::newRow("right, right, left") << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}
                                            << QList<int>{0, 1, 2, 1};
        QTest::newRow("down, down, up") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}
                                        << QList<int>{0, 1, 2, 1};
        // There is no wrapping round: Left at step 0 stays at 0.
        QTest::newRow("left from the first stays") << QList<int>{Qt::Key_Right, Qt::Key_Left} << QList<int>{0, 0};
    }
    void arrowsMoveAmongSiblings()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, steps);
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        const TreemapLayout &layout = view.layout();
        std::vector<Index> siblings;
        // Siblings are gathered in the order of the tiles, the order the arrows follow, which need
        // not be that of the records. A negative tile ends the chain.
        for (int tile = layout.firstChildTile(0); tile >= 0; tile = layout.nextSiblingTile(tile))
            siblings.push_back(layout.tile(tile).record());
        // The steps reach index 2, so fewer than three drawn siblings would be read past the end.
        QVERIFY(siblings.size() >= 3);
        QSignalSpy clicked(&view, &TreemapView::entryClicked);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QTest::keyClick(&view, Qt::Key(keys.at(i)));
            const Index expected = siblings[std::size_t(steps.at(i))];
            QCOMPARE(view.selectedEntry(), expected);
            QCOMPARE(view.selectionRect(), view.entryRect(expected));
            QCOMPARE(clicked.last().at(0).toUInt(), expected);
        }
    }

    void theToolTipNamesThePathAndSize_data()
    {
        QTest::addColumn<QString>("rootPath");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("path");
#ifdef Q_OS_WIN
        QTest::newRow("a file at the top") << "C:\\scanned" << QStringList{"big.iso"} << "C:\\scanned\\big.iso";
        QTest::newRow("a file two levels down")
            << "C:\\scanned" << QStringList{"docs", "report.pdf"} << "C:\\scanned\\docs\\report.pdf";
        QTest::newRow("a folder of entries too small to draw")
            << "C:\\scanned" << QStringList{"crumbs"} << "C:\\scanned\\crumbs";
        QTest::newRow("a file in a drive's top folder") << "C:\\" << QStringList{"docs", "report.pdf"}
                                                        << "C:\\docs\\report.pdf";
#else
        QTest::newRow("a file at the top") << "/scanned" << QStringList{"big.iso"} << "/scanned/big.iso";
        QTest::newRow("a file two levels down")
            << "/scanned" << QStringList{"docs", "report.pdf"} << "/scanned/docs/report.pdf";
        QTest::newRow("a folder of entries too small to draw")
            << "/scanned" << QStringList{"crumbs"} << "/scanned/crumbs";
        // The root's path already ends in a separator, and joining must not add a second one:
        // /docs and not //docs.
        QTest::newRow("a file in the file system's top folder") << "/" << QStringList{"docs", "report.pdf"}
                                                                << "/docs/report.pdf";
#endif
    }
    void theToolTipNamesThePathAndSize()
    {
        QFETCH(QString, rootPath);
        QFETCH(QStringList, names);
        QFETCH(QString, path);
        // Kept in a variable so that the pointer handed to makeTree stays valid while the tree is
        // built.
        const QByteArray root = rootPath.toUtf8();
        Shown shown;
        QVERIFY(show(shown, makeTree(root.constData())));
        TreemapView &view = *shown.view;
        const Index record = recordAt(*shown.tree, names);
        // The tile's centre, or for a folder a point of it that is its own.
        QPoint point = view.entryRect(record).center();
        // Without this a wrong text below could come from the point lying on another entry.
        QCOMPARE(view.layout().hitTest(point * view.devicePixelRatioF()), record);
        // Two lines: the full path, then the size as text. For crumbs that is the sum of its 3000
        // files of 1 byte.
        const QString expected = path + QLatin1Char('\n')
            + DiskUsageGlobal::sizeToText(qint64(bytesOf(*shown.tree)[record]));
        QCOMPARE(view.toolTipAt(point), expected);
        // The same text shown when the pointer rests there.
        QHelpEvent event(QEvent::ToolTip, point, view.mapToGlobal(point));
        QApplication::sendEvent(&view, &event);
        // The tip need not be up when sendEvent returns, so the check is repeated for a while.
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), expected);
        // The tip is shared by the whole application; left up, it could answer for the next row.
        QToolTip::hideText();
    }

    void theSelectionOfAnEntryTooSmallOutlinesItsFolder()
    {
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        const Index tiny = recordAt(*shown.tree, {QStringLiteral("docs"), QStringLiteral("old"), QStringLiteral("tiny.txt")});
        const Index old = recordAt(*shown.tree, {QStringLiteral("docs"), QStringLiteral("old")});
        // -1 means the entry has no tile, the condition this test depends on; its folder must have
        // one.
        QCOMPARE(view.layout().tileOf(tiny), -1);
        QVERIFY(view.layout().tileOf(old) >= 0);
        view.setSelectedEntry(tiny);
        QCOMPARE(view.selectedEntry(), tiny);
        // The entry itself stays selected, and only the outline falls back to the nearest folder
        // drawn. It may come a little later than the selection, hence the repeated check.
        QTRY_COMPARE(view.selectionRect(), view.entryRect(old));
        view.setSelectedEntry(TreemapView::kNoEntry);
        QCOMPARE(view.selectionRect(), QRect());
    }

    void onlyFoldersBecomeTheRoot()
    {
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        view.setRootFolder(recordAt(*shown.tree, {QStringLiteral("big.iso")}));
        QCOMPARE(view.rootFolder(), ResultTree::kRoot);
        // Records run from 0 to size() - 1, so this is the first number beyond them. It must be
        // refused like the file above.
        view.setRootFolder(Index(shown.tree->size()));
        QCOMPARE(view.rootFolder(), ResultTree::kRoot);
    }

    void clearLetsGoOfEverything()
    {
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        // Something is selected first, so that clear has a selection to drop.
        view.setSelectedEntry(largestFile(view));
        view.clear();
        QVERIFY(view.image().isNull());
        QVERIFY(view.layout().isEmpty());
        QCOMPARE(view.memoryBytes(), std::size_t(0));
        QCOMPARE(view.selectedEntry(), TreemapView::kNoEntry);
        QCOMPARE(view.rootFolder(), ResultTree::kRoot);
        // Nor does the tree stay held.
        QTRY_COMPARE(shown.tree.use_count(), 1L);
    }

    void hidingLetsGoAndShowingMakesAgain()
    {
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        view.hide();
        QVERIFY(view.image().isNull());
        QCOMPARE(view.memoryBytes(), std::size_t(0));
        // setResult isn't called again: the view keeps its tree through hiding and makes the image
        // anew from it.
        view.show();
        QTRY_VERIFY(!view.image().isNull());
        QVERIFY(!view.layout().isEmpty());
    }

    void theLastSizeWins()
    {
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        for (int step = 1; step <= 12; ++step) {
            // The sizes go down to 280 by 216 at the twelfth step.
            view.resize(400 - 10 * step, 300 - 7 * step);
            // Delivers the resize now, so that a later size can overtake an image still being made
            // for an earlier one.
            QCoreApplication::processEvents();
        }
        const QSize last = view.size() * view.devicePixelRatioF();
        // Images of sizes passed on the way may still arrive, so the check goes on until the last
        // one is there.
        QTRY_COMPARE(view.image().size(), last);
        QCOMPARE(view.layout().tile(0).rect(), QRect(QPoint(0, 0), last));
    }

    void aPaletteChangeMakesANewImage()
    {
        Shown shown;
        QVERIFY(show(shown, makeTree()));
        TreemapView &view = *shown.view;
        // Made after the first image has arrived, so that only an image made for the new palette
        // can satisfy the wait.
        QSignalSpy ready(&view, &TreemapView::imageReady);
        QPalette dark(Qt::white, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
        dark.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
        view.setPalette(dark);
        QVERIFY(ready.wait());
        QVERIFY(!view.image().isNull());
    }

    void theLegendNamesEveryColourShown_data()
    {
        QTest::addColumn<int>("disabled");   // a category turned off; -1 for none
        QTest::newRow("every category on") << -1;
        QTest::newRow("audio turned off") << 1;
    }
    void theLegendNamesEveryColourShown()
    {
        QFETCH(int, disabled);
        QList<DiskUsageGlobal::TFileTypeCategory> categories = DiskUsageGlobal::defaultCatalogue();
        if (disabled >= 0)
            categories[disabled].enabled = false;
        // The legend is given the same colours that the checks below read, so the two can't differ
        // by palette.
        const TreemapColours colours = TreemapColours::forPalette(QPalette());
        TreemapLegend legend;
        legend.setCategories(categories, colours);
        const QList<TreemapLegend::Item> &items = legend.items();
        // With every category on there is one item more than categories, for the other files. With
        // one turned off its item goes, and the count equals that of the categories.
        QCOMPARE(items.size(), categories.size() + (disabled >= 0 ? 0 : 1));
        // Runs behind position once a category is skipped: with 1 turned off, position 2 is item
        // 1.
        qsizetype item = 0;
        for (int position = 0; position < categories.size(); ++position) {
            if (position == disabled)
                continue;
            QCOMPARE(items.at(item).name, categories.at(position).name);
            QCOMPARE(items.at(item).colour, colours.fileColour(position));
            ++item;
        }
        QCOMPARE(items.last().colour, colours.otherFiles);
    }

    void theLegendWrapsWhenNarrow()
    {
        TreemapLegend legend;
        legend.setCategories(DiskUsageGlobal::defaultCatalogue());
        const int oneLine = legend.sizeHint().height();
        // At the width it asks for, the legend must fit in the height it asks for; that height is
        // the measure of one line below.
        QCOMPARE(legend.heightForWidth(legend.sizeHint().width()), oneLine);
        const int half = legend.heightForWidth(legend.sizeHint().width() / 2);
        QVERIFY(half >= 2 * oneLine);
        // At the smallest width it needs still more lines than at half.
        QVERIFY(legend.heightForWidth(legend.minimumSizeHint().width()) > half);

        // The names are measured again in a new font.
        const int width = legend.sizeHint().width();
        // A font is sized in points or in pixels. For one set in pixels the point size is -1, and
        // doubling that would give no usable size.
        QFont bigger = legend.font();
        if (bigger.pointSizeF() > 0)
            bigger.setPointSizeF(2 * bigger.pointSizeF());
        else
            bigger.setPixelSize(2 * bigger.pixelSize());
        legend.setFont(bigger);
        // Asks for more than half as much again, not exactly double: a width of 800 must grow
        // beyond 1,200.
        QVERIFY2(legend.sizeHint().width() > width * 3 / 2, qPrintable(QString::number(legend.sizeHint().width())));
        QCOMPARE(legend.heightForWidth(legend.sizeHint().width()), legend.sizeHint().height());
    }

    void destroyingItWhileItDrawsStopsTheThread()
    {
        TreeBuilder builder;
        std::vector<Item> files;
        // So many files make it likely that the thread is still at work when the view is deleted.
        for (int i = 0; i < 300000; ++i)
            files.push_back(file("f" + std::to_string(i) + ".mp3", quint64(i % 1013) * 77 + 1));
        builder.add(ResultTree::kRoot, files);
        std::shared_ptr<ResultTree> tree = builder.take();
        // The pointer becomes null by itself when the view is destroyed. The tree is held outside
        // the view, so its share can be counted afterwards.
        QPointer<TreemapView> view = new TreemapView;
        view->resize(800, 600);
        view->show();
        view->setResult(tree, DiskUsageGlobal::defaultCatalogue());
        QCoreApplication::processEvents();   // the request goes to the thread
        // The destructor must wait for the thread: the count below is compared once, with no
        // second try, so the thread's share has to be gone when delete returns.
        delete view;
        QVERIFY(view.isNull());
        // The thread has ended and let go of its share of the tree.
        QCOMPARE(tree.use_count(), 1L);
    }
};

// The view and the legend are widgets and need a full application object, which this macro makes
// before running the tests.
QTEST_MAIN(TestTreemapView)
#include "tst_treemapview.moc"
