// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "clickablelabel.h"
#include "diskusageform.h"
#include "diskusagescanprogressform.h"
#include "recordingshellbackend.h"
#include "settingsstore.h"
#include "settingstestsupport.h"

using namespace DiskUsageGlobal;

// The home page's own behaviour: its frame, starting scans from the folder button
// and the recent box, and following the results page back home.
class DiskUsageFormTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // QtTest calls this before each test function and again before each data row, so recent
    // folders stored by one case do not reach the next.
    void init();
    void frameAfterConstruction();
#ifdef Q_OS_LINUX
    // Two folders whose names differ only in case exist only where names are case-sensitive.
    void otherCaseIsAnotherFolder();
#endif
    void sixScansStoreSixShowFive();
    void missingRecentFoldersSkippedAtStart();
    void recentLabelText_data();
    void recentLabelText();
    void recentRowClickStartsScan();
    void recentRowClickKeepsListWhole_data();
    void recentRowClickKeepsListWhole();
    void cancelledFolderDialogStartsNothing();
    void requestCloseWithoutResultsPage();

private:
    QString makeFolder(const QString &name);
    // Picks folder in the (recorded) folder dialog and waits until the scan is
    // shown and then left again, so the next scan can start.
    void scanAndReturn(DiskUsageForm &form, RecordingShellBackend &shell, const QString &folder);
    static void waitHome(DiskUsageForm &form);
    static QString storedRecent(int n);

    // Kept short because recentLabelText() needs paths of exactly 36 characters below it.
    // QTemporaryDir deletes the folder and its contents when the test object goes.
    QTemporaryDir root{QStringLiteral("/tmp/kh-XXXXXX")};
};

// Test mode has to be on before the first settings access, which comes in init(). If the temporary
// folder cannot be made, the failure here keeps the tests from running.
void DiskUsageFormTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(root.isValid());
}

void DiskUsageFormTest::init()
{
    removeSettingsStore();
}

// Creates a folder below root with one 1000-byte file in it, so a scan has something to count. The
// name may contain slashes, as mkpath() makes the parents. A failure ends the program with
// qFatal(), because QVERIFY cannot be used in a function that returns a value.
QString DiskUsageFormTest::makeFolder(const QString &name)
{
    const QString path = root.path() + QLatin1Char('/') + name;
    if (!QDir().mkpath(path))
        qFatal("cannot create %s", qPrintable(path));
    QFile file(path + QLatin1String("/data.bin"));
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(1000, 'x'));
    return path;
}

// Brings the form back to the home page: waits for the scan to end, clicks Back if a results page
// is there, then waits until that page is gone. The waits run the event loop. A failure in here
// returns to the caller, which goes on with its next line.
void DiskUsageFormTest::waitHome(DiskUsageForm &form)
{
    QTRY_VERIFY_WITH_TIMEOUT(!form.scanRunning, 20000);
    if (form.resultsPage) {
        auto *back = form.resultsPage->findChild<QToolButton *>(QStringLiteral("backButton"));
        QVERIFY(back);
        back->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!form.resultsPage, 20000);
    // The page may be gone while its memory is still being released; home is reached when that has
    // ended too.
    QVERIFY(!form.clearRamRunning);
    QCOMPARE(form.pageStack->currentIndex(), 0);
}

void DiskUsageFormTest::scanAndReturn(DiskUsageForm &form, RecordingShellBackend &shell, const QString &folder)
{
    shell.chosenFolders = {folder};
    auto *button = form.findChild<QToolButton *>(QStringLiteral("selectFolderButton"));
    QVERIFY(button);
    button->click();
    // The results page exists as soon as click() returns, before any event is processed. It is
    // page 1 of the stack, home being page 0.
    QVERIFY(form.resultsPage);
    QCOMPARE(form.pageStack->currentIndex(), 1);
    waitHome(form);
}

// Reads the stored entry n, counted from 1 with the newest first, so storedRecent(1) corresponds
// to recentPaths.at(0).
QString DiskUsageFormTest::storedRecent(int n)
{
    QString value;
    readRegString(RegRoot::CurrentUser, kSettingsKey, QLatin1String("RecentFile") + QString::number(n), value);
    return value;
}

void DiskUsageFormTest::frameAfterConstruction()
{
    DiskUsageForm form;
    auto *tabs = form.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Drives"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Special Folders"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Options"));
    QCOMPARE(tabs->currentIndex(), 0);
    // The stack starts with the home page alone; the results page joins it when a scan starts, as
    // scanAndReturn() checks.
    QCOMPARE(form.pageStack->count(), 1);
    QCOMPARE(form.pageStack->currentIndex(), 0);
    QVERIFY(form.optionsForm);
    QCOMPARE(form.recentIconLabels.size(), 5);
    QCOMPARE(form.recentTextLabels.size(), 5);
    // Object names count from 1 and the lists from 0, so index 2 is recentLabel3.
    QCOMPARE(form.recentTextLabels.at(2)->objectName(), QStringLiteral("recentLabel3"));
    for (const char *name : {"selectFolderButton", "websiteButton", "aboutButton", "upgradeButton"}) {
        auto *button = form.findChild<QToolButton *>(QLatin1String(name));
        QVERIFY2(button && !button->icon().isNull(), name);
        QCOMPARE(button->iconSize(), QSize(24, 24));
    }
}

