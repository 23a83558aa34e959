// SPDX-License-Identifier: GPL-3.0-or-later
// The Options page as the home page hosts it: built on its tab, and the question
// about unsaved changes on every change of tab.
#include <QCheckBox>
#include <QDir>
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
#include "settingsstore_linux.h"

using namespace DiskUsageGlobal;

class TestOptionsTab final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hostedOnTab();
    void tabChangeAsks();
};

void TestOptionsTab::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(QFileInfo(settingsStorePath()).absolutePath()).removeRecursively();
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

QTEST_MAIN(TestOptionsTab)
#include "tst_optionstab.moc"
