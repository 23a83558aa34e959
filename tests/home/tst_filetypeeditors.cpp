// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "diskusageaddfiletypesdialog.h"
#include "diskusageeditfiletypesdialog.h"
#include "recordingshellbackend.h"
#include "widgettestsupport.h"

using namespace TestSupport;

namespace {

// Drives the file type editor and its add dialog through their own buttons, and checks that a
// category text such as "Backup Files (.bak, .old, .tmp)" becomes tree rows and goes out again in
// the same form on Save. All tests but the add dialog's own work through an Editor, which finds
// the widgets by object name, loads the text and shows the dialog. Questions land in a
// RecordingShellBackend, whose answers have to be set before the click that asks. The dialogs go
// away by deferred deletion, so the tests call processDeferredDeletes() before they check what is
// left.
const QString kBackupText = QStringLiteral("Backup Files (.bak, .old, .tmp)");

// Reads the top-level rows from first to last, so a comparison catches a wrong order as well as a
// wrong text.
QStringList rowTexts(QTreeWidget *tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts.append(tree->topLevelItem(i)->text(0));
    return texts;
}

// The editor's own widgets; its add dialogs are children too, so look by path.
struct Editor
{
    // Guarded, because Save and Cancel delete the dialog while this struct lives on; the pointer
    // then turns null, which the tests check.
    QPointer<DiskUsageEditFileTypesDialog> dialog;
    // These plain pointers belong to widgets inside the dialog and dangle once it is deleted, so
    // they must not be used after a Save or Cancel has been processed.
    QTreeWidget *tree = nullptr;
    QPushButton *add = nullptr;
    QPushButton *remove = nullptr;
    QPushButton *save = nullptr;
    QPushButton *cancel = nullptr;

    explicit Editor(const QString &text)
        : dialog(new DiskUsageEditFileTypesDialog)
    {
        tree = child<QTreeWidget>(dialog, "treeWidget");
        add = child<QPushButton>(dialog, "AddButton");
        remove = child<QPushButton>(dialog, "DeleteButton");
        save = child<QPushButton>(dialog, "SaveButton");
        cancel = child<QPushButton>(dialog, "CancelButton");
        dialog->setFileTypeText(text);
        dialog->show();
    }
    // Deleting null does nothing, so this fits both a test that leaves the dialog open and one
    // whose Save or Cancel has already deleted it.
    ~Editor() { delete dialog; }
    // A copy's destructor would delete the dialog the first Editor still uses.
    Editor(const Editor &) = delete;
    Editor &operator=(const Editor &) = delete;

    // Types text into a new add dialog and presses OK.
    void addExtension(const QString &text)
    {
        // Add dialogs from earlier clicks may still be open. The one that is not in this list
        // after the click is the new one.
        const auto before = dialog->findChildren<DiskUsageAddFileTypesDialog *>();
        QTest::mouseClick(add, Qt::LeftButton);
        DiskUsageAddFileTypesDialog *added = nullptr;
        for (DiskUsageAddFileTypesDialog *candidate : dialog->findChildren<DiskUsageAddFileTypesDialog *>()) {
            if (!before.contains(candidate))
                added = candidate;
        }
        // A QVERIFY here would only return from this helper and let the calling test go on; qFatal
        // ends the run.
        if (!added)
            qFatal("Add opened no dialog");
        child<QLineEdit>(added, "FileTypeLineEdit")->setText(text);
        QTest::mouseClick(child<QPushButton>(added, "OKButton"), Qt::LeftButton);
        // Until this runs, the dialog just confirmed can still be found among the editor's
        // children.
        processDeferredDeletes();
    }
};

} // namespace

// The tests share no members: each builds its own dialogs, so any one can run alone.
class TestFileTypeEditors final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editorShowsCategory();
    void addExtension_data();
    void addExtension();
    void deleteAsks_data();
    void deleteAsks();
    void saveSendsTextForm_data();
    void saveSendsTextForm();
    void cancelSendsNothing();
    void addDialog();
    void addDialogsDieWithEditor();
};

