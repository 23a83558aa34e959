// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

#include "direnum.h"
#include "diskusagedetailinfodialog.h"
#include "diskusagefolderinfoform.h"
#include "diskusageform.h"
#include "diskusageiteminfoform.h"
#include "diskusagescanprogressform.h"
#include "driveicon.h"
#include "driveinfo.h"
#include "recordingshellbackend.h"
#include "widgettestsupport.h"

using namespace DiskUsageGlobal;
using namespace TestSupport;

namespace {

// Tests the drive and folder tiles first alone (signals, icons, size, texts) and then on the home
// page, where a tile's index selects an entry in the form's drives or specialFolders. Several
// tests overwrite those members after the form is built, so that a scan walks a small temporary
// folder. A test that starts a scan ends it with waitHome() before the form is destroyed or used
// again. tilesOn() sorts a tab's direct children by tileIndex, so that position i in the list is
// tile i whatever order the children were created in.
template<typename Tile>
QList<Tile *> tilesOn(QWidget *tab)
{
    QList<Tile *> tiles = tab->findChildren<Tile *>(QString(), Qt::FindDirectChildrenOnly);
    std::sort(tiles.begin(), tiles.end(), [](Tile *a, Tile *b) { return a->tileIndex < b->tileIndex; });
    return tiles;
}

// Runs inspect on the modal dialog that the next exec() opens, then rejects it,
// so a test never hangs on a dialog that does not close itself.
void inspectNextModal(const std::function<void(QWidget *)> &inspect, bool *seen)
{
    // Must be queued before the call that opens the dialog: that call blocks, and the zero timer
    // fires inside the dialog's own event loop. inspect is copied, but seen is a plain pointer and
    // has to outlive the timer.
    QTimer::singleShot(0, [inspect, seen] {
        QWidget *modal = QApplication::activeModalWidget();
        *seen = modal != nullptr;
        if (!modal)
            return;
        inspect(modal);
        // Asks for the modal widget again, as inspect may have closed the first one; the cast of a
        // null pointer gives null and nothing is rejected.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
}

} // namespace

class TilesTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void driveTileSignalsCarryIndex();
    void folderTileSignalCarriesIndex();
    void iconLookup_data();
    void iconLookup();
    void tileSizeAndBar();
    void homePageDriveTiles();
    void homePageFolderTiles();
#ifdef Q_OS_LINUX
    // The account's folders follow HOME; on Windows they are the shell's.
    void freshAccountFolderTiles();
    // Windows draws the shell's drive icon.
    void driveIconByKind_data();
    void driveIconByKind();
#endif
    void folderTileStartsItsFolder();
    void driveStartScansMountPointWithoutSlash();
    void driveIndexIsAFolderOffTheDrivesTab();
    void detailsButtonOpensFilledDialog();

private:
    static void waitHome(DiskUsageForm &form);
    QTemporaryDir root{QStringLiteral("/tmp/kt-XXXXXX")};
};

void TilesTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("scanme/sub")));
}

