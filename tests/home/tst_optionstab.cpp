// SPDX-License-Identifier: GPL-3.0-or-later
// The Options page as the home page hosts it: built on its tab, and the question
// about unsaved changes on every change of tab.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "diskusageform.h"
#include "diskusageoptionsform.h"
#include "filetypecatalogue.h"
#include "recordingshellbackend.h"
#include "settingsstore.h"
#include "settingstestsupport.h"

#ifdef Q_OS_LINUX

#include <sqlite3.h>

#include "settingsstore_linux.h"
#endif

using namespace DiskUsageGlobal;

#ifdef Q_OS_LINUX
namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace
#endif

class TestOptionsTab final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hostedOnTab();
    void tabChangeAsks();
#ifdef Q_OS_LINUX
    // The SQLite file that stands in for the registry, changed by another program.
    void hostileStoreStartsWithDefaults_data();
    void hostileStoreStartsWithDefaults();
#endif
};

void TestOptionsTab::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    removeSettingsStore();
}

void TestOptionsTab::hostedOnTab()
{
    RecordingShellBackend shell;
    DiskUsageForm home;
    QVERIFY(home.optionsForm);
    QWidget *tab = home.findChild<QWidget *>(QStringLiteral("tabOptions"));
    QCOMPARE(home.optionsForm->parentWidget(), tab);
    QVERIFY(tab->layout() && tab->layout()->indexOf(home.optionsForm) >= 0);
    // Built after the catalogue was loaded, and not counted as a change.
    QCOMPARE(home.optionsForm->findChild<QTreeWidget *>(QStringLiteral("treeWidget"))->topLevelItemCount(),
             int(fileTypeCatalogue.size()));
    QVERIFY(!home.optionsForm->hasUnsavedChanges());
    QVERIFY(shell.questions.isEmpty());
}

void TestOptionsTab::tabChangeAsks()
{
    RecordingShellBackend shell;
    DiskUsageForm home;
    auto *tabs = home.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->currentIndex(), 0);

    // Nothing unsaved: nothing asked.
    tabs->setCurrentIndex(2);
    QVERIFY(shell.questions.isEmpty());

    home.optionsForm->findChild<QCheckBox *>(QStringLiteral("excludeOneDrivecheckBox"))->setChecked(true);
    QVERIFY(home.optionsForm->hasUnsavedChanges());

    // No keeps the changes in the page, and the question comes again, whichever
    // tab is left or entered.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    QCOMPARE(shell.questions.size(), 2);
    for (const RecordingShellBackend::Question &question : std::as_const(shell.questions)) {
        QCOMPARE(question.text,
                 QStringLiteral("There are unsaved changes in the Options page. Do you want to save the changes now?"));
        QCOMPARE(question.caption, QStringLiteral("Confirm to save changes"));
    }
    QVERIFY(home.optionsForm->hasUnsavedChanges());
    quint32 stored = 0;
    QVERIFY(!readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("ExcludeOneDriveFolder"), stored));

    // Yes saves, as the Save button does.
    shell.answers = {true};
    tabs->setCurrentIndex(2);
    QCOMPARE(shell.questions.size(), 3);
    QVERIFY(!home.optionsForm->hasUnsavedChanges());
    QVERIFY(readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("ExcludeOneDriveFolder"), stored));
    QCOMPARE(stored, 1u);
    QCOMPARE(excludeOneDrive, 1u);

    tabs->setCurrentIndex(0);
    QCOMPARE(shell.questions.size(), 3);
}

#ifdef Q_OS_LINUX
void TestOptionsTab::hostileStoreStartsWithDefaults_data()
{
    QTest::addColumn<QByteArray>("sql");   // what another program did to the store

    // Reading any value would run the recursive query without end.
    QTest::newRow("view-recursive-cte")
        << QByteArray("ALTER TABLE reg_values RENAME TO real_values;"
                      "CREATE VIEW reg_values AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
                      " SELECT key_id, name, name_folded, type, data FROM real_values, n;");
    QTest::newRow("trigger") << QByteArray("CREATE TRIGGER grow AFTER INSERT ON reg_values BEGIN"
                                           " INSERT INTO reg_keys (path, path_folded) SELECT random(), random(); END;");
}

// The home page's start against a store this program did not lay out: the
// defaults (a view over a query without end would keep the page from ever being
// built), and the file as it was.
void TestOptionsTab::hostileStoreStartsWithDefaults()
{
    QFETCH(QByteArray, sql);
    const QString path = settingsStorePath();
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), QDir::homePath()));
    QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("ExludeFolder0"), QStringLiteral("1;/srv")));
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeDataCount"), 1));
    QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeData0"), QStringLiteral("1;Mine (.x)")));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const int applied = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QCOMPARE(applied, SQLITE_OK);
    const QByteArray before = fileBytes(path);

    RecordingShellBackend shell;
    {
        DiskUsageForm home;
        QVERIFY(home.recentPaths.isEmpty());
        QCOMPARE(fileTypeCatalogue.size(), 12);
        QVERIFY(excludeFolderList.isEmpty());
        QCOMPARE(home.optionsForm->findChild<QTreeWidget *>(QStringLiteral("excludeTreeWidget"))->topLevelItemCount(), 0);
    }
    QVERIFY2(fileBytes(path) == before, "the store was changed");
}
#endif

QTEST_MAIN(TestOptionsTab)
#include "tst_optionstab.moc"
