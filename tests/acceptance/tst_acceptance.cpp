// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program in a real window, driven with clicks as a person would: scan a
// folder from its tile, read the result, pick rows and tiles of its treemap,
// visit every tab, go back, and close the window during a second scan.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>

#include "clickablelabel.h"
#include "diskusageform.h"
#include "diskusageglobal.h"
#include "diskusagescanprogressform.h"
#include "mainwindow.h"
#include "resulttree.h"
#include "settingsstore.h"
#include "sizemode.h"
#include "treemapview.h"

using DiskUsageGlobal::sizeToText;

namespace {

// Runs the program's main window against a few files of known sizes and compares names, totals and
// treemap records with figures worked out from them. main builds a private home before the
// application exists, then Qt Test calls the slots in the order of their declaration. The steps
// share one window and its results page, so a step starts from the state the one before it left:
// the scan precedes the tabs, the trashed folder is put back, and the close comes last. Modal
// windows are answered by timers set before the opening click.
struct FixtureFile
{
    const char *path;
    qint64 size;
};

// The Documents folder of the test's private home.
constexpr FixtureFile kFixture[] = {
    {"big.iso", 3000000},
    {"sub1/a.txt", 1048576},
    {"sub1/b.mp3", 524288},
    {"sub2/c.jpg", 100000},
    {"note.pdf", 10000},
};
// Comes to 4682864 bytes. It has to change together with kFixture, since the scan and trash steps
// compare the program's totals with it.
constexpr qint64 kFixtureTotal = 3000000 + 1048576 + 524288 + 100000 + 10000;

// Set before QApplication is made and deleted after the last step, which also removes the folder
// from disk. The path helpers below dereference it, so it must be set before they are called.
QTemporaryDir *privateHome = nullptr;

QString documentsPath()
{
    return privateHome->path() + QLatin1String("/Docs");
}

// A folder scanned in an earlier session and deleted while the program runs.
QString gonePath()
{
    return privateHome->path() + QLatin1String("/Gone");
}

// Creates the parent folders first, so "sub1/a.txt" needs no folder made beforehand. A short write
// counts as a failure, just like a file that cannot be opened.
bool writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A private home whose Documents folder is the fixture, and private settings.
void preparePrivateHome()
{
    privateHome = new QTemporaryDir;
    const QString home = privateHome->path();
    // These are set before QApplication exists, so the first look-up of a standard folder already
    // lands in the private home. XDG_DATA_HOME also decides where the Trash is, which
    // moveToTrashFromTheMenu relies on.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QLatin1String("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QLatin1String("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QLatin1String("/.cache")));
    // QStandardPaths reads the Documents folder from here and replaces $HOME itself, so Documents
    // leads to Docs.
    writeFile(home + QLatin1String("/.config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    for (const FixtureFile &file : kFixture)
        writeFile(documentsPath() + QLatin1Char('/') + QLatin1String(file.path), QByteArray(file.size, 'k'));
    writeFile(gonePath() + QLatin1String("/old.txt"), "x");
}

// The record of the entry named at the top of the scanned folder, or below one
// of its folders ("sub1/a.txt"); TreemapView::kNoEntry when there is none.
quint32 recordOf(const DiskUsageGlobal::ResultTree &tree, const QString &path)
{
    // Goes down one path component per pass: for "sub1/a.txt" the first pass finds sub1 among the
    // root's children, the second looks for a.txt among those of sub1.
    quint32 record = DiskUsageGlobal::ResultTree::kRoot;
    for (const QString &name : path.split(QLatin1Char('/'))) {
        const DiskUsageGlobal::ResultTree::Entry &entry = tree.entry(record);
        quint32 found = TreemapView::kNoEntry;
        // Children have consecutive record numbers: with firstChild 5 and childCount 3 the loop
        // tries 5, 6 and 7; with childCount 0 it tries none.
        for (quint32 child = entry.firstChild(); child < entry.firstChild() + entry.childCount(); ++child) {
            if (tree.name(child) == name.toStdString())
                found = child;
        }
        // A missing component ends the walk, since kNoEntry is not a record whose children could
        // be read.
        if (found == TreemapView::kNoEntry)
            return found;
        record = found;
    }
    return record;
}

} // namespace

class AcceptanceTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other slots; if it fails, Qt Test skips them. The rest follow in the order
    // below, and moving one changes the state the later ones find.
    void initTestCase();
    void homePage();
    void scanDocumentsFromItsTile();
    void treemapFollowsTheTree();
    void biggestFilesTab();
    void dataFilesTabAndDetails();
    void moveToTrashFromTheMenu();
    void backToHome();
    void missingRecentFolderIsRefused();
    void closeDuringSecondScan();

private:
    // A failed check in one of these helpers is recorded but returns from the helper alone; the
    // calling step goes on.
    void grab(const QString &name, QWidget *widget = nullptr);
    void clickTab(QTabWidget *tabs, int index);
    void startDocumentsScan();
    DiskUsageForm *home() const { return window->homePage(); }
    // Null while no results page is open; the steps read it as the sign that a scan has started or
    // that the program is back home.
    DiskUsageScanProgressForm *page() const { return home()->resultsPage; }

    MainWindow *window = nullptr;
};

void AcceptanceTest::initTestCase()
{
    // Pictures are taken from the screen and one click goes through the native window, so a run on
    // another platform plugin, such as offscreen, stops here.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The recent folder and the size mode are both written before MainWindow is made, so the
    // window finds them when it starts.
    QVERIFY(DiskUsageGlobal::writeRegString(DiskUsageGlobal::RegRoot::CurrentUser, DiskUsageGlobal::kSettingsKey,
                                            QStringLiteral("RecentFile1"), gonePath()));
    // The figures below are the fixture's file sizes.
    QVERIFY(DiskUsageGlobal::writeSizeMode(DiskUsageGlobal::SizeMode::FileSize));
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void AcceptanceTest::grab(const QString &name, QWidget *widget)
{
    if (!widget)
        widget = window;
    QTest::qWait(200);   // let the window manager-less server finish painting
    // Taken from the screen, not rendered by the widget, so it shows what was really painted.
    const QImage image = widget->screen()->grabWindow(widget->winId()).toImage();
    QVERIFY2(!image.isNull(), qPrintable(name));
    bool varied = false;
    const QRgb first = image.pixel(0, 0);
    // Samples every third pixel of every third row and stops at the first one that differs from
    // the top left corner. A window left unpainted comes out in one colour and fails.
    for (int y = 0; y < image.height() && !varied; y += 3)
        for (int x = 0; x < image.width() && !varied; x += 3)
            varied = image.pixel(x, y) != first;
    QVERIFY2(varied, qPrintable(QStringLiteral("the grab of %1 is a single colour").arg(name)));
    // Pictures are saved only when the variable names a folder; the checks above run either way.
    const QByteArray folder = qgetenv("KESTRUNE_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(QFile::decodeName(folder));
        image.save(QFile::decodeName(folder) + QLatin1Char('/') + name + QLatin1String(".png"));
    }
}

void AcceptanceTest::clickTab(QTabWidget *tabs, int index)
{
    QTabBar *bar = tabs->tabBar();
    // tabRect is in the tab bar's coordinates, so the click goes to the bar and not to the tab
    // widget.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QTRY_COMPARE(tabs->currentIndex(), index);
}

void AcceptanceTest::homePage()
{
    auto *tabs = home()->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QCOMPARE(tabs->currentIndex(), 0);
    grab(QStringLiteral("home"));
    clickTab(tabs, 2);
    grab(QStringLiteral("options"));
    clickTab(tabs, 0);
}

void AcceptanceTest::startDocumentsScan()
{
    auto *tabs = home()->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    clickTab(tabs, 1);
    QWidget *documentsTile = nullptr;
    for (QWidget *child : tabs->widget(1)->findChildren<QWidget *>()) {
        // Matching the class by its meta-object name finds the tile without needing its header.
        if (qstrcmp(child->metaObject()->className(), "DiskUsageFolderInfoForm") == 0) {
            documentsTile = child;   // created in index order: Documents first
            break;
        }
    }
    QVERIFY(documentsTile);
    grab(QStringLiteral("special-folders"));
    auto *start = documentsTile->findChild<QToolButton *>(QStringLiteral("startButton"));
    QVERIFY(start);
    QTest::mouseClick(start, Qt::LeftButton);
    // Checked without waiting: the click itself must have created the results page.
    QVERIFY(page());
}

void AcceptanceTest::scanDocumentsFromItsTile()
{
    startDocumentsScan();
    auto *tabs = page()->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    // The tabs becoming visible marks the end of the scan, so the figures below are read only
    // after it.
    QTRY_VERIFY_WITH_TIMEOUT(tabs->isVisible(), 30000);
    QCOMPARE(tabs->currentIndex(), 0);

    auto *tree = page()->findChild<QTreeView *>(QStringLiteral("treeView"));
    const QModelIndex current = tree->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(current.siblingAtColumn(0).data().toString(), QStringLiteral("Docs"));
    QCOMPARE(current.siblingAtColumn(1).data().toString(), sizeToText(kFixtureTotal));

    // The breakdown lists the folder's items, largest first, with their sizes.
    auto *breakdown = page()->findChild<QWidget *>(QStringLiteral("maxItemWidget"));
    QVERIFY(breakdown);
    QStringList shown;
    // Hidden and empty labels are left out, so a text counts only if the user can see it. The
    // check that follows asks whether each text is present, wherever it stands.
    for (QLabel *label : breakdown->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            shown.append(label->text());
    const QStringList expected = {
        QStringLiteral("Docs"), sizeToText(kFixtureTotal),
        QStringLiteral("big.iso"), sizeToText(3000000),
        QStringLiteral("sub1"), sizeToText(1048576 + 524288),
        QStringLiteral("sub2"), sizeToText(100000),
        QStringLiteral("note.pdf"), sizeToText(10000),
    };
    for (const QString &text : expected)
        QVERIFY2(shown.contains(text), qPrintable(QStringLiteral("breakdown lacks %1; shows %2").arg(text, shown.join(QLatin1String(" | ")))));
    // The four entries at the top of Docs have rows of their own, so nothing is left to sum up.
    QVERIFY(!shown.contains(QStringLiteral("Other Smaller Items")));

    // The treemap of the scanned folder below the tree.
    auto *treemap = page()->findChild<TreemapView *>(QStringLiteral("treemapView"));
    QVERIFY(treemap && treemap->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!treemap->image().isNull(), 30000);
    QCOMPARE(treemap->rootFolder(), DiskUsageGlobal::ResultTree::kRoot);
    grab(QStringLiteral("general"));
}

void AcceptanceTest::treemapFollowsTheTree()
{
    auto *tree = page()->findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *treemap = page()->findChild<TreemapView *>(QStringLiteral("treemapView"));
    QVERIFY(treemap && treemap->isVisible());
    QVERIFY(page()->resultTree);
    const DiskUsageGlobal::ResultTree &result = *page()->resultTree;
    const QModelIndex docs = tree->model()->index(0, 0);
    QModelIndex sub1;
    QModelIndex sub2;
    // Expects just two rows under Docs: whatever is not sub1 lands in sub2, and the check after
    // the loop confirms its name.
    for (int row = 0; row < tree->model()->rowCount(docs); ++row) {
        const QModelIndex index = tree->model()->index(row, 0, docs);
        (index.data().toString() == QLatin1String("sub1") ? sub1 : sub2) = index;
    }
    QCOMPARE(sub2.data().toString(), QStringLiteral("sub2"));

    // A row clicked in the tree is outlined in the treemap.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(sub2).center());
    QCOMPARE(tree->currentIndex(), sub2);
    const quint32 sub2Record = recordOf(result, QStringLiteral("sub2"));
    QCOMPARE(treemap->selectedEntry(), sub2Record);
    QVERIFY(!treemap->selectionRect().isEmpty());
    QCOMPARE(treemap->selectionRect(), treemap->entryRect(sub2Record));

    // The largest tile is big.iso's: a click on it selects its folder's row.
    int largest = -1;
    // Tile 0 is left out, and largest stays -1 if there is no other. big.iso wins with 3000000
    // bytes, ahead even of the whole of sub1 at 1572864.
    for (int tile = 1; tile < treemap->layout().tileCount(); ++tile) {
        if (largest < 0 || treemap->layout().tile(tile).size() > treemap->layout().tile(largest).size())
            largest = tile;
    }
    QVERIFY(largest > 0);
    const quint32 bigIso = recordOf(result, QStringLiteral("big.iso"));
    QCOMPARE(treemap->layout().tile(largest).record(), bigIso);
    QTest::mouseClick(treemap, Qt::LeftButton, {}, treemap->entryRect(bigIso).center());
    QCOMPARE(tree->currentIndex(), docs);
    QCOMPARE(treemap->selectedEntry(), bigIso);
    grab(QStringLiteral("general-treemap-click"));

    // A double-click in sub1 makes it the root, and selects its row.
    const quint32 sub1Record = recordOf(result, QStringLiteral("sub1"));
    // Read before the double-click, while the layout still covers the whole scanned folder.
    const QRect aTxt = treemap->entryRect(recordOf(result, QStringLiteral("sub1/a.txt")));
    QTest::mouseDClick(treemap, Qt::LeftButton, {}, aTxt.center());
    QCOMPARE(treemap->rootFolder(), sub1Record);
    QCOMPARE(tree->currentIndex(), sub1);
    // A non-null image does not tell which folder it shows, so the layout's root is waited for
    // along with it.
    QTRY_VERIFY_WITH_TIMEOUT(!treemap->image().isNull() && treemap->layout().root() == sub1Record, 30000);
    QVERIFY(!treemap->entryRect(recordOf(result, QStringLiteral("sub1/b.mp3"))).isEmpty());
    grab(QStringLiteral("general-treemap-zoomed"));

    // The scanned folder's row brings the top back.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(docs).center());
    QCOMPARE(treemap->rootFolder(), DiskUsageGlobal::ResultTree::kRoot);
    // big.iso lies outside sub1, so it has a rectangle again only once the layout covers the top
    // folder.
    QTRY_VERIFY_WITH_TIMEOUT(!treemap->entryRect(bigIso).isEmpty(), 30000);
}

void AcceptanceTest::biggestFilesTab()
{
    auto *tabs = page()->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    clickTab(tabs, 1);
    auto *view = page()->findChild<QTreeView *>(QStringLiteral("biggestFileTreeView"));
    QVERIFY(view && view->model());
    QCOMPARE(view->model()->rowCount(), int(std::size(kFixture)));
    QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("big.iso"));
    QCOMPARE(view->model()->index(0, 3).data().toString(), documentsPath());
    grab(QStringLiteral("biggest"));
}

void AcceptanceTest::dataFilesTabAndDetails()
{
    auto *tabs = page()->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    clickTab(tabs, 2);
    auto *view = page()->findChild<QTreeView *>(QStringLiteral("dataFilesTreeView"));
    QVERIFY(view && view->model());
    QCOMPARE(view->currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("Disk Image Files"));
    grab(QStringLiteral("datafiles"));

    QString title;
    // Stays -1 if the timer finds no dialog or no list in it, which the check for one row then
    // reports.
    int rows = -1;
    QString firstName;
    // Set before the click because the dialog holds up mouseClick until it is closed. The timer
    // fires in the dialog's own event loop, reads it and rejects it; only then do the checks after
    // the click run.
    QTimer::singleShot(500, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        if (auto *list = dialog->findChild<QTreeView *>(QStringLiteral("dataFilesTreeView")); list && list->model()) {
            rows = list->model()->rowCount();
            firstName = list->model()->index(0, 0).data().toString();
        }
        grab(QStringLiteral("details"), dialog);
        dialog->reject();
    });
    auto *details = page()->findChild<QToolButton *>(QStringLiteral("dataFilesViewButton"));
    QTest::mouseClick(details, Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Disk Image Files (20 Biggest Files)"));
    QCOMPARE(rows, 1);
    QCOMPARE(firstName, QStringLiteral("big.iso"));
}

// A user's right-click on a row, Move to Trash and Yes: the folder goes to
// the Trash and the total drops by its size. It is put back afterwards for
// the steps that follow.
void AcceptanceTest::moveToTrashFromTheMenu()
{
    auto *tabs = page()->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    clickTab(tabs, 0);
    auto *view = page()->findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(view && view->model());
    const QModelIndex top = view->model()->index(0, 0);
    QModelIndex row;
    for (int r = 0; r < view->model()->rowCount(top); ++r) {
        if (view->model()->index(r, 0, top).data().toString() == QLatin1String("sub2"))
            row = view->model()->index(r, 0, top);
    }
    QVERIFY(row.isValid());
    // Brings the row into the viewport; otherwise its rectangle could lie where no click reaches
    // it.
    view->scrollTo(row);
    // Starts listening before the menu is opened, so a change that arrives early is still counted.
    QSignalSpy changed(page(), &DiskUsageScanProgressForm::resultChanged);
    bool menuSeen = false;
    bool asked = false;
    // The question comes once the menu's choice is made.
    const std::function<void()> answer = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Tries again every 100 ms until the question is up. The lambda is held in a std::function
        // so that it can pass itself to the next timer.
        if (!box) {
            QTimer::singleShot(100, this, answer);
            return;
        }
        asked = box->text().contains(QLatin1String("sub2"));
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    };
    QTimer::singleShot(300, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->text() == QLatin1String("Move to Trash") && action->isEnabled()) {
                menuSeen = true;
                // Set before the menu item is clicked, since the question may hold up that click
                // until it is answered.
                QTimer::singleShot(100, this, answer);
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        // Without an enabled item of that name the menu is closed and menuSeen stays false, so the
        // wait below fails.
        menu->close();
    });
    // Through the window, as the window system delivers a click: the window
    // turns a right-click into the context menu's request.
    QWidget *window = view->window();
    // The click goes to the native window, so the row's centre is converted from viewport to
    // window coordinates.
    const QPoint at = view->viewport()->mapTo(window, view->visualRect(row).center());
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, at);
    QTRY_VERIFY_WITH_TIMEOUT(menuSeen, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(changed.size() > 0, 30000);
    QVERIFY(asked);
    const QString trashed = privateHome->path() + QLatin1String("/.local/share/Trash/files/sub2");
    QVERIFY(QFileInfo::exists(trashed));
    QVERIFY(!QFileInfo::exists(documentsPath() + QLatin1String("/sub2")));
    // Fetched afresh, as a plain QModelIndex must not be kept across a change of the model. Column
    // 4 holds the bare byte count, here 4682864 - 100000 = 4582864.
    const QModelIndex newTop = view->model()->index(0, 0);
    QCOMPARE(newTop.siblingAtColumn(4).data().toLongLong(), kFixtureTotal - 100000);
    // Put back, for what follows.
    QVERIFY(QDir().rename(trashed, documentsPath() + QLatin1String("/sub2")));
    // The Trash keeps a .trashinfo record beside each item; with the folder moved back, its record
    // has to go too.
    QFile::remove(privateHome->path() + QLatin1String("/.local/share/Trash/info/sub2.trashinfo"));
}

