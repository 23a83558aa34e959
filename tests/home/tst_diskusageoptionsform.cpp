// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVariant>

#include "diskusageaddfiletypesdialog.h"
#include "diskusageeditfiletypesdialog.h"
#include "diskusageoptionsform.h"
#include "filetypecatalogue.h"
#include "recordingshellbackend.h"
#include "optionspagefixture.h"
#include "settingsstore.h"
#include "settingstestsupport.h"
#include "shellfolders.h"
#include "widgettestsupport.h"

using namespace DiskUsageGlobal;
using namespace TestSupport;

namespace {

void removeStore()
{
    removeSettingsStore();
}

// Stores named values: a QString as REG_SZ, a number as REG_DWORD.
void store(const QVariantMap &values)
{
    // Values already in the key stay unless they are named again, so startState() and
    // saveStoresAndReloads() can call this twice to build one store. The type of the QVariant
    // matters: 1u is stored as a number and "1" as a string, which the loading code tells apart.
    RegKey key;
    QVERIFY(key.createForWrite(RegRoot::CurrentUser, kSettingsKey));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            QVERIFY(key.setString(it.key(), it.value().toString()));
        else
            QVERIFY(key.setDword(it.key(), it.value().toUInt()));
    }
}

// The stored values whose names start with base, as "name=data".
QStringList storedStrings(const QString &base)
{
    QStringList result;
    RegKey key;
    // Without a settings key the list is empty, the same result as a key without matching values.
    if (!key.openForRead(RegRoot::CurrentUser, kSettingsKey))
        return result;
    QStringList names = key.valueNames();
    // This is text order, which puts FileTypeData10 before FileTypeData2. Tests with more than ten
    // values have to sort again by number.
    names.sort();
    for (const QString &name : std::as_const(names)) {
        QString data;
        // getString() also filters by type: FileTypeDataCount starts with "FileTypeData" too, but
        // it is a number and stays out of the result.
        if (name.startsWith(base) && key.getString(name, data))
            result.append(name + QLatin1Char('=') + data);
    }
    return result;
}

// Adds an extension in an editor through its add dialog.
void addInEditor(DiskUsageEditFileTypesDialog *editor, const QString &extension)
{
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("AddButton")), Qt::LeftButton);
    // The add dialog is a child of the editor, so two open editors cannot be confused here.
    auto *added = editor->findChild<DiskUsageAddFileTypesDialog *>();
    QVERIFY(added);
    added->findChild<QLineEdit *>(QStringLiteral("FileTypeLineEdit"))->setText(extension);
    QTest::mouseClick(added->findChild<QPushButton *>(QStringLiteral("OKButton")), Qt::LeftButton);
    // Deletes the closed add dialog now; otherwise the next findChild() in the same editor could
    // return the old one.
    processDeferredDeletes();
}

// Clicks Save in the editor and lets its deletion happen. The pointer is dangling afterwards and
// must not be used again.
void saveEditor(DiskUsageEditFileTypesDialog *editor)
{
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("SaveButton")), Qt::LeftButton);
    processDeferredDeletes();
}

// The expected rows come from defaultCatalogue() and not from the live fileTypeCatalogue, which
// the tests change. The default rows are all ticked.
QStringList defaultRows()
{
    QStringList rows;
    for (const TFileTypeCategory &category : defaultCatalogue())
        rows.append(QStringLiteral("1;") + fileTypeText(category));
    return rows;
}

// Makes the stored form of a folder list: the text at position i becomes the value
// ExludeFolder<i>. That spelling is the name used in the store, so correcting it here would make
// the page find no folders.
QVariantMap folderValues(const QStringList &texts)
{
    QVariantMap values;
    for (int i = 0; i < texts.size(); ++i)
        values.insert(QStringLiteral("ExludeFolder") + QString::number(i), texts.at(i));
    return values;
}

} // namespace

// Drives the Options page through its widgets and compares three places that may differ on
// purpose: the rows on the page, the values in the store and the globals the scans use.
// Constructing an OptionsPage loads the globals from the store, so a test stores its values first
// and makes a second page to check a restart. Ticks, edited file types and the OneDrive box reach
// the globals on Save, while added or removed folders and a confirmed Restore change them at once.
class TestDiskUsageOptionsForm final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void startState();
    void recheckKeepsChange();
    void addFolder();
    void addRefusesEleventh();
    void addOtherCase_data();
    void addOtherCase();
    void removeLastFolder();
    void removeOneOfThree();
    void folderCheckBoxes();
    void spaceToggles_data();
    void spaceToggles();
    void addKeepsUnsavedUntick();
    void editorsClosedWithoutButtonsAreDeleted_data();
    void editorsClosedWithoutButtonsAreDeleted();
#ifdef Q_OS_LINUX
    // ~/OneDrive, found without a configuration; on Windows the folder is a registry value.
    void oneDrive();