// Waits for the scan to end, leaves the results page by its Back button, then waits until the form
// has dropped that page. If there is no results page, the click is skipped and the last wait
// passes at once.
void TilesTest::waitHome(DiskUsageForm &form)
{
    QTRY_VERIFY_WITH_TIMEOUT(!form.scanRunning, 20000);
    if (form.resultsPage)
        child<QToolButton>(form.resultsPage, "backButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.resultsPage, 20000);
}

// Each button is checked against both spies, so a button wired to both signals would fail too. The
// index is set after construction and must still be the one sent.
void TilesTest::driveTileSignalsCarryIndex()
{
    DiskUsageItemInfoForm tile;
    tile.tileIndex = 2;
    QSignalSpy details(&tile, &DiskUsageItemInfoForm::showDetails);
    QSignalSpy start(&tile, &DiskUsageItemInfoForm::startScan);
    child<QToolButton>(&tile, "infoButton")->click();
    QCOMPARE(details.size(), 1);
    QCOMPARE(details.first().first().toInt(), 2);
    QCOMPARE(start.size(), 0);
    child<QToolButton>(&tile, "startButton")->click();
    QCOMPARE(start.size(), 1);
    QCOMPARE(start.first().first().toInt(), 2);
    QCOMPARE(details.size(), 1);
}

void TilesTest::folderTileSignalCarriesIndex()
{
    DiskUsageFolderInfoForm tile;
    tile.tileIndex = 4;
    QSignalSpy start(&tile, &DiskUsageFolderInfoForm::startScan);
    child<QToolButton>(&tile, "startButton")->click();
    QCOMPARE(start.size(), 1);
    QCOMPARE(start.first().first().toInt(), 4);
    // -1 means that the meta-object knows no such signal: a folder tile offers a scan but no
    // details.
    QCOMPARE(tile.metaObject()->indexOfSignal("showDetails(int)"), -1);
}

// The rows may use root because Qt Test calls this after initTestCase(), with the test object
// already built.
void TilesTest::iconLookup_data()
{
    QTest::addColumn<bool>("folderTile");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("found");
    const QString missing = root.path() + QLatin1String("/no-such-folder");
    QTest::newRow("drive-existing") << false << root.path() << true;
    QTest::newRow("drive-missing") << false << missing << false;
    QTest::newRow("drive-empty") << false << QString() << false;
    QTest::newRow("folder-existing") << true << root.path() << true;
    QTest::newRow("folder-missing") << true << missing << false;
    QTest::newRow("folder-empty") << true << QString() << false;
}

void TilesTest::iconLookup()
{
    QFETCH(bool, folderTile);
    QFETCH(QString, path);
    QFETCH(bool, found);
    DiskUsageItemInfoForm driveTile;
    DiskUsageFolderInfoForm folder;
    QWidget *tile = folderTile ? static_cast<QWidget *>(&folder) : &driveTile;
    // The setter is called on the concrete type, since the shared QWidget pointer does not have
    // it; that pointer serves only to find the label.
    auto setIcon = [&](const QString &p) {
        if (folderTile)
            folder.setIconFromPath(p);
        else
            driveTile.setIconFromPath(p);
    };
    auto *icon = child<QLabel>(tile, "icon");
    setIcon(path);
    if (found) {
        QVERIFY(!icon->pixmap().isNull());
        // A later failed lookup keeps the picture.
        setIcon(root.path() + QLatin1String("/gone"));
        QVERIFY(!icon->pixmap().isNull());
    } else {
        // A failed first lookup leaves the label fully blank, with no placeholder text either.
        QVERIFY(icon->pixmap().isNull());
        QCOMPARE(icon->text(), QString());
    }
}

void TilesTest::tileSizeAndBar()
{
    DiskUsageItemInfoForm tile;
    tile.resize(1200, 300);
    tile.show();
    // The tile keeps 780 by 80 whether it is asked for a larger size, as here, or for a narrower
    // one, as the folder tile below.
    QCOMPARE(tile.size(), QSize(780, 80));
    auto *bar = child<QProgressBar>(&tile, "progressBar");
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(bar->maximum(), 100);
    // The bar shows used space while the text shows free space: 30 of 120 GB free is 25%, so the
    // bar stands at 75.
    tile.setUsedPercent(75);
    QCOMPARE(bar->value(), 75);
    tile.setVolumeName(QStringLiteral("Data (/data)"));
    tile.setFileSystemName(QStringLiteral("xfs"));
    tile.setSizeText(QStringLiteral("30.00 GB free of 120.00 GB (25.00%)"));
    QCOMPARE(child<QLabel>(&tile, "volumeLabel")->text(), QStringLiteral("Data (/data)"));
    QVERIFY(child<QLabel>(&tile, "volumeLabel")->font().bold());
    QCOMPARE(child<QLabel>(&tile, "fsLabel")->text(), QStringLiteral("xfs"));
    QCOMPARE(child<QLabel>(&tile, "sizeLabel")->text(), QStringLiteral("30.00 GB free of 120.00 GB (25.00%)"));

    DiskUsageFolderInfoForm folder;
    folder.resize(300, 300);
    folder.show();
    QCOMPARE(folder.size(), QSize(780, 80));
    // 11 + 200 = 211 characters, far wider than the tile, yet the label's text must hold the whole
    // path without shortening.
    const QString longPath = QStringLiteral("/home/user/") + QString(200, QLatin1Char('x'));
    folder.setFolderPath(longPath);
    QCOMPARE(child<QLabel>(&folder, "folderPathLabel")->text(), longPath);
}

// The drives are those of the machine running the test, so nothing is expected by name or number:
// every tile is compared with the form's own record at the same index. With no drives the loop is
// empty and only the layout is checked.
void TilesTest::homePageDriveTiles()
{
    DiskUsageForm form;
    auto *tab = child<QWidget>(&form, "tab");
    const QList<DiskUsageItemInfoForm *> tiles = tilesOn<DiskUsageItemInfoForm>(tab);
    QCOMPARE(tiles.size(), form.drives.size());
    for (int i = 0; i < tiles.size(); ++i) {
        const TDriveInfo &drive = form.drives.at(i);
        QCOMPARE(tiles.at(i)->tileIndex, i);
        QCOMPARE(child<QLabel>(tiles.at(i), "volumeLabel")->text(), drive.name);
        QCOMPARE(child<QLabel>(tiles.at(i), "fsLabel")->text(), drive.fileSystem);
        QCOMPARE(child<QLabel>(tiles.at(i), "sizeLabel")->text(),
                 QStringLiteral("%1 free of %2 (%3)").arg(drive.freeSpace, drive.totalSpace, drive.freePercentText));
        QCOMPARE(child<QProgressBar>(tiles.at(i), "progressBar")->value(), usedPercent(drive.freePercent));
    }
    auto *layout = qobject_cast<QVBoxLayout *>(tab->layout());
    QVERIFY(layout);
    QCOMPARE(layout->alignment(), Qt::AlignTop);
    // The layout holds the tiles and nothing else, so it is the top alignment, not a spacer item,
    // that keeps them together.
    QCOMPARE(layout->count(), tiles.size());
}

// Pins down three slots by meaning, 0, 1 and 5; the others are checked only for agreement between
// array and tile. The name is the last part of the path, so "/home/user" shows as "user" and an
// empty path as an empty name.
void TilesTest::homePageFolderTiles()
{
    DiskUsageForm form;
    auto *tab = child<QWidget>(&form, "tab_2");
    const QList<DiskUsageFolderInfoForm *> tiles = tilesOn<DiskUsageFolderInfoForm>(tab);
    QCOMPARE(tiles.size(), 6);
    QCOMPARE(form.specialFolders[0], documentsFolder());
    QCOMPARE(form.specialFolders[1], downloadsFolder());
    QCOMPARE(form.specialFolders[5], profileFolder());
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(tiles.at(i)->tileIndex, i);
        QCOMPARE(child<QLabel>(tiles.at(i), "folderPathLabel")->text(), form.specialFolders[i]);
        QCOMPARE(child<QLabel>(tiles.at(i), "folderNameLabel")->text(), QFileInfo(form.specialFolders[i]).fileName());
    }
    QCOMPARE(tab->layout()->alignment(), Qt::AlignTop);
}

