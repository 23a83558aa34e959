// SPDX-License-Identifier: GPL-3.0-or-later
// Moving to the Recycle Bin on Windows (under Wine, whose Recycle Bin is the
// freedesktop Trash in $XDG_DATA_HOME, a folder of the test's own): the item
// leaves its folder for it; what cannot go is reported and stays (gone,
// replaced, gone between the check and the shell's move, a path longer than
// the shell takes, a link to a folder).

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <windows.h>

#include "fileoperations.h"
#include "fileopstestsupport.h"
#include "scantestsupport.h"

using namespace DiskUsageGlobal;

namespace {

// Tells Wine from Windows by an export that only Wine's ntdll has. Every Windows process has ntdll
// loaded, so the module handle needs no check.
bool underWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Puts Z: in front because Wine maps that drive to the Unix root by default, so the macro has to
// hold an absolute Unix path.
QString linkFixture(const char *relative)
{
    return QDir::toNativeSeparators(QStringLiteral("Z:") + QStringLiteral(KESTRUNE_FILEOPS_LINK_FIXTURE)
                                    + QLatin1Char('/') + QLatin1String(relative));
}

bool exists(const QString &path)
{
    const std::wstring extended = L"\\\\?\\" + QDir::toNativeSeparators(path).toStdWString();
    return ::GetFileAttributesW(extended.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Wine's Recycle Bin as this program sees it ("" when the test was started
// without a data folder of its own).
QString recycleBinFiles()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // Only an absolute Unix path can follow Z:. For example /tmp/x gives Z:\tmp\x\Trash\files,
    // while an unset or relative value gives the empty string that initTestCase() refuses.
    if (!data.startsWith(QLatin1Char('/')))
        return {};
    return QDir::toNativeSeparators(QStringLiteral("Z:") + data + QStringLiteral("/Trash/files"));
}

} // namespace

// Qt Test runs initTestCase() first and skips the tests if it fails, so no item is moved without a
// separate data folder. Each _data() slot supplies the rows for the test of the same name.
class TestMoveToTrashWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void moved_data();
    void moved();
    void notMoved_data();
    void notMoved();
};

void TestMoveToTrashWin::initTestCase()
{
    // Never the user's own Recycle Bin.
    QVERIFY2(!recycleBinFiles().isEmpty(), "XDG_DATA_HOME names no data folder of the test's own");
    // Each absolutePath() drops one level: Z:\tmp\x\Trash\files becomes Z:/tmp/x/Trash, then
    // Z:/tmp/x. Only the data folder is made here, not the Trash inside it.
    QVERIFY(QDir().mkpath(QFileInfo(QFileInfo(recycleBinFiles()).absolutePath()).absolutePath()));
}

void TestMoveToTrashWin::moved_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

void TestMoveToTrashWin::moved()
{
    QFETCH(bool, folder);
    FixtureTree tree;
    // A name of its own, so that it can be found in the Recycle Bin.
    const QString name = QStringLiteral("recycled-") + QFileInfo(tree.path()).fileName();
    const QString item = tree.pathOf(name);
    if (folder)
        QVERIFY(writeFile(item + QStringLiteral("\\a.txt"), "a")
                && writeFile(item + QStringLiteral("\\sub\\b.txt"), "b"));
    else
        QVERIFY(writeFile(item, "recycle me"));
    // A neighbour that must survive, to show that the move takes the item and not its folder.
    QVERIFY(writeFile(tree.pathOf("beside.txt"), "stays"));
    // Taken while the item is still in place, since afterwards only the copy in the Recycle Bin is
    // left to compare with it.
    const QMap<QString, QByteArray> before = treeSnapshot(item);
    FileIdentity identity;
    QVERIFY(captureFileIdentity(operand(item), identity));

    const TFileOperationResult result = moveToTrash(operand(item), identity);
    QVERIFY2(result.ok(), qPrintable(result.message + QLatin1Char('\n') + failureLines(result).join('\n')));
    QVERIFY(result.itemRemoved);
    QVERIFY(!exists(item));
    QVERIFY(exists(tree.pathOf("beside.txt")));
    const QString recycled = recycleBinFiles() + QLatin1Char('\\') + name;
    QVERIFY2(exists(recycled), qPrintable(recycled));
    QCOMPARE(treeSnapshot(recycled), before);
}