void TestFileTypeEditors::editorShowsCategory()
{
    Editor editor(kBackupText);
    QCOMPARE(editor.dialog->windowTitle(), QStringLiteral("Edit File Types"));
    QCOMPARE(rowTexts(editor.tree), (QStringList{".bak", ".old", ".tmp"}));
    QCOMPARE(editor.tree->headerItem()->text(0), QStringLiteral("File Extensions for Backup Files"));
    QCOMPARE(editor.tree->columnCount(), 1);
    // The first row is current without a click, which is why deleteAsks() can press Delete
    // straight away.
    QCOMPARE(editor.tree->currentItem(), editor.tree->topLevelItem(0));
    // Loading the text does not count as a change.
    QVERIFY(!editor.save->isEnabled());
    QVERIFY(editor.add->isFlat() && !editor.add->icon().isNull());

    // A category without extensions has no row to make current.
    Editor empty(QStringLiteral("Web Files ()"));
    QCOMPARE(empty.tree->topLevelItemCount(), 0);
    QCOMPARE(empty.tree->currentItem(), nullptr);
}

void TestFileTypeEditors::addExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("saveEnabled");

    const QStringList backup = {".bak", ".old", ".tmp"};
    // A missing dot is put in front, so "mp3" becomes ".mp3"; the next row already has its dot and
    // keeps its capitals.
    QTest::newRow("dot-supplied") << QStringLiteral("mp3") << backup + QStringList{".mp3"} << true;
    QTest::newRow("case-kept") << QStringLiteral(".MP3") << backup + QStringList{".MP3"} << true;
    QTest::newRow("empty-ignored") << QString() << backup << false;
    // Nothing is trimmed: " x " starts with a space rather than a dot, so it becomes ". x ".
    QTest::newRow("spaces-kept") << QStringLiteral(" x ") << backup + QStringList{". x "} << true;
    // Repeats are not merged; a second .bak row appears and counts as a change.
    QTest::newRow("repeat-added") << QStringLiteral(".bak") << backup + QStringList{".bak"} << true;
}

void TestFileTypeEditors::addExtension()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    QFETCH(bool, saveEnabled);

    Editor editor(kBackupText);
    editor.addExtension(typed);
    QCOMPARE(rowTexts(editor.tree), rows);
    QCOMPARE(editor.save->isEnabled(), saveEnabled);
    // The add dialog closes on OK even when its empty text added no row.
    QVERIFY(editor.dialog->findChildren<DiskUsageAddFileTypesDialog *>().isEmpty());
}

void TestFileTypeEditors::deleteAsks_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("yes") << true << QStringList{".old", ".tmp"};
    QTest::newRow("no") << false << QStringList{".bak", ".old", ".tmp"};
}

void TestFileTypeEditors::deleteAsks()
{
    QFETCH(bool, answer);
    QFETCH(QStringList, rows);

    RecordingShellBackend shell;
    shell.answers = {answer};
    Editor editor(kBackupText);
    QTest::mouseClick(editor.remove, Qt::LeftButton);
    QCOMPARE(shell.questions.size(), 1);
    QCOMPARE(shell.questions.first().text, QStringLiteral("Are you sure you want to delete .bak?"));
    QCOMPARE(shell.questions.first().caption, QStringLiteral("Confirm to delete"));
    QCOMPARE(rowTexts(editor.tree), rows);
    // Either answer lets the user save.
    QVERIFY(editor.save->isEnabled());

    // Without a current row nothing is asked.
    editor.tree->setCurrentItem(nullptr);
    QTest::mouseClick(editor.remove, Qt::LeftButton);
    // The list of questions is not cleared in between, so a count still at 1 means the second
    // click asked nothing.
    QCOMPARE(shell.questions.size(), 1);
}

void TestFileTypeEditors::saveSendsTextForm_data()
{
    QTest::addColumn<int>("deleteCount");   // from the top, each answered Yes
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("sent");

    QTest::newRow("unchanged") << 0 << QString() << kBackupText;
    // The -1 is a marker, not a count: the test then deletes only the second row, .old, leaving
    // .bak and .tmp.
    QTest::newRow("middle-deleted") << -1 << QString() << QStringLiteral("Backup Files (.bak, .tmp)");
    // The category name and its empty parentheses remain when the last extension goes.
    QTest::newRow("all-deleted") << 3 << QString() << QStringLiteral("Backup Files ()");
    QTest::newRow("added-last") << 0 << QStringLiteral("swp") << QStringLiteral("Backup Files (.bak, .old, .tmp, .swp)");
}