// A fresh account: the XDG folders are configured but only some exist. A
// missing one gets a tile with no name, no path and no picture.
#ifdef Q_OS_LINUX
void TilesTest::freshAccountFolderTiles()
{
    QTemporaryDir account;
    QVERIFY(account.isValid());
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(account.path()));
    // Declared after account and before form, so on leaving the test the form goes first, then
    // HOME is restored, and only then is the temporary folder removed.
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", previousHome); });
    const QString home = QDir::homePath();
    QCOMPARE(home, account.path());
    // The only folder made in this account; slot 2 therefore has none and must come out as an
    // empty path.
    QVERIFY(QDir().mkpath(home + QLatin1String("/Documents")));
    DiskUsageForm form;
    const QList<DiskUsageFolderInfoForm *> tiles = tilesOn<DiskUsageFolderInfoForm>(child<QWidget>(&form, "tab_2"));
    QCOMPARE(tiles.size(), 6);

    QCOMPARE(form.specialFolders[0], home + QLatin1String("/Documents"));
    QCOMPARE(child<QLabel>(tiles.at(0), "folderNameLabel")->text(), QStringLiteral("Documents"));
    QVERIFY(!child<QLabel>(tiles.at(0), "icon")->pixmap().isNull());

    QCOMPARE(form.specialFolders[2], QString());
    QCOMPARE(child<QLabel>(tiles.at(2), "folderNameLabel")->text(), QString());
    QCOMPARE(child<QLabel>(tiles.at(2), "folderPathLabel")->text(), QString());
    QCOMPARE(child<QLabel>(tiles.at(2), "icon")->text(), QString());
    QVERIFY(child<QLabel>(tiles.at(2), "icon")->pixmap().isNull());
    QCOMPARE(form.specialFolders[5], home);
}