#endif
    void restore_data();
    void restore();
    void twoEditorsOwnRows();
    void editorAfterRestore();
    void editorCancelled();
    void saveStoresAndReloads();
    void storedFolders_data();
    void storedFolders();
    void storedOneDrive_data();
    void storedOneDrive();
};

void TestDiskUsageOptionsForm::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestDiskUsageOptionsForm::init()
{
    removeStore();
    QDir(QDir::homePath() + QStringLiteral("/OneDrive")).removeRecursively();
}

void TestDiskUsageOptionsForm::startState()
{
    store(folderValues({"1;/srv/a", "0;/srv/b"}));
    store({{"ExcludeOneDriveFolder", 1u}});
    OptionsPage page;

    // Filling the page is not a change.
    QVERIFY(!page.form->hasUnsavedChanges());
    QVERIFY(!page.save->isEnabled());
    QVERIFY(page.oneDrive->isChecked());
    // No file types are stored here, so the page shows the default catalogue.
    QCOMPARE(describeRows(page.fileTypes), defaultRows());
    QCOMPARE(describeRows(page.folders), (QStringList{"1;/srv/a", "0;/srv/b"}));
    QCOMPARE(page.fileTypes->currentItem(), page.fileTypes->topLevelItem(0));
    // Loading leaves the last folder row current but the first category row. Remove therefore has
    // a row to work on from the start.
    QCOMPARE(page.folders->currentItem(), page.folders->topLevelItem(1));
    QVERIFY(page.remove->isEnabled());
    QCOMPARE(page.fileTypes->headerItem()->text(0), QStringLiteral("File Types"));
    QCOMPARE(page.folders->headerItem()->text(0), QStringLiteral("Folders to Exclude (Max 10)"));
    QCOMPARE(page.form->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->currentIndex(), 0);
    // Category icons by name; folders that do not exist have none.
    for (int i = 0; i < page.fileTypes->topLevelItemCount(); ++i)
        QVERIFY2(!page.fileTypes->topLevelItem(i)->icon(0).isNull(), qPrintable(QString::number(i)));
    QVERIFY(page.folders->topLevelItem(0)->icon(0).isNull());
    QCOMPARE(page.oneDriveLabel->text(), oneDriveFolder());
    QCOMPARE(describeFolders(), (QStringList{"1;/srv/a", "0;/srv/b"}));
}

void TestDiskUsageOptionsForm::recheckKeepsChange()
{
    OptionsPage page;
    // Row 1 is the audio category of the default list; the next line guards that position, because
    // the catalogue is checked by the same index at the end.
    QTreeWidgetItem *audio = page.fileTypes->topLevelItem(1);
    QVERIFY(audio->text(0).startsWith(kAudioFiles));

    QVERIFY(clickCheckBox(page.fileTypes, audio));
    QCOMPARE(audio->checkState(0), Qt::Unchecked);
    QVERIFY(page.save->isEnabled());
    // Checking it again shows the stored state, but the earlier mark stays.
    QVERIFY(clickCheckBox(page.fileTypes, audio));
    QVERIFY(page.save->isEnabled());
    // The catalogue changes only on Save.
    QVERIFY(fileTypeCatalogue.at(1).enabled);
}

void TestDiskUsageOptionsForm::addFolder()
{
    RecordingShellBackend shell;
    OptionsPage page;
    // With no folders there is no current row and so nothing to remove.
    QVERIFY(!page.remove->isEnabled());

    // Cancelling the dialog adds and marks nothing.
    QTest::mouseClick(page.add, Qt::LeftButton);
    QCOMPARE(shell.folderRequests.size(), 1);
    QCOMPARE(shell.folderRequests.first().title, QStringLiteral("Select folder to exclude..."));
    QCOMPARE(shell.folderRequests.first().startPath, documentsFolder());
    QVERIFY(!page.save->isEnabled());

    shell.chosenFolders = {QStringLiteral("/srv/new folder")};
    QTest::mouseClick(page.add, Qt::LeftButton);
    // A new folder arrives ticked.
    QCOMPARE(describeRows(page.folders), QStringList{"1;/srv/new folder"});
    // The scans' list has the folder before Save is clicked, unlike a changed check box, which
    // waits for Save.
    QCOMPARE(describeFolders(), QStringList{"1;/srv/new folder"});
    QVERIFY(page.remove->isEnabled());
    QVERIFY(page.save->isEnabled());
}