// "change" picks the branch that notMoved() runs to set up the row. "stop" carries the enum as an
// int, so the result is cast before it is compared.
void TestMoveToTrashWin::notMoved_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QString>("message");   // %1: the item's path
    QTest::newRow("gone") << "gone" << int(FileOperationStop::Vanished)
                          << "\"%1\" is no longer there. Nothing was changed.";
    QTest::newRow("gone-before-the-shell-moves-it")
        << "gone-after-check" << int(FileOperationStop::Vanished) << "\"%1\" is no longer there. Nothing was changed.";
    QTest::newRow("replaced-by-file")
        << "replaced" << int(FileOperationStop::Replaced)
        << "\"%1\" has changed since the scan: it was a folder and is now a file. Nothing was changed.";
    // MAX_PATH is 260 and counts the terminating null, which leaves 259 characters.
    QTest::newRow("path-too-long") << "long" << int(FileOperationStop::NotTrashable)
                                   << "\"%1\" cannot be moved to the Recycle Bin: its path is longer than the 259 "
                                      "characters the Recycle Bin takes. Nothing was changed.";
    QTest::newRow("link-to-folder") << "link" << int(FileOperationStop::NotTrashable)
                                    << "\"%1\" is a link to a folder, which is not moved to the Recycle Bin so that "
                                       "what it points to is never touched. Deleting it removes only the link. "
                                       "Nothing was changed.";
    // Wine shows a link to a file as that file; opened, it is the file.
    if (underWine())
        QTest::newRow("link-to-file") << "file-link" << int(FileOperationStop::NotTrashable)
                                      << "\"%1\" leads to \"" + linkFixture("outside\\file.bin")
                + "\", which the Recycle Bin could take instead. Nothing was changed.";
}

// Prepares one obstacle, calls moveToTrash() and checks the stop and the exact message. It then
// compares the tree, the Recycle Bin and the links' target with how they were before the call.
void TestMoveToTrashWin::notMoved()
{
    QFETCH(QString, change);
    QFETCH(int, stop);
    QFETCH(QString, message);
    FixtureTree tree;
    QString item = tree.pathOf("item");
    FileIdentity identity;
    TFileOperationOptions options;
    const QMap<QString, QByteArray> outside = treeSnapshot(linkFixture("outside"));
    if (change == QLatin1String("link") || change == QLatin1String("file-link")) {
        // These links lie outside the temporary tree, so its snapshot says nothing about them. The
        // exists() check and the snapshot of "outside" cover them instead.
        item = linkFixture(change == QLatin1String("link") ? "trashlink" : "trashfilelink");
        QVERIFY(captureFileIdentity(operand(item), identity));
    } else if (change == QLatin1String("long")) {
        QVERIFY(tree.addDeepChain("item", 150, 1, false));
        // The 150 "/d" parts alone make 300 characters, so the path is too long wherever the
        // temporary folder lies.
        item = tree.pathOf(QStringLiteral("item") + QStringLiteral("/d").repeated(150) + QStringLiteral("/f"));
        QVERIFY(item.size() > MAX_PATH);
        QVERIFY(captureFileIdentity(operand(item), identity));
    } else if (change == QLatin1String("replaced")) {
        QVERIFY(tree.addFolder("item"));
        // The identity is captured while the item is still a folder; the next line puts a file
        // under the same name, so identity and disk disagree.
        QVERIFY(captureFileIdentity(operand(item), identity));
        QVERIFY(QDir(item).removeRecursively() && writeFile(item, "a file now"));
    } else {
        QVERIFY(writeFile(item, "the item"));
        QVERIFY(captureFileIdentity(operand(item), identity));
        // "gone" removes the file before the call. The other row removes it from the beforeAction
        // hook, during moveToTrash(), so the file is still there when the snapshot below is taken.
        if (change == QLatin1String("gone"))
            QVERIFY(QFile::remove(item));
        else
            options.beforeAction = [&] { QFile::remove(item); };
    }
    // Taken after the row's own changes, so that a later difference can only come from the call or
    // its hook.
    const QMap<QString, QByteArray> before = treeSnapshot(tree.path());
    // A Trash folder that does not exist yet lists as empty, so this also works before anything
    // has been recycled.
    const QStringList recycledBefore = QDir(recycleBinFiles()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const TFileOperationResult result = moveToTrash(operand(item), identity, options);
    QVERIFY2(int(result.stop) == stop,
             qPrintable(result.message + QLatin1Char('\n') + failureLines(result).join('\n')));
    QCOMPARE(result.message, message.arg(item));
    QVERIFY(!result.itemRemoved);
    // The hook itself removed the item here, so the tree cannot equal the earlier snapshot; the
    // single failure and the missing item are checked instead.
    if (change == QLatin1String("gone-after-check")) {
        // The shell's own refusal (Wine cancels, Windows gives a code).
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().path, item);
        QVERIFY(!result.failures.first().reason.isEmpty());
        QVERIFY(!exists(item));
    } else {
        QCOMPARE(treeSnapshot(tree.path()), before);
        QVERIFY(change == QLatin1String("gone") || exists(item));
    }
    QCOMPARE(QDir(recycleBinFiles()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), recycledBefore);
    QCOMPARE(treeSnapshot(linkFixture("outside")), outside);
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestMoveToTrashWin)
#include "tst_movetotrash_win.moc"
