// SPDX-License-Identifier: GPL-3.0-or-later
// A scan target that is not a folder one can scan is refused with a message,
// and the home page shows names and paths as text.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "clickablelabel.h"
#include "diskusagefolderinfoform.h"
#include "diskusageform.h"
#include "diskusageiteminfoform.h"
#include "recordingshellbackend.h"
#include "settingsstore.h"
#include "settingsstore_linux.h"
#include "widgettestsupport.h"

using namespace DiskUsageGlobal;
using TestSupport::child;

// Runs the home page against targets that cannot be scanned, reached by a recent label, the folder
// picker and a special folder's Start button. Each of these tests creates a RecordingShellBackend
// before the form, acts on a real widget, then reads the recorded warning and calls
// verifyNothingStarted(). The settings store is shared state: recent paths are written to it
// before the form is built, and init() deletes the file before each test and each data row. The
// last test starts nothing and checks only label texts and formats.
class ScanRefusedTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void deletedRecentFolderIsRefused();
    void pickedTargetIsRefused_data();
    void pickedTargetIsRefused();
    void emptySpecialFolderIsRefused();
    void namesAndPathsArePlainText();

private:
    // Returns the full path, or an empty string on failure, which callers must check. mkpath()
    // also succeeds for an existing folder, so the rows that each ask for "picked" can share one
    // root.
    QString makeFolder(const QString &relative) const
    {
        const QString path = root.path() + QLatin1Char('/') + relative;
        return QDir().mkpath(path) ? path : QString();
    }
    // The result of the read is ignored: a value that is not stored comes back as the empty string
    // the tests compare with.
    static QString storedRecent(int n)
    {
        QString value;
        readRegString(RegRoot::CurrentUser, kSettingsKey, QLatin1String("RecentFile") + QString::number(n), value);
        return value;
    }
    // A started scan would set resultsPage and add a second page to the stack, so one page at
    // index 0 means the home page is still alone. A failed check returns only from this helper;
    // the calling test runs on, though it is marked as failed.
    static void verifyNothingStarted(const DiskUsageForm &form)
    {
        QVERIFY(!form.resultsPage);
        QVERIFY(!form.scanRunning);
        QCOMPARE(form.pageStack->count(), 1);
        QCOMPARE(form.pageStack->currentIndex(), 0);
    }

    // The short template matters to namesAndPathsArePlainText(), where the length of the path
    // decides whether the label is shortened.
    QTemporaryDir root{QStringLiteral("/tmp/kr-XXXXXX")};
};

// Test mode has to be on before init() first asks for the store's path, as it moves the
// QStandardPaths locations away from the user's own.
void ScanRefusedTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(root.isValid());
}

void ScanRefusedTest::init()
{
    QFile::remove(settingsStorePath());
}

void ScanRefusedTest::deletedRecentFolderIsRefused()
{
    const QString first = makeFolder(QStringLiteral("recent/first"));
    const QString second = makeFolder(QStringLiteral("recent/second"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), first);
    writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile2"), second);
    RecordingShellBackend shell;
    DiskUsageForm form;
    // Both folders still exist here, so the form has taken both entries, in stored order, before
    // one is deleted.
    QCOMPARE(form.recentPaths, (QList<QString>{first, second}));

    // Deleted while the program runs: still offered, refused when clicked.
    QVERIFY(QDir(first).removeRecursively());
    form.show();
    QTest::mouseClick(form.recentTextLabels.at(0), Qt::LeftButton);

    QCOMPARE(shell.warnings.size(), 1);
    QCOMPARE(shell.warnings.first().text, QStringLiteral("The folder %1 cannot be scanned: it does not exist").arg(first));
    QCOMPARE(shell.warnings.first().caption, QStringLiteral("Kestrune"));
    verifyNothingStarted(form);
    // A refusal neither drops the dead entry nor moves or repeats it: list, store and label stay
    // as they were, with no third value.
    QCOMPARE(form.recentPaths, (QList<QString>{first, second}));
    QCOMPARE(storedRecent(1), first);
    QCOMPARE(storedRecent(2), second);
    QCOMPARE(storedRecent(3), QString());
    QVERIFY(form.recentTextLabels.at(0)->isVisibleTo(&form));
}