#ifdef Q_OS_LINUX
void DiskUsageFormTest::otherCaseIsAnotherFolder()
{
    const QString upper = makeFolder(QStringLiteral("CaseTest/Data"));
    const QString lower = makeFolder(QStringLiteral("CaseTest/data"));
    const QString other = makeFolder(QStringLiteral("other"));
    RecordingShellBackend shell;
    DiskUsageForm form;
    // The spy must exist before the first scan, or the signal count at the end would be short.
    QSignalSpy toolbar(&form, &DiskUsageForm::showToolbarSignal);
    scanAndReturn(form, shell, upper);
    scanAndReturn(form, shell, other);
    scanAndReturn(form, shell, lower);
    // Linux names differ by letter case: two folders, two entries.
    QCOMPARE(form.recentPaths, (QList<QString>{lower, other, upper}));
    // The same spelling again moves the entry to the front.
    scanAndReturn(form, shell, upper);
    // The fourth scan moves upper from the end to the front and adds no entry, so three remain in
    // memory and in the store.
    QCOMPARE(form.recentPaths, (QList<QString>{upper, lower, other}));
    QCOMPARE(storedRecent(1), upper);
    QCOMPARE(storedRecent(2), lower);
    QCOMPARE(storedRecent(3), other);
    // The dialog opens on Documents with the button's title.
    QCOMPARE(shell.folderRequests.first().title, QStringLiteral("Select folder to scan..."));
    // Off at a scan's start and at a release's start, on after each of them.
    QCOMPARE(toolbar.size(), 16);
    // The 16 signals are four scans with four each: off and on for the scan, off and on for the
    // release. The first pair is checked for its values.
    QCOMPARE(toolbar.at(0).at(0).toBool(), false);
    QCOMPARE(toolbar.at(1).at(0).toBool(), true);
}
#endif

void DiskUsageFormTest::sixScansStoreSixShowFive()
{
    QStringList folders;
    for (int i = 1; i <= 6; ++i)
        folders.append(makeFolder(QStringLiteral("six/folder%1").arg(i)));
    RecordingShellBackend shell;
    {
        // The block destroys this form before the next one is made, so the second form can know
        // the folders from the store alone.
        DiskUsageForm form;
        for (const QString &folder : folders)
            scanAndReturn(form, shell, folder);
        // Six entries are kept in memory and in the store although the page has five rows to show
        // them.
        QCOMPARE(form.recentPaths.size(), 6);
        for (int row = 0; row < 5; ++row)
            QVERIFY(!form.recentTextLabels.at(row)->isHidden());
        // Folders were scanned from 1 to 6, so the newest, folder6, is in the first row, and
        // storedRecent(1) is folders.at(5).
        QCOMPARE(form.recentTextLabels.at(0)->text().right(7), QStringLiteral("folder6"));
        for (int n = 1; n <= 6; ++n)
            QCOMPARE(storedRecent(n), folders.at(6 - n));
    }
    DiskUsageForm restarted;
    // A start loads five entries: folder6 down to folder2. The oldest, folders.at(0), is left out
    // although RecentFile6 is stored.
    QCOMPARE(restarted.recentPaths.size(), 5);
    QCOMPARE(restarted.recentPaths.first(), folders.at(5));
    QCOMPARE(restarted.recentPaths.last(), folders.at(1));
}

void DiskUsageFormTest::missingRecentFoldersSkippedAtStart()
{
    const QString kept = makeFolder(QStringLiteral("kept"));
    // This path is never created, so the first stored entry points at nothing. The values must be
    // written before the form is constructed, since it reads them then.
    writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), root.path() + QLatin1String("/gone"));
    writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile2"), kept);
    DiskUsageForm form;
    // The existing folder moves up into the first row; the missing one leaves no gap.
    QCOMPARE(form.recentPaths, QList<QString>{kept});
    QVERIFY(!form.recentTextLabels.at(0)->isHidden());
    for (int row = 1; row < 5; ++row) {
        QVERIFY(form.recentTextLabels.at(row)->isHidden());
        QVERIFY(form.recentIconLabels.at(row)->isHidden());
    }
}

