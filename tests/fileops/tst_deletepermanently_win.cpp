// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting for good on Windows (under Wine), on links the Linux side made
// (Wine cannot make them): a folder holding links to a folder and a file
// outside, whose targets stay byte for byte; a link where the scan saw a
// folder, which is refused; a link chosen itself; and read-only files, which
// are reported, never forced. Windows removes a link as itself; Wine opens a
// Unix link as what it points to and would remove that, so there a link is
// reported and left, and so is the folder holding it.

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <windows.h>

#include "fileoperations.h"
#include "fileopstestsupport.h"
#include "scantestsupport.h"

using namespace DiskUsageGlobal;

namespace {

QString linkFixture(const char *relative)
{
    return QDir::toNativeSeparators(QStringLiteral("Z:") + QStringLiteral(KESTRUNE_FILEOPS_LINK_FIXTURE)
                                    + QLatin1Char('/') + QLatin1String(relative));
}

bool underWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Why a link is left where Wine would reach what it points to.
QString leadsTo(const char *target)
{
    return QStringLiteral("It leads to \"%1\": removing it would remove that instead").arg(linkFixture(target));
}

bool exists(const QString &path)
{
    return ::GetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16())) != INVALID_FILE_ATTRIBUTES;
}

bool setReadOnly(const QString &path, bool readOnly)
{
    return ::SetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16()),
                                readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

} // namespace

class TestDeletePermanentlyWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void folderHoldingLinks_data();
    void folderHoldingLinks();
    void linkWhereFolderWas();
    void linkChosen();
    void readOnly_data();
    void readOnly();

private:
    QMap<QString, QByteArray> m_outside;
};

void TestDeletePermanentlyWin::initTestCase()
{
    m_outside = treeSnapshot(linkFixture("outside"));
    QCOMPARE(m_outside.value(QStringLiteral("folder/inner/b.txt")), QByteArray("file:beta"));
    QCOMPARE(m_outside.size(), 6);
}

void TestDeletePermanentlyWin::folderHoldingLinks_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("checkFirst");
    // In this order: looked over first, nothing is removed under Wine.
    QTest::newRow("links-to-folders-and-a-file") << "withlinks" << true;
    QTest::newRow("links-to-folders-and-a-file-not-checked-first") << "withlinks" << false;
    QTest::newRow("link-to-a-file-not-checked-first") << "withfilelink" << false;
}

void TestDeletePermanentlyWin::folderHoldingLinks()
{
    QFETCH(QString, folder);
    QFETCH(bool, checkFirst);
    const QString item = linkFixture(qPrintable(folder));
    const bool onlyFileLink = folder == QLatin1String("withfilelink");
    const QMap<QString, QByteArray> before = treeSnapshot(item);
    FileIdentity identity;
    QVERIFY(captureFileIdentity(operand(item), identity));
    QCOMPARE(identity.kind, EntryKind::Folder);
    TFileOperationOptions options;
    options.checkFirst = checkFirst;
    const TFileOperationResult result = deletePermanently(operand(item), identity, options);
    QCOMPARE(treeSnapshot(linkFixture("outside")), m_outside);
    if (!underWine()) {
        QVERIFY2(result.ok(), qPrintable(result.message + QLatin1Char('\n') + failureLines(result).join('\n')));
        QVERIFY(result.itemRemoved);
        QCOMPARE(result.removedFiles, quint64(onlyFileLink ? 1 : 4));
        QCOMPARE(result.removedFolders, quint64(onlyFileLink ? 1 : 2));
        QVERIFY(!exists(item));
        return;
    }
    if (onlyFileLink) {
        QCOMPARE(result.stop, FileOperationStop::Failed);
        QCOMPARE(failureLines(result), QStringList{item + QStringLiteral("\\toFile: ") + leadsTo("outside\\file.bin")});
        QVERIFY(!result.changedAnything());
        QVERIFY(exists(item + QStringLiteral("\\toFile")));
        return;
    }
    const QStringList links{linkFixture("withlinks\\sub\\toFolderRelative") + QStringLiteral(": ")
                                + leadsTo("outside\\folder"),
                            linkFixture("withlinks\\toFile") + QStringLiteral(": ") + leadsTo("outside\\file.bin"),
                            linkFixture("withlinks\\toFolder") + QStringLiteral(": ") + leadsTo("outside\\folder")};
    QVERIFY(!result.itemRemoved);
    QVERIFY(exists(item));
    if (checkFirst) {
        QCOMPARE(result.stop, FileOperationStop::Refused);
        QStringList lines = failureLines(result);
        lines.sort();
        QCOMPARE(lines, links);
        QVERIFY(!result.changedAnything());
        QCOMPARE(treeSnapshot(item), before);
        return;
    }
    // Straight away it stops at the first link it meets.
    QCOMPARE(result.stop, FileOperationStop::Failed);
    QCOMPARE(result.failures.size(), 1);
    QVERIFY2(links.contains(failureLines(result).first()), qPrintable(failureLines(result).first()));
    for (const char *link : {"toFile", "toFolder", "sub\\toFolderRelative"})
        QVERIFY(exists(linkFixture("withlinks\\") + QLatin1String(link)));
}