void TestDiskUsageOptionsForm::addRefusesEleventh()
{
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten.append(QStringLiteral("1;/srv/f%1").arg(i));
    store(folderValues(ten));
    RecordingShellBackend shell;
    OptionsPage page;
    QCOMPARE(page.folders->topLevelItemCount(), 10);

    shell.chosenFolders = {QStringLiteral("/srv/eleventh")};
    QTest::mouseClick(page.add, Qt::LeftButton);
    QCOMPARE(shell.folderRequests.size(), 1);   // the dialog still opens
    // Ten is the limit for the list, so the rows and the global list stay as they were.
    QCOMPARE(describeRows(page.folders), ten);
    QCOMPARE(excludeFolderList.size(), 10);
    // Choosing a folder marks the page as changed even when the folder is refused; addOtherCase()
    // expects the same for a duplicate.
    QVERIFY(page.save->isEnabled());
    QVERIFY(page.add->isEnabled());
}

// Whether two spellings are one folder depends on the platform: letter case counts on Linux and
// not elsewhere. The same spelling is refused on both.
void TestDiskUsageOptionsForm::addOtherCase_data()
{
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("added");

#ifdef Q_OS_LINUX
    // Linux names differ by letter case: /srv/Data and /srv/data are two folders.
    QTest::newRow("other-case-added") << QStringLiteral("/srv/Data") << QStringLiteral("/SRV/data") << true;
    // On Linux a path that looks like a Windows drive gets no special treatment and is compared by
    // case like the others.
    QTest::newRow("drive-like-other-case-added") << QStringLiteral("c:\\temp") << QStringLiteral("C:\\Temp") << true;
#else
    QTest::newRow("other-case-refused") << QStringLiteral("c:\\temp") << QStringLiteral("C:\\Temp") << false;
#endif
    QTest::newRow("same-spelling-refused") << QStringLiteral("/srv/data") << QStringLiteral("/srv/data") << false;
}

void TestDiskUsageOptionsForm::addOtherCase()
{
    QFETCH(QString, listed);
    QFETCH(QString, chosen);
    QFETCH(bool, added);
    // The listed folder is stored unticked, so a refused duplicate also shows that choosing it
    // again does not tick the existing row.
    store(folderValues({QStringLiteral("0;") + listed}));
    RecordingShellBackend shell;
    OptionsPage page;

    shell.chosenFolders = {chosen};
    QTest::mouseClick(page.add, Qt::LeftButton);
    // An accepted folder is added after the listed one and ticked: "0;/srv/Data" is followed by
    // "1;/SRV/data".
    QStringList expected{QStringLiteral("0;") + listed};
    if (added)
        expected.append(QStringLiteral("1;") + chosen);
    QCOMPARE(describeRows(page.folders), expected);
    QCOMPARE(describeFolders(), expected);
    QVERIFY(page.save->isEnabled());
}

void TestDiskUsageOptionsForm::removeLastFolder()
{
    store(folderValues({"1;/srv/only"}));
    {
        OptionsPage page;
        QVERIFY(page.remove->isEnabled());
        QTest::mouseClick(page.remove, Qt::LeftButton);
        QCOMPARE(page.folders->topLevelItemCount(), 0);
        // Like adding, removing changes the scans' list at once, before Save.
        QVERIFY(excludeFolderList.isEmpty());
        QVERIFY(!page.remove->isEnabled());
        QVERIFY(page.save->isEnabled());

        // Without a current row Remove does nothing.
        QTest::mouseClick(page.remove, Qt::LeftButton);

        QTest::mouseClick(page.save, Qt::LeftButton);
        // Saving an empty list must delete the old ExludeFolder0, or the folder would come back at
        // the restart checked below.
        QCOMPARE(storedStrings(QStringLiteral("ExludeFolder")), QStringList());
    }
    OptionsPage restarted;
    QCOMPARE(restarted.folders->topLevelItemCount(), 0);
    QVERIFY(!restarted.remove->isEnabled());
}

void TestDiskUsageOptionsForm::removeOneOfThree()
{
    store(folderValues({"1;/srv/a", "0;/srv/b", "1;/srv/c"}));
    {
        OptionsPage page;
        // The last row is current after loading, so the middle one has to be chosen first.
        page.folders->setCurrentItem(page.folders->topLevelItem(1));
        QTest::mouseClick(page.remove, Qt::LeftButton);
        QCOMPARE(describeRows(page.folders), (QStringList{"1;/srv/a", "1;/srv/c"}));
        QVERIFY(page.remove->isEnabled());
        QTest::mouseClick(page.save, Qt::LeftButton);
        // Save numbers the remaining folders without a gap: /srv/c moves from slot 2 to slot 1,
        // and the old slot 2 is gone.
        QCOMPARE(storedStrings(QStringLiteral("ExludeFolder")),
                 (QStringList{"ExludeFolder0=1;/srv/a", "ExludeFolder1=1;/srv/c"}));
        // The re-read at the end of Save gives the same list.
        QCOMPARE(describeFolders(), (QStringList{"1;/srv/a", "1;/srv/c"}));
    }
    OptionsPage restarted;
    QCOMPARE(describeRows(restarted.folders), (QStringList{"1;/srv/a", "1;/srv/c"}));
}