void AcceptanceTest::backToHome()
{
    auto *back = page()->findChild<QToolButton *>(QStringLiteral("backButton"));
    QVERIFY(back);
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page(), 30000);
    QVERIFY(!home()->clearRamRunning);
    grab(QStringLiteral("home-after-back"));
}

void AcceptanceTest::missingRecentFolderIsRefused()
{
    const QList<QString> before = home()->recentPaths;
    // The row is looked up, not assumed, because the scan of Docs may have changed the list. It
    // also serves as the index into recentTextLabels below.
    const qsizetype row = before.indexOf(gonePath());
    QVERIFY2(row >= 0 && row < 5, qPrintable(before.join(QLatin1String(", "))));
    // Deleted only now, so the list still offers a folder that has gone.
    QVERIFY(QDir(gonePath()).removeRecursively());

    QString text;
    // Set before the click, which returns only once the message is accepted; text is filled in by
    // then.
    QTimer::singleShot(500, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        grab(QStringLiteral("missing-folder"), box);
        box->accept();
    });
    QTest::mouseClick(home()->recentTextLabels.at(int(row)), Qt::LeftButton);
    QCOMPARE(text, QStringLiteral("The folder %1 cannot be scanned: it does not exist").arg(gonePath()));
    QVERIFY(!page());
    QVERIFY(!home()->scanRunning);
    // A refusal leaves the list as it was: the missing folder is neither dropped nor moved.
    QCOMPARE(home()->recentPaths, before);
    grab(QStringLiteral("home-after-refusal"));
}

void AcceptanceTest::closeDuringSecondScan()
{
    startDocumentsScan();
    QVERIFY(home()->scanRunning);
    // During a scan the first close request is refused and the window stays up. It then closes by
    // itself, with no second request, which the 30-second wait below checks.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
    QVERIFY(!home()->scanRunning);
    // Deleted here, while QApplication still exists. home() and page() go through window, so no
    // later step could use them.
    delete window;
    window = nullptr;
}

int main(int argc, char *argv[])
{
    // Must come before QApplication, so that nothing reads the real user's folders or settings
    // first.
    preparePrivateHome();
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Keeps the closing of the main window from asking the application to quit while the last step
    // is still waiting on events.
    app.setQuitOnLastWindowClosed(false);
    AcceptanceTest test;
    const int result = QTest::qExec(&test, argc, argv);
    delete privateHome;
    return result;
}

#include "tst_acceptance.moc"