#endif

#ifdef Q_OS_LINUX
void TilesTest::driveIconByKind_data()
{
    QTest::addColumn<QStringList>("themeIcons");   // the theme's drive icons, each drawn in its own colour
    QTest::addColumn<bool>("solidState");
    QTest::addColumn<QString>("shown");            // the icon the tile shows, or "own" for the program's

    const QStringList both{QStringLiteral("drive-harddisk"), QStringLiteral("drive-harddisk-solidstate")};
    QTest::newRow("spinning-disk") << both << false << QStringLiteral("drive-harddisk");
    QTest::newRow("solid-state") << both << true << QStringLiteral("drive-harddisk-solidstate");
    QTest::newRow("theme-without-solid-state") << QStringList{QStringLiteral("drive-harddisk")} << true
                                               << QStringLiteral("drive-harddisk");
    QTest::newRow("no-theme") << QStringList{} << false << QStringLiteral("own");
}

// A drive tile shows a 48-pixel drive, as the Windows shell's, never the
// 16-pixel folder that a mount point's file icon is.
void TilesTest::driveIconByKind()
{
    QFETCH(QStringList, themeIcons);
    QFETCH(bool, solidState);
    QFETCH(QString, shown);

    QTemporaryDir themes;
    QVERIFY(themes.isValid());
    // Follows the icon theme layout: a folder named after the theme below the search path, then
    // the subfolder that index.theme lists under Directories.
    const QString theme = themes.filePath(QStringLiteral("kestrune-test/48x48/devices"));
    QVERIFY(QDir().mkpath(theme));
    QFile index(themes.filePath(QStringLiteral("kestrune-test/index.theme")));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=kestrune-test\nDirectories=48x48/devices\n\n"
                "[48x48/devices]\nSize=48\nContext=Devices\nType=Fixed\n");
    index.close();
    // Gives every theme icon one flat colour derived from its name, red for names ending in
    // "solidstate" and blue otherwise, so a single pixel tells which one was drawn.
    const auto colourOf = [](const QString &name) { return QColor(name.endsWith(QLatin1String("solidstate")) ? Qt::red : Qt::blue); };
    for (const QString &name : std::as_const(themeIcons)) {
        QImage picture(48, 48, QImage::Format_ARGB32);
        picture.fill(colourOf(name));
        QVERIFY(picture.save(theme + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    // The theme settings are global to the process, and a failed check returns early, so the guard
    // is set up before the first change to put them back on every way out.
    const auto restore = qScopeGuard([&] {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
        QIcon::setFallbackThemeName(fallback);
    });
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setFallbackThemeName(QStringLiteral("kestrune-test"));
    // For the "no-theme" row both the theme and the fallback name a theme that has no folder in
    // the search path, which leaves only the program's own picture to be found.
    QIcon::setThemeName(themeIcons.isEmpty() ? QStringLiteral("none") : QStringLiteral("kestrune-test"));
    if (themeIcons.isEmpty())
        QIcon::setFallbackThemeName(QStringLiteral("none"));

    TDriveInfo drive;
    drive.rootPath = QStringLiteral("/");
    drive.solidState = solidState;
    const QImage icon = driveTileIcon(drive).toImage();
    QCOMPARE(icon.size(), QSize(48, 48));
    if (shown == QLatin1String("own"))
        QCOMPARE(icon, QPixmap(QStringLiteral(":/resources/images/DriveHarddisk48.png")).toImage());
    else
        QCOMPARE(icon.pixelColor(24, 24), colourOf(shown));
}
#endif

void TilesTest::folderTileStartsItsFolder()
{
    const QString folder = root.path() + QLatin1String("/scanme");
    DiskUsageForm form;
    // Replaced after the tiles were built: tile 3 still shows the old path, but its button must
    // start the folder now in the array.
    form.specialFolders[3] = folder;
    child<QTabWidget>(&form, "tabWidget")->setCurrentIndex(1);
    const QList<DiskUsageFolderInfoForm *> tiles = tilesOn<DiskUsageFolderInfoForm>(child<QWidget>(&form, "tab_2"));
    child<QToolButton>(tiles.at(3), "startButton")->click();
    QVERIFY(form.resultsPage);
    QCOMPARE(form.pageStack->currentIndex(), 1);
    // value(0) gives an empty string for an empty list, so a missing entry fails the comparison
    // instead of stopping the program.
    QCOMPARE(form.recentPaths.value(0), folder);
    waitHome(form);
}

void TilesTest::driveStartScansMountPointWithoutSlash()
{
    // The page's own drive record points at a small folder, so the test does not walk a real disk.
    const QString folder = QDir::toNativeSeparators(root.path() + QLatin1String("/scanme"));
    DiskUsageForm form;
    TDriveInfo drive;
    // A root path as the platform's drive list gives it: "/mnt/data/", "C:\".
    drive.rootPath = folder + kPathSeparator;
    form.drives = {drive};
    child<QTabWidget>(&form, "tabWidget")->setCurrentIndex(0);
    // Called by name through the meta-object, which returns false if no invokable method has this
    // name and argument type. The recent entry below must lack the separator added above:
    // ".../scanme/" becomes ".../scanme".
    QVERIFY(QMetaObject::invokeMethod(&form, "OnStartScan", Q_ARG(int, 0)));
    QVERIFY(form.resultsPage);
    QCOMPARE(form.recentPaths.value(0), folder);
    // Needed before the next call: the check for no results page means something only once the
    // first one is gone.
    waitHome(form);

    // An index that names no drive starts nothing.
    QVERIFY(QMetaObject::invokeMethod(&form, "OnStartScan", Q_ARG(int, 1)));
    QVERIFY(!form.resultsPage);
}

// Index 0 is valid both as a drive and as a folder here, and the current tab decides which is
// meant. On tab 1 the scan must take the folder; had the drive been chosen, the recent entry would
// not be ".../scanme/sub".
void TilesTest::driveIndexIsAFolderOffTheDrivesTab()
{
    const QString folder = root.path() + QLatin1String("/scanme/sub");
    DiskUsageForm form;
    TDriveInfo drive;
    drive.rootPath = QStringLiteral("/");
    form.drives = {drive};
    form.specialFolders[0] = folder;
    child<QTabWidget>(&form, "tabWidget")->setCurrentIndex(1);
    QVERIFY(QMetaObject::invokeMethod(&form, "OnStartScan", Q_ARG(int, 0)));
    QVERIFY(form.resultsPage);
    QCOMPARE(form.recentPaths.value(0), folder);
    waitHome(form);
}

void TilesTest::detailsButtonOpensFilledDialog()
{
    DiskUsageForm form;
    TDriveInfo drive;
    drive.name = QStringLiteral("Data (/data)");
    drive.rootPath = QStringLiteral("/data/");
    drive.fileSystem = QStringLiteral("xfs");
    form.drives = {drive};

    bool seen = false;
    QString title;
    QWidget *parent = nullptr;
    // Title and parent are copied out while the dialog is open, because it is gone by the time
    // they are compared. The click on Close ends the dialog, which lets OnShowDetails return.
    inspectNextModal(
        [&](QWidget *modal) {
            title = modal->windowTitle();
            parent = modal->parentWidget();
            QVERIFY(qobject_cast<DiskUsageDetailInfoDialog *>(modal));
            child<QPushButton>(modal, "closeButton")->click();
        },
        &seen);
    QVERIFY(QMetaObject::invokeMethod(&form, "OnShowDetails", Q_ARG(int, 0)));
    QVERIFY(seen);
    QCOMPARE(title, drive.name);
    QCOMPARE(parent, &form);
    // Each click gets a dialog of its own; none is left behind.
    QCOMPARE(form.findChildren<DiskUsageDetailInfoDialog *>().size(), 0);

    // No dialog for an index that names no drive.
    seen = true;
    inspectNextModal([](QWidget *) {}, &seen);
    QVERIFY(QMetaObject::invokeMethod(&form, "OnShowDetails", Q_ARG(int, 3)));
    // No dialog means no nested event loop, so events are processed here to let the zero timer
    // fire while seen is still in scope.
    QTest::qWait(0);
    QVERIFY(!seen);
}

QTEST_MAIN(TilesTest)
#include "tst_tiles.moc"