void TestDiskUsageOptionsForm::folderCheckBoxes()
{
    // One folder inside another: a click on the inner one must be compared with
    // the inner one's stored state.
    store(folderValues({"1;/data", "0;/data/cache"}));
    RecordingShellBackend shell;
    OptionsPage page;
    QTreeWidgetItem *inner = page.folders->topLevelItem(1);
    // The click goes to the check box itself, as a user's would, so the page's own change handling
    // takes part.
    QVERIFY(clickCheckBox(page.folders, inner));
    QCOMPARE(inner->checkState(0), Qt::Checked);
    QVERIFY(page.save->isEnabled());
    QVERIFY(!excludeFolderList.at(1).enable);   // only Save applies it

    // Add keeps the box as the user left it, and the change stays marked.
    shell.chosenFolders = {QStringLiteral("/srv/x")};
    // Adding changes the global list, where /data/cache is still off. The row must nevertheless
    // keep its new tick and not be filled again from that list.
    QTest::mouseClick(page.add, Qt::LeftButton);
    QCOMPARE(describeRows(page.folders), (QStringList{"1;/data", "1;/data/cache", "1;/srv/x"}));
    QVERIFY(page.save->isEnabled());

    // The outer folder is unticked as well, so the Save below has to store a changed state for
    // both, each in its own slot.
    QVERIFY(clickCheckBox(page.folders, page.folders->topLevelItem(0)));
    QTest::mouseClick(page.save, Qt::LeftButton);
    QCOMPARE(storedStrings(QStringLiteral("ExludeFolder")),
             (QStringList{"ExludeFolder0=0;/data", "ExludeFolder1=1;/data/cache", "ExludeFolder2=1;/srv/x"}));
    QCOMPARE(describeFolders(), (QStringList{"0;/data", "1;/data/cache", "1;/srv/x"}));
}

// Runs the same steps on the category tree and on the folder tree.
void TestDiskUsageOptionsForm::spaceToggles_data()
{
    QTest::addColumn<bool>("folderRow");
    QTest::newRow("category") << false;
    QTest::newRow("folder") << true;
}

// The space bar changes a check box without any click: the page must see it all
// the same, both for Save and for what the scans then use.
void TestDiskUsageOptionsForm::spaceToggles()
{
    QFETCH(bool, folderRow);
    store(folderValues({"1;/srv/a"}));
    OptionsPage page;
    QTreeWidget *tree = folderRow ? page.folders : page.fileTypes;
    // The tree must be on the visible tab before it can take the focus and the key press.
    page.form->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(folderRow ? 1 : 0);
    // Category row 1 matches index 1 of fileTypeCatalogue, which is checked after Save; the folder
    // list has row 0 alone.
    QTreeWidgetItem *row = tree->topLevelItem(folderRow ? 0 : 1);
    tree->setCurrentItem(row);
    tree->setFocus();
    QVERIFY(!page.save->isEnabled());

    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(row->checkState(0), Qt::Unchecked);
    QVERIFY(page.save->isEnabled());
    // Save clears the changed mark, so the second key press has to set it anew.
    QTest::mouseClick(page.save, Qt::LeftButton);
    if (folderRow)
        QCOMPARE(describeFolders(), QStringList{"0;/srv/a"});
    else
        QVERIFY(!fileTypeCatalogue.at(1).enabled);

    // Back again: a change once more.
    QTest::keyClick(tree, Qt::Key_Space);
    // The comparison is now with the state just saved, which is off, so ticking the box again
    // counts as a change.
    QCOMPARE(row->checkState(0), Qt::Checked);
    QVERIFY(page.save->isEnabled());
}

void TestDiskUsageOptionsForm::addKeepsUnsavedUntick()
{
    store(folderValues({"1;/srv/a", "1;/srv/b"}));
    RecordingShellBackend shell;
    OptionsPage page;
    // The untick exists on the page alone when the folder is added; the global list still has
    // /srv/a on.
    QVERIFY(clickCheckBox(page.folders, page.folders->topLevelItem(0)));
    shell.chosenFolders = {QStringLiteral("/srv/c")};
    QTest::mouseClick(page.add, Qt::LeftButton);
    QCOMPARE(describeRows(page.folders), (QStringList{"0;/srv/a", "1;/srv/b", "1;/srv/c"}));
    QTest::mouseClick(page.save, Qt::LeftButton);
    // Save takes the ticks from the rows, so both the untick and the added folder reach the scans.
    QCOMPARE(describeFolders(), (QStringList{"0;/srv/a", "1;/srv/b", "1;/srv/c"}));
}

void TestDiskUsageOptionsForm::editorsClosedWithoutButtonsAreDeleted_data()
{
    QTest::addColumn<bool>("escape");   // else the window frame's close
    QTest::newRow("escape") << true;
    QTest::newRow("frame") << false;
}