void TestDeletePermanentlyWin::linkWhereFolderWas()
{
    const QString item = linkFixture("replaced");
    FileIdentity scanned;
    scanned.kind = EntryKind::Folder;
    const TFileOperationResult result = deletePermanently(operand(item), scanned);
    QCOMPARE(result.stop, FileOperationStop::Replaced);
    QCOMPARE(
        result.message,
        QStringLiteral("\"%1\" has changed since the scan: it was a folder and is now a link. Nothing was changed.")
            .arg(item));
    QCOMPARE(identityProblem(operand(item), scanned), result.message);
    QVERIFY(!result.changedAnything());
    QVERIFY(exists(item));
    QCOMPARE(treeSnapshot(linkFixture("outside")), m_outside);
}

void TestDeletePermanentlyWin::linkChosen()
{
    const QString item = linkFixture("linkitem");
    FileIdentity identity;
    QVERIFY(captureFileIdentity(operand(item), identity));
    QCOMPARE(identity.kind, EntryKind::Link);
    QCOMPARE(identityProblem(operand(item), identity), QString());
    const TFileOperationResult result = deletePermanently(operand(item), identity);
    QCOMPARE(treeSnapshot(linkFixture("outside")), m_outside);
    if (!underWine()) {
        QVERIFY2(result.ok(), qPrintable(result.message));
        QVERIFY(result.itemRemoved);
        QVERIFY(!exists(item));
        return;
    }
    QCOMPARE(result.stop, FileOperationStop::Failed);
    QCOMPARE(failureLines(result), QStringList{item + QStringLiteral(": ") + leadsTo("outside\\folder")});
    QVERIFY(!result.changedAnything());
    QVERIFY(exists(item));
}

void TestDeletePermanentlyWin::readOnly_data()
{
    QTest::addColumn<bool>("fileChosen");
    QTest::addColumn<bool>("checkFirst");
    QTest::newRow("folder-holding-one") << false << true;
    QTest::newRow("folder-holding-one-not-checked-first") << false << false;
    QTest::newRow("file-chosen") << true << true;
}

// A read-only file is not forced: looked over first, the folder holding it
// is not deleted at all; straight away the delete stops at it. Either way the
// file is named with why, and stays.
void TestDeletePermanentlyWin::readOnly()
{
    QFETCH(bool, fileChosen);
    QFETCH(bool, checkFirst);
    FixtureTree tree;
    const QString item = tree.pathOf("item");
    const QString readOnlyFile = fileChosen ? item : tree.pathOf("item/ro.txt");
    if (fileChosen)
        QVERIFY(writeFile(item, "keep me"));
    else
        QVERIFY(writeFile(tree.pathOf("item/a.txt"), "a") && writeFile(readOnlyFile, "keep me")
                && writeFile(tree.pathOf("item/sub/b.txt"), "bb"));
    QVERIFY(setReadOnly(readOnlyFile, true));
    const auto writable = qScopeGuard([&] { setReadOnly(readOnlyFile, false); });
    const QMap<QString, QByteArray> before = treeSnapshot(item);
    FileIdentity identity;
    QVERIFY(captureFileIdentity(operand(item), identity));
    TFileOperationOptions options;
    options.checkFirst = checkFirst;
    const TFileOperationResult result = deletePermanently(operand(item), identity, options);

    QCOMPARE(failureLines(result), QStringList{readOnlyFile + QStringLiteral(": It is read-only")});
    QCOMPARE(result.failures.first().error, int(ERROR_ACCESS_DENIED));
    QVERIFY(exists(readOnlyFile));
    QVERIFY(!result.itemRemoved);
    if (fileChosen || !checkFirst) {
        QCOMPARE(result.stop, FileOperationStop::Failed);
        QCOMPARE(result.message, QStringLiteral("Deleting stopped at \"%1\": It is read-only").arg(readOnlyFile));
        const QMap<QString, QByteArray> after = treeSnapshot(item);
        quint64 gone = 0;
        for (auto it = before.begin(); it != before.end(); ++it)
            gone += after.contains(it.key()) ? 0 : 1;
        QCOMPARE(result.removedFiles + result.removedFolders, gone);
    } else {
        QCOMPARE(result.stop, FileOperationStop::Refused);
        QVERIFY(!result.changedAnything());
        QCOMPARE(treeSnapshot(item), before);
    }
}

QTEST_GUILESS_MAIN(TestDeletePermanentlyWin)
#include "tst_deletepermanently_win.moc"