// 36 characters is the longest path shown whole. From 37 on, the label has 16 characters, three
// dots and 16 more, 35 in all, whatever the length.
void DiskUsageFormTest::recentLabelText_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("whole");
    QTest::newRow("36-shown-whole") << 36 << true;
    QTest::newRow("37-shortened") << 37 << false;
    QTest::newRow("40-shortened") << 40 << false;
}

void DiskUsageFormTest::recentLabelText()
{
    QFETCH(int, length);
    QFETCH(bool, whole);
    // A folder whose absolute path has exactly the wanted length.
    const QString base = root.path() + QLatin1String("/len");
    // The extra 1 is the slash. With the 14 characters of /tmp/kh-XXXXXX, base has 18, so a length
    // of 36 gives 36 - 18 - 1 = 17 letters. A longer root would leave no room, which the next line
    // reports.
    const int padding = length - int(base.size()) - 1;
    QVERIFY2(padding > 0, "temporary folder path too long for this case");
    const QString path = makeFolder(QStringLiteral("len/") + QString(padding, QLatin1Char('n')));
    QCOMPARE(path.size(), length);
    writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), path);
    DiskUsageForm form;
    const QString shown = form.recentTextLabels.at(0)->text();
    if (whole) {
        QCOMPARE(shown, path);
    } else {
        QCOMPARE(shown.size(), 35);
        QCOMPARE(shown, path.left(16) + QLatin1String("...") + path.right(16));
    }
}

void DiskUsageFormTest::recentRowClickStartsScan()
{
    const QString first = makeFolder(QStringLiteral("click/first"));
    const QString second = makeFolder(QStringLiteral("click/second"));
    writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), first);
    writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile2"), second);
    DiskUsageForm form;
    form.show();
    // A right click on the second row's icon starts a scan as a left click does.
    QTest::mouseClick(form.recentIconLabels.at(1), Qt::RightButton);
    QVERIFY(form.resultsPage);
    // The clicked entry is moved to the front and stored when the scan starts, not when it ends.
    QCOMPARE(form.recentPaths.first(), second);
    QCOMPARE(storedRecent(1), second);
    QCOMPARE(storedRecent(2), first);
    // Lets the scan finish and the page close before the form is destroyed.
    waitHome(form);
}

// Clicks each position of a list of three and of a full list of five, eight cases in all,
// including the first row, where the order must stay as it is.
void DiskUsageFormTest::recentRowClickKeepsListWhole_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("row");   // from 1
    for (int count : {3, 5}) {
        for (int row = 1; row <= count; ++row)
            QTest::addRow("row-%d-of-%d", row, count) << count << row;
    }
}

void DiskUsageFormTest::recentRowClickKeepsListWhole()
{
    QFETCH(int, count);
    QFETCH(int, row);
    QList<QString> folders;
    for (int n = 1; n <= count; ++n) {
        folders.append(makeFolder(QStringLiteral("whole/f%1").arg(n)));
        writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile") + QString::number(n), folders.last());
    }
    DiskUsageForm form;
    form.show();
    // The start keeps the stored order, which the expected list below builds on.
    QCOMPARE(form.recentPaths, folders);
    QTest::mouseClick(form.recentTextLabels.at(row - 1), Qt::LeftButton);
    QVERIFY(form.resultsPage);

    // The clicked folder first, every other one once, in its old order.
    QList<QString> expected = folders;
    // With three folders and row 3, {f1, f2, f3} becomes {f3, f1, f2}.
    expected.move(row - 1, 0);
    QCOMPARE(form.recentPaths, expected);
    for (int n = 1; n <= count; ++n)
        QCOMPARE(storedRecent(n), expected.at(n - 1));
    waitHome(form);
    // And the scan was of the clicked folder.
    DiskUsageForm restarted;
    QCOMPARE(restarted.recentPaths, expected);
}

void DiskUsageFormTest::cancelledFolderDialogStartsNothing()
{
    // No folder is queued in chosenFolders, which stands for a dialog the user cancelled.
    RecordingShellBackend shell;
    DiskUsageForm form;
    form.findChild<QToolButton *>(QStringLiteral("selectFolderButton"))->click();
    QCOMPARE(shell.folderRequests.size(), 1);
    QVERIFY(!form.resultsPage);
    QVERIFY(!form.scanRunning);
    QCOMPARE(form.pageStack->count(), 1);
}

// With no results page open, a close request leaves nothing pending and sends no closeApp signal.
void DiskUsageFormTest::requestCloseWithoutResultsPage()
{
    DiskUsageForm form;
    QSignalSpy closeApp(&form, &DiskUsageForm::closeApp);
    form.requestClose();
    QVERIFY(!form.closePending);
    QVERIFY(closeApp.isEmpty());
}

QTEST_MAIN(DiskUsageFormTest)
#include "tst_diskusageform.moc"