void TestDiskUsageOptionsForm::editorsClosedWithoutButtonsAreDeleted()
{
    QFETCH(bool, escape);
    OptionsPage page;
    // QPointer becomes null when its object is deleted, which is what this test watches.
    QPointer<DiskUsageEditFileTypesDialog> editor = page.openEditor(2);
    QVERIFY(editor);
    // The editor now has an open add dialog of its own, so both kinds are tested, the inner one
    // first.
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("AddButton")), Qt::LeftButton);
    QPointer<DiskUsageAddFileTypesDialog> added = editor->findChild<DiskUsageAddFileTypesDialog *>();
    QVERIFY(added);

    // Escape reaches the dialog as a key press and the frame's close button as a close event;
    // neither goes through the dialog's Cancel or Save button.
    const auto closeDialog = [escape](QDialog *dialog) {
        if (escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
    };
    closeDialog(added);
    // The dialogs are deleted later and not inside close(), so the pointers become null when the
    // deferred deletes are run.
    processDeferredDeletes();
    QVERIFY(!added);
    // Closing the add dialog must leave its editor open.
    QVERIFY(editor);
    closeDialog(editor);
    processDeferredDeletes();
    QVERIFY(!editor);
    // Nothing was sent back.
    QCOMPARE(describeRows(page.fileTypes), defaultRows());
    QVERIFY(!page.save->isEnabled());
}

#ifdef Q_OS_LINUX
void TestDiskUsageOptionsForm::oneDrive()
{
    const QString folder = QDir::homePath() + QStringLiteral("/OneDrive");
    QVERIFY(QDir().mkpath(folder));
    RecordingShellBackend shell;
    // The page looks for the folder while it is being built, so the folder has to exist before
    // this line.
    OptionsPage page;
    QCOMPARE(page.oneDriveLabel->text(), folder);
    QVERIFY(!page.oneDrive->isChecked());

    QTest::mouseClick(page.openOneDrive, Qt::LeftButton);
    QCOMPARE(shell.openedUrls, QList<QUrl>{QUrl::fromLocalFile(folder)});

    // setChecked() without a click also marks the page, because the state of the box changes.
    page.oneDrive->setChecked(true);
    QVERIFY(page.save->isEnabled());
    QCOMPARE(excludeOneDrive, 0u);   // only Save applies it
    QTest::mouseClick(page.save, Qt::LeftButton);
    QCOMPARE(excludeOneDrive, 1u);
    quint32 stored = 0;
    // The flag is stored as a number; storedOneDrive_data() shows that a string "1" would not
    // count.
    QVERIFY(readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("ExcludeOneDriveFolder"), stored));
    QCOMPARE(stored, 1u);
}

#endif

void TestDiskUsageOptionsForm::restore_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

void TestDiskUsageOptionsForm::restore()
{
    QFETCH(bool, answer);
    // Covers a default name that is switched off, a name the defaults do not have, and a category
    // without extensions, which is kept as "()".
    const QStringList stored = {"0;Audio Files (.mp3)", "1;My Files (.mine)", "1;Backup Files ()"};
    store({{"FileTypeDataCount", 3u},
           {"FileTypeData0", stored.at(0)},
           {"FileTypeData1", stored.at(1)},
           {"FileTypeData2", stored.at(2)}});
    RecordingShellBackend shell;
    OptionsPage page;
    QCOMPARE(describeRows(page.fileTypes), stored);
    QVERIFY(page.fileTypes->topLevelItem(1)->icon(0).isNull());   // not a default name
    // The current row is expected to stay row 2 after the answer, even though Restore replaces 3
    // rows by 12.
    page.fileTypes->setCurrentItem(page.fileTypes->topLevelItem(2));

    // The queued answer is what the confirmation question gets, so no dialog waits for the user.
    shell.answers = {answer};
    QTest::mouseClick(page.restore, Qt::LeftButton);
    QCOMPARE(shell.questions.size(), 1);
    QCOMPARE(shell.questions.first().text, QStringLiteral("Are you sure you want to restore the file types?"));
    QCOMPARE(shell.questions.first().caption, QStringLiteral("Confirm to restore"));

    QCOMPARE(describeRows(page.fileTypes), answer ? defaultRows() : stored);
    // The catalogue itself is replaced on Yes, so the scans use the default types without a Save;
    // the store changes later.
    QCOMPARE(fileTypeCatalogue.size(), answer ? 12 : 3);   // at once, before Save
    QCOMPARE(page.fileTypes->currentItem(), page.fileTypes->topLevelItem(2));
    // A refused question leaves no changed mark.
    QCOMPARE(page.save->isEnabled(), answer);
}

