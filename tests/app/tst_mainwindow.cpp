// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "diskusageform.h"
#include "diskusagescanprogressform.h"
#include "mainwindow.h"
#include "recordingshellbackend.h"
#include "screenarea.h"
#include "settingsstore.h"
#include "settingstestsupport.h"
#include "windowgeometry.h"

using namespace DiskUsageGlobal;

// Drives a real main window over a small folder tree, checking where it opens, what it stores when
// closed and how it closes while work is running. During a scan, or during the release of its
// results, a close is refused at first and then completes by itself once the work has ended. The
// tree is made once and shared, while the settings store is removed before each test so that no
// geometry carries over.
class MainWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void firstStartUsesDefaults();
    void storedGeometryRestoredAndSaved();
    void closeWhileIdle();
    void closeDuringScanCompletesByItself();
    void closeDuringReleaseCompletesByItself();

private:
    static quint32 stored(const char *name);
    void startScan(MainWindow &window);

    QTemporaryDir tree;
    // As a member it outlives the windows, which are locals of the tests.
    RecordingShellBackend shell;
};

void MainWindowTest::initTestCase()
{
    // Has to come before init() first removes the store, so that standard paths already lead to
    // the test locations.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(tree.isValid());
    for (int i = 0; i < 20; ++i) {
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("d%1/e").arg(i)));
        QFile file(tree.path() + QStringLiteral("/d%1/e/f.bin").arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sizes run from 100 bytes in d0 to 2000 in d19.
        file.write(QByteArray(100 * (i + 1), 'x'));
    }
}

void MainWindowTest::init()
{
    removeSettingsStore();
}

quint32 MainWindowTest::stored(const char *name)
{
    // An unlikely start value, so that a read that leaves it alone cannot pass for a stored 0.
    quint32 value = 0xdeadbeef;
    readRegDword(RegRoot::CurrentUser, kSettingsKey, QLatin1String(name), value);
    return value;
}

void MainWindowTest::startScan(MainWindow &window)
{
    // The folder must be set before the click, which starts the scan at once.
    shell.chosenFolders = {tree.path()};
    window.homePage()->findChild<QToolButton *>(QStringLiteral("selectFolderButton"))->click();
    QVERIFY(window.homePage()->scanRunning);
}

void MainWindowTest::firstStartUsesDefaults()
{
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Kestrune"));
    QVERIFY(!window.windowIcon().isNull());
    // The defaults, fitted to whatever screen the test runs on, as the platform measures it.
    const QRect screen = fullScreenArea();
    QCOMPARE(window.geometry(), fitWindowGeometry(100, 100, 986, 513, screen));
}

void MainWindowTest::storedGeometryRestoredAndSaved()
{
    writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 40);
    writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posY"), 30);
    // Below the minimum of 986, so the width is raised to that, while the height of 600 exceeds
    // its minimum of 513 and is kept.
    writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("width"), 500);
    writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("height"), 600);
    MainWindow window;
    QCOMPARE(window.geometry().topLeft(), QPoint(40, 30));
    QCOMPARE(window.geometry().width(), 986);
    QCOMPARE(window.geometry().height(), 600);

    window.setGeometry(70, 80, 1000, 620);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Read back after showing, because a window manager may place the window elsewhere than asked.
    const QRect shown = window.geometry();
    QVERIFY(window.close());
    QCOMPARE(stored("posX"), quint32(shown.x()));
    QCOMPARE(stored("posY"), quint32(shown.y()));
    QCOMPARE(stored("width"), quint32(shown.width()));
    QCOMPARE(stored("height"), quint32(shown.height()));
}

void MainWindowTest::closeWhileIdle()
{
    MainWindow window;
    window.show();
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(stored("width"), quint32(window.geometry().width()));
}

void MainWindowTest::closeDuringScanCompletesByItself()
{
    MainWindow window;
    window.show();
    startScan(window);
    // The scan's end reaches the window only through its event loop, so it is
    // still running when the close arrives.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(window.homePage()->closePending);
    // The geometry is stored by the refused close already, not only when the window finally goes.
    QCOMPARE(stored("posX"), quint32(window.geometry().x()));
    // The waiting macro runs the event loop, which delivers the scan's end and lets the pending
    // close finish.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
    QVERIFY(!window.homePage()->scanRunning);
}

void MainWindowTest::closeDuringReleaseCompletesByItself()
{
    MainWindow window;
    window.show();
    startScan(window);
    DiskUsageForm *home = window.homePage();
    QTRY_VERIFY_WITH_TIMEOUT(!home->scanRunning, 20000);
    // Leaving the results page starts the release. No events are processed between this click and
    // the close, so the release still counts as running.
    home->resultsPage->findChild<QToolButton *>(QStringLiteral("backButton"))->click();
    QVERIFY(home->clearRamRunning);
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
    QVERIFY(!home->clearRamRunning);
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