void TestFileTypeEditors::saveSendsTextForm()
{
    QFETCH(int, deleteCount);
    QFETCH(QString, added);
    QFETCH(QString, sent);

    RecordingShellBackend shell;
    Editor editor(kBackupText);
    QSignalSpy spy(editor.dialog.data(), &DiskUsageEditFileTypesDialog::newValue);
    if (deleteCount < 0) {
        editor.tree->setCurrentItem(editor.tree->topLevelItem(1));
        shell.answers = {true};
        QTest::mouseClick(editor.remove, Qt::LeftButton);
    }
    for (int i = 0; i < deleteCount; ++i) {
        // Picks the top row anew in each round, so three rounds remove .bak, .old and .tmp
        // whatever row a deletion leaves current.
        editor.tree->setCurrentItem(editor.tree->topLevelItem(0));
        shell.answers = {true};
        QTest::mouseClick(editor.remove, Qt::LeftButton);
    }
    if (!added.isEmpty())
        editor.addExtension(added);
    // Save is enabled by any of the above; an unchanged list cannot be saved.
    QCOMPARE(editor.save->isEnabled(), sent != kBackupText);
    // Only the "unchanged" row stops here, as its expected text equals the starting text.
    if (!editor.save->isEnabled())
        return;

    QTest::mouseClick(editor.save, Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().first().toString(), sent);
    processDeferredDeletes();
    QVERIFY2(editor.dialog.isNull(), "the editor outlived its Save");
}

void TestFileTypeEditors::cancelSendsNothing()
{
    Editor editor(kBackupText);
    // Makes a change first, so that Cancel has something to discard.
    editor.addExtension(QStringLiteral(".x"));
    // The spy keeps its record after the dialog is deleted, so it can be read at the end.
    QSignalSpy spy(editor.dialog.data(), &DiskUsageEditFileTypesDialog::newValue);
    QTest::mouseClick(editor.cancel, Qt::LeftButton);
    processDeferredDeletes();
    QVERIFY(editor.dialog.isNull());
    QCOMPARE(spy.size(), 0);
}

void TestFileTypeEditors::addDialog()
{
    // No delete is needed: the dialog goes away by itself after OK or Cancel, and the guarded
    // pointer shows that it did.
    QPointer<DiskUsageAddFileTypesDialog> dialog = new DiskUsageAddFileTypesDialog;
    dialog->show();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("New File Extensions"));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(dialog->minimumSize(), QSize(400, 100));
    QCOMPARE(dialog->maximumSize(), QSize(400, 100));
    QCOMPARE(child<QLabel>(dialog, "TitleLabel")->text(), QStringLiteral("Add a new file extensions. Example: \".png\"."));
    QSignalSpy spy(dialog.data(), &DiskUsageAddFileTypesDialog::newExtension);

    // The text goes out exactly as typed.
    QTest::keyClicks(child<QLineEdit>(dialog, "FileTypeLineEdit"), QStringLiteral("  .Tar.GZ "));
    QTest::mouseClick(child<QPushButton>(dialog, "OKButton"), Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    // No dot is put before the leading spaces here, so the one addExtension() expects comes from
    // the editor, not from this dialog.
    QCOMPARE(spy.first().first().toString(), QStringLiteral("  .Tar.GZ "));
    processDeferredDeletes();
    QVERIFY(dialog.isNull());

    QPointer<DiskUsageAddFileTypesDialog> cancelled = new DiskUsageAddFileTypesDialog;
    QSignalSpy cancelSpy(cancelled.data(), &DiskUsageAddFileTypesDialog::newExtension);
    child<QLineEdit>(cancelled, "FileTypeLineEdit")->setText(QStringLiteral(".x"));
    QTest::mouseClick(child<QPushButton>(cancelled, "CancelButton"), Qt::LeftButton);
    processDeferredDeletes();
    QVERIFY(cancelled.isNull());
    QCOMPARE(cancelSpy.size(), 0);
}

void TestFileTypeEditors::addDialogsDieWithEditor()
{
    Editor editor(kBackupText);
    // Every click opens another dialog; they stay open while the editor is saved.
    QTest::mouseClick(editor.add, Qt::LeftButton);
    QTest::mouseClick(editor.add, Qt::LeftButton);
    // Taken before addExtension() below, which opens a third dialog and confirms only that one.
    const auto open = editor.dialog->findChildren<DiskUsageAddFileTypesDialog *>();
    QCOMPARE(open.size(), 2);
    QPointer<DiskUsageAddFileTypesDialog> first = open.first();
    QVERIFY(first->isVisible());
    editor.addExtension(QStringLiteral(".x"));
    QTest::mouseClick(editor.save, Qt::LeftButton);
    processDeferredDeletes();
    QVERIFY(editor.dialog.isNull());
    // Nobody pressed OK or Cancel in this dialog; it goes because it is a child of the deleted
    // editor.
    QVERIFY(first.isNull());
}

QTEST_MAIN(TestFileTypeEditors)
#include "tst_filetypeeditors.moc"