void TestDiskUsageOptionsForm::twoEditorsOwnRows()
{
    OptionsPage page;
    DiskUsageEditFileTypesDialog *audio = page.openEditor(1);
    DiskUsageEditFileTypesDialog *video = page.openEditor(10);
    QVERIFY(audio && video && audio != video);
    QVERIFY(audio->isVisible() && video->isVisible());
    // The editors are not modal, which is why two can be open and the page can still be used.
    QVERIFY(!audio->isModal());

    addInEditor(audio, QStringLiteral(".flac"));
    // The dot is left out on purpose: the add dialog turns "webm" into ".webm", as the row text
    // below shows.
    addInEditor(video, QStringLiteral("webm"));
    // Whichever row is current when they are saved.
    page.fileTypes->setCurrentItem(page.fileTypes->topLevelItem(5));
    // The editors are saved in the opposite order to their opening, so neither the order nor the
    // current row can pick the right target by chance.
    saveEditor(video);
    saveEditor(audio);

    const QStringList rows = describeRows(page.fileTypes);
    const QStringList defaults = defaultRows();
    // chopped(1) removes the closing bracket so the new extension can follow: a row ending in
    // ".mp3)" would become ".mp3, .flac)".
    QCOMPARE(rows.at(1), defaults.at(1).chopped(1) + QStringLiteral(", .flac)"));
    QCOMPARE(rows.at(10), defaults.at(10).chopped(1) + QStringLiteral(", .webm)"));
    QCOMPARE(rows.at(5), defaults.at(5));
    QVERIFY(page.save->isEnabled());
    QVERIFY(page.editors().isEmpty());
    // Only the rows changed; Save makes the catalogue.
    QVERIFY(!fileTypeCatalogue.at(1).extensions.contains(QStringLiteral(".flac")));
    // Save reads the catalogue back out of the row texts, so the added extensions appear there as
    // the last ones.
    QTest::mouseClick(page.save, Qt::LeftButton);
    QCOMPARE(fileTypeCatalogue.at(1).extensions.last(), QStringLiteral(".flac"));
    QCOMPARE(fileTypeCatalogue.at(10).extensions.last(), QStringLiteral(".webm"));
}

void TestDiskUsageOptionsForm::editorAfterRestore()
{
    // The order differs from the defaults: audio is in row 1 in both, but row 0 belongs to a
    // category that Restore removes.
    store({{"FileTypeDataCount", 2u}, {"FileTypeData0", "1;My Files (.mine)"}, {"FileTypeData1", "0;Audio Files (.mp3)"}});
    RecordingShellBackend shell;
    OptionsPage page;
    DiskUsageEditFileTypesDialog *mine = page.openEditor(0);
    DiskUsageEditFileTypesDialog *audio = page.openEditor(1);
    QVERIFY(mine && audio);

    shell.answers = {true};
    // Both editors stay open while their rows are replaced, so neither may hold on to an old tree
    // item.
    QTest::mouseClick(page.restore, Qt::LeftButton);
    QCOMPARE(page.fileTypes->topLevelItemCount(), 12);

    // The edit saved after the Restore goes to the restored row of its category;
    // that row keeps its check box.
    addInEditor(audio, QStringLiteral(".opus"));
    saveEditor(audio);
    // The editor's own list replaces the restored extensions: it was opened with .mp3 and got
    // .opus, so the other default audio extensions are not in the row.
    QCOMPARE(page.fileTypes->topLevelItem(1)->text(0), QStringLiteral("Audio Files (.mp3, .opus)"));
    // The stored row was off and the restored one is on; saving the editor changes the text and
    // leaves the tick alone.
    QCOMPARE(page.fileTypes->topLevelItem(1)->checkState(0), Qt::Checked);

    // A category the defaults do not have has no row left: nothing is written.
    addInEditor(mine, QStringLiteral(".x"));
    saveEditor(mine);
    QStringList expected = defaultRows();
    // Just the audio row differs from the defaults; the edit of "My Files" has neither changed a
    // row nor added one.
    expected[1] = QStringLiteral("1;Audio Files (.mp3, .opus)");
    QCOMPARE(describeRows(page.fileTypes), expected);
}

void TestDiskUsageOptionsForm::editorCancelled()
{
    OptionsPage page;
    DiskUsageEditFileTypesDialog *editor = page.openEditor(2);
    QVERIFY(editor);
    // The extension is accepted in the editor but reaches no row, since Cancel sends nothing back.
    addInEditor(editor, QStringLiteral(".swp"));
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("CancelButton")), Qt::LeftButton);
    processDeferredDeletes();
    QVERIFY(page.editors().isEmpty());
    QCOMPARE(describeRows(page.fileTypes), defaultRows());
    QVERIFY(!page.save->isEnabled());

    // Without a current row Edit opens nothing.
    page.fileTypes->setCurrentItem(nullptr);
    QTest::mouseClick(page.edit, Qt::LeftButton);
    QVERIFY(page.editors().isEmpty());

    // An editor still open when the page goes dies with it.
    QVERIFY(page.openEditor(3));
}