void ScanRefusedTest::pickedTargetIsRefused_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a-file") << "picked/file.txt" << "it is not a folder";
    QTest::newRow("missing") << "picked/none" << "it does not exist";
    // A path that is a name, never a pattern to fill in.
    QTest::newRow("percent-signs") << "picked/%1 %2" << "it does not exist";
}

void ScanRefusedTest::pickedTargetIsRefused()
{
    QFETCH(QString, relative);
    QFETCH(QString, reason);
    QVERIFY(!makeFolder(QStringLiteral("picked")).isEmpty());
    QFile file(root.path() + QLatin1String("/picked/file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString target = root.path() + QLatin1Char('/') + relative;

    RecordingShellBackend shell;
    shell.chosenFolders = {target};
    DiskUsageForm form;
    child<QToolButton>(&form, "selectFolderButton")->click();
    QCOMPARE(shell.warnings.size(), 1);
    // Joined with + because the target may hold place markers. With chained arg() calls, the "%2"
    // in "picked/%1 %2" could be replaced by the reason.
    QCOMPARE(shell.warnings.first().text, QLatin1String("The folder ") + target + QLatin1String(" cannot be scanned: ") + reason);
    verifyNothingStarted(form);
    QVERIFY(form.recentPaths.isEmpty());
    QCOMPARE(storedRecent(1), QString());
}

// A special folder that does not exist has an empty path; its Start says so.
void ScanRefusedTest::emptySpecialFolderIsRefused()
{
    RecordingShellBackend shell;
    DiskUsageForm form;
    // Cleared after the tiles were built, so the refusal shows that Start reads the array at the
    // time of the click.
    form.specialFolders[2].clear();
    child<QTabWidget>(&form, "tabWidget")->setCurrentIndex(1);
    for (DiskUsageFolderInfoForm *tile : form.findChildren<DiskUsageFolderInfoForm *>()) {
        if (tile->tileIndex == 2)
            child<QToolButton>(tile, "startButton")->click();
    }
    QCOMPARE(shell.warnings.size(), 1);
    // The two spaces are right: the empty path sits between them.
    QCOMPARE(shell.warnings.first().text, QStringLiteral("The folder  cannot be scanned: it does not exist"));
    verifyNothingStarted(form);
}

void ScanRefusedTest::namesAndPathsArePlainText()
{
    const QString markup = makeFolder(QStringLiteral("<h1>HUGE<b>x"));
    QVERIFY(!markup.isEmpty());
    writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), markup);
    DiskUsageForm form;
    // Paths over 36 characters are cut to 16 + 3 + 16 = 35. Here 14 for the root, 1 for the slash
    // and 12 for the name make 27, so the markup is expected whole.
    QCOMPARE(form.recentTextLabels.at(0)->text(), markup.size() > 36 ? markup.left(16) + QLatin1String("...") + markup.right(16) : markup);
    QCOMPARE(form.recentTextLabels.at(0)->textFormat(), Qt::PlainText);

    for (DiskUsageItemInfoForm *tile : form.findChildren<DiskUsageItemInfoForm *>()) {
        for (const char *name : {"volumeLabel", "fsLabel", "sizeLabel"})
            QCOMPARE(child<QLabel>(tile, name)->textFormat(), Qt::PlainText);
    }
    const QList<DiskUsageFolderInfoForm *> folders = form.findChildren<DiskUsageFolderInfoForm *>();
    // Without this count, an empty list would let the loop below pass with nothing checked.
    QCOMPARE(folders.size(), 6);
    for (DiskUsageFolderInfoForm *tile : folders) {
        for (const char *name : {"folderNameLabel", "folderPathLabel"})
            QCOMPARE(child<QLabel>(tile, name)->textFormat(), Qt::PlainText);
    }
    QCOMPARE(child<QLabel>(&form, "oneDriveInfoLabel")->textFormat(), Qt::PlainText);
}

QTEST_MAIN(ScanRefusedTest)
#include "tst_scanrefused.moc"