void TestDiskUsageOptionsForm::saveStoresAndReloads()
{
    // A longer list saved earlier leaves values behind that the count hides.
    store({{"FileTypeDataCount", 13u}, {"FileTypeData12", "1;Old (.old)"}});
    store(folderValues({"1;/srv/a"}));
    RecordingShellBackend shell;
    QStringList rowsAfterSave;
    {
        OptionsPage page;
        // The count of 13 makes the page look at slots 0 to 12. The twelve empty ones are skipped
        // and not shown as blank rows.
        QCOMPARE(page.fileTypes->topLevelItemCount(), 1);   // only FileTypeData12 is there
        // One answer is queued and Restore uses it up, so the editor's delete question further
        // down finds none.
        shell.answers = {true};
        QTest::mouseClick(page.restore, Qt::LeftButton);
        // Index 6 is used again after Save, in the stored text and in the catalogue.
        QVERIFY(clickCheckBox(page.fileTypes, page.fileTypes->topLevelItem(6)));   // Font Files off
        DiskUsageEditFileTypesDialog *editor = page.openEditor(0);
        QVERIFY(editor);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("DeleteButton")), Qt::LeftButton);
        saveEditor(editor);   // the question was answered No: nothing deleted
        shell.chosenFolders = {QStringLiteral("/srv/b")};
        QTest::mouseClick(page.add, Qt::LeftButton);
        page.oneDrive->setChecked(true);

        // Taken before Save as the reference for what is stored, for the unchanged rows and for
        // the restarted page.
        rowsAfterSave = describeRows(page.fileTypes);
        QTest::mouseClick(page.save, Qt::LeftButton);
        QVERIFY(!page.save->isEnabled());
        // The rows stay as they were.
        QCOMPARE(describeRows(page.fileTypes), rowsAfterSave);
    }

    quint32 count = 0;
    QVERIFY(readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeDataCount"), count));
    QCOMPARE(count, 12u);
    QStringList expected;
    // Save writes the twelve rows to slots 0 to 11. Slot 12 keeps its old text, which is harmless
    // to loading because the stored count is now 12.
    for (int i = 0; i < 12; ++i)
        expected.append(QStringLiteral("FileTypeData%1=").arg(i) + rowsAfterSave.at(i));
    expected.append(QStringLiteral("FileTypeData12=1;Old (.old)"));
    QStringList storedTypes = storedStrings(QStringLiteral("FileTypeData"));
    // Sorts by the number after the 12 letters of "FileTypeData": "FileTypeData10=1;..." is cut at
    // the first equals sign to "FileTypeData10" and then to 10, which puts it after 9.
    std::sort(storedTypes.begin(), storedTypes.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1Char('='), 0, 0).mid(12).toInt() < b.section(QLatin1Char('='), 0, 0).mid(12).toInt();
    });
    QCOMPARE(storedTypes, expected);
    QVERIFY(rowsAfterSave.at(6).startsWith(QStringLiteral("0;Font Files")));
    QCOMPARE(storedStrings(QStringLiteral("ExludeFolder")), (QStringList{"ExludeFolder0=1;/srv/a", "ExludeFolder1=1;/srv/b"}));
    QCOMPARE(excludeOneDrive, 1u);
    QVERIFY(!fileTypeCatalogue.at(6).enabled);

    // A restart shows the same rows.
    OptionsPage restarted;
    // The second page is filled from the store alone, so equal rows show that nothing was lost in
    // between.
    QCOMPARE(describeRows(restarted.fileTypes), rowsAfterSave);
    QCOMPARE(describeRows(restarted.folders), (QStringList{"1;/srv/a", "1;/srv/b"}));
    QVERIFY(restarted.oneDrive->isChecked());
    QVERIFY(!restarted.save->isEnabled());
}

// Each case gives raw store values and the folders that should be loaded from them. A value is a
// flag, a semicolon and a path.
void TestDiskUsageOptionsForm::storedFolders_data()
{
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QStringList>("loaded");

#ifdef Q_OS_LINUX
    QTest::newRow("other-case-kept") << QVariantMap{{"ExludeFolder0", "1;/x/Data"}, {"ExludeFolder1", "0;/x/data"}}
                                     << QStringList{"1;/x/Data", "0;/x/data"};
#else
    QTest::newRow("other-case-dropped") << QVariantMap{{"ExludeFolder0", "1;D:\\Temp"}, {"ExludeFolder1", "0;d:\\temp"}}
                                        << QStringList{"1;D:\\Temp"};
#endif
    // Of two equal paths the first wins together with its flag; the second flag is ignored.
    QTest::newRow("same-path-dropped") << QVariantMap{{"ExludeFolder0", "1;/x/Data"}, {"ExludeFolder1", "0;/x/Data"}}
                                       << QStringList{"1;/x/Data"};
    // The empty slots 0 and 1 do not end the reading.
    QTest::newRow("only-slot-2") << QVariantMap{{"ExludeFolder2", "1;/srv/two"}} << QStringList{"1;/srv/two"};
    // Slots 0 to 9 are read, which fits the limit of ten folders.
    QTest::newRow("slot-10-never-read") << QVariantMap{{"ExludeFolder0", "1;/a"}, {"ExludeFolder10", "1;/z"}}
                                        << QStringList{"1;/a"};
    QTest::newRow("no-semicolon") << QVariantMap{{"ExludeFolder0", "/a"}, {"ExludeFolder1", "1;/b"}} << QStringList{"1;/b"};
    // A semicolon at the very start leaves no flag before it, so the entry is dropped. A flag that
    // is no number, as in the next case, keeps the folder but switches it off.
    QTest::newRow("semicolon-at-0") << QVariantMap{{"ExludeFolder0", ";/a"}} << QStringList{};
    QTest::newRow("flag-not-a-number") << QVariantMap{{"ExludeFolder0", "x;/a"}} << QStringList{"0;/a"};
    // A number other than 0 counts as on, and the row then shows it as 1.
    QTest::newRow("flag-2-active") << QVariantMap{{"ExludeFolder0", "2;/a"}} << QStringList{"1;/a"};
    // The split is at the first semicolon; later ones belong to the path.
    QTest::newRow("semicolon-in-path") << QVariantMap{{"ExludeFolder0", "1;/a;b"}} << QStringList{"1;/a;b"};
    QTest::newRow("empty-path-skipped") << QVariantMap{{"ExludeFolder0", "1;"}, {"ExludeFolder1", "1;/b"}}
                                        << QStringList{"1;/b"};
    // A value of number type is passed over and the reading goes on with the next slot.
    QTest::newRow("number-typed-skipped") << QVariantMap{{"ExludeFolder0", 1u}, {"ExludeFolder1", "1;/b"}}
                                          << QStringList{"1;/b"};
    QVariantMap ten;
    QStringList nine;
    ten.insert("ExludeFolder0", "1;/f0");
    // Slots 0 and 1 hold the same path, so ten stored values give nine folders: /f0 and /f2 to
    // /f9.
    ten.insert("ExludeFolder1", "1;/f0");
    nine.append("1;/f0");
    for (int i = 2; i < 10; ++i) {
        ten.insert(QStringLiteral("ExludeFolder%1").arg(i), QStringLiteral("1;/f%1").arg(i));
        nine.append(QStringLiteral("1;/f%1").arg(i));
    }
    QTest::newRow("ten-with-duplicate") << ten << nine;
}

void TestDiskUsageOptionsForm::storedFolders()
{
    QFETCH(QVariantMap, values);
    QFETCH(QStringList, loaded);
    store(values);
    OptionsPage page;
    QCOMPARE(describeFolders(), loaded);
    QCOMPARE(describeRows(page.folders), loaded);
    // Remove is enabled exactly when a folder was loaded, since loading makes a row current.
    QCOMPARE(page.remove->isEnabled(), !loaded.isEmpty());
    // Dropping bad or duplicate entries while loading is not a change the user has to save.
    QVERIFY(!page.save->isEnabled());
}

void TestDiskUsageOptionsForm::storedOneDrive_data()
{
    QTest::addColumn<QVariant>("value");   // invalid: not stored
    QTest::addColumn<bool>("checked");
    QTest::addColumn<quint32>("flag");

    QTest::newRow("one") << QVariant(1u) << true << 1u;
    // The box is ticked for exactly 1, yet the global keeps the number as stored, here 2.
    QTest::newRow("two-is-not-one") << QVariant(2u) << false << 2u;
    QTest::newRow("zero") << QVariant(0u) << false << 0u;
    QTest::newRow("missing") << QVariant() << false << 0u;
    // A string is not converted, so this gives the same result as a missing value.
    QTest::newRow("string-typed") << QVariant(QStringLiteral("1")) << false << 0u;
}

void TestDiskUsageOptionsForm::storedOneDrive()
{
    QFETCH(QVariant, value);
    QFETCH(bool, checked);
    QFETCH(quint32, flag);
    // A folder is stored in each case, so the settings key exists even when the OneDrive value is
    // missing.
    store({{"ExludeFolder0", "1;/a"}});
    // An invalid QVariant marks the "missing" case, in which no value is written.
    if (value.isValid())
        store({{"ExcludeOneDriveFolder", value}});
    OptionsPage page;
    QCOMPARE(page.oneDrive->isChecked(), checked);
    QCOMPARE(excludeOneDrive, flag);
    QVERIFY(!page.save->isEnabled());
}

QTEST_MAIN(TestDiskUsageOptionsForm)
#include "tst_diskusageoptionsform.moc"
