// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting for good on every platform: the shapes of tree that go whole (a
// file, folders, a chain far deeper than a path may be long, a folder of more
// names than one listing call returns), what was counted, an item that is gone
// before it is deleted, the stop flag and the progress reports.

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <memory>

#include "fileoperations.h"
#include "fileopstestsupport.h"
#include "scantestsupport.h"

using namespace DiskUsageGlobal;

namespace {

// The deepest chain a test deletes: thousands of levels on Linux, where names
// are reached by descriptors; under Wine, which resolves every path from its
// root, far past MAX_PATH (about 700 characters) yet quick enough to make.
#ifdef Q_OS_WIN
constexpr int kDeepChain = 300;
#else
constexpr int kDeepChain = 3000;
#endif

struct Counts
{
    quint64 files = 0;
    quint64 folders = 0;
    quint64 bytes = 0;
};

// Makes the named shape at "item" in tree; what deleting it must count.
bool buildShape(FixtureTree &tree, const QString &shape, Counts &counts)
{
    if (shape == QLatin1String("file")) {
        counts = {1, 0, 1234};
        return tree.addFile("item", 1234);
    }
    if (shape == QLatin1String("empty-folder")) {
        counts = {0, 1, 0};
        return tree.addFolder("item");
    }
    if (shape == QLatin1String("folder")) {
        counts = {4, 4, 10 + 20 + 30 + 40};
        return tree.addFile("item/a", 10) && tree.addFile("item/b", 20) && tree.addFile("item/sub/c", 30)
            && tree.addFile("item/sub/deeper/d", 40) && tree.addFolder("item/empty");
    }
    if (shape == QLatin1String("deep-chain")) {
        // Per level a folder "d" with a file "f" of 1 byte and an empty folder "s".
        counts = {quint64(kDeepChain), quint64(1 + 2 * kDeepChain), quint64(kDeepChain)};
        return tree.addDeepChain("item", kDeepChain, 1, true);
    }
    if (shape == QLatin1String("many-names")) {
        // Far more names than one 64 KiB listing call returns.
        constexpr int kFiles = 1200;
        counts = {kFiles, 1, kFiles};
        const QString padding(100, QLatin1Char('n'));
        for (int i = 0; i < kFiles; ++i) {
            if (!tree.addFile(QStringLiteral("item/%1-%2").arg(padding).arg(i), 1))
                return false;
        }
        return true;
    }
    return false;
}

TFileOperationResult deleteAt(const QString &path, const TFileOperationOptions &options = {})
{
    FileIdentity identity;
    if (!captureFileIdentity(operand(path), identity)) {
        TFileOperationResult none;
        none.stop = FileOperationStop::Failed;
        none.message = QStringLiteral("no identity to capture at ") + path;
        return none;
    }
    return deletePermanently(operand(path), identity, options);
}

} // namespace

class TestDeletePermanently : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deletesWhole_data();
    void deletesWhole();
    void goneBeforeDeleting_data();
    void goneBeforeDeleting();
    void stopFlag_data();
    void stopFlag();
    void progressReports();
    void refusesWhatNamesNoEntry_data();
    void refusesWhatNamesNoEntry();
    void identityFromTheScansListing();
};

void TestDeletePermanently::deletesWhole_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("checkFirst");
    for (const char *shape : {"file", "empty-folder", "folder", "deep-chain", "many-names"}) {
        QTest::addRow("%s", shape) << QString::fromLatin1(shape) << true;
        QTest::addRow("%s-not-checked-first", shape) << QString::fromLatin1(shape) << false;
    }
}

void TestDeletePermanently::deletesWhole()
{
    QFETCH(QString, shape);
    QFETCH(bool, checkFirst);
    FixtureTree tree;
    Counts counts;
    QVERIFY(buildShape(tree, shape, counts));
    QVERIFY(tree.addFile("beside", 7));
    const QString item = tree.pathOf("item");

    TFileOperationOptions options;
    options.checkFirst = checkFirst;
    const TFileOperationResult result = deleteAt(item, options);
    QVERIFY2(result.ok(), qPrintable(result.message + QLatin1Char('\n') + failureLines(result).join('\n')));
    QVERIFY(result.message.isEmpty());
    QVERIFY(result.failures.isEmpty());
    QVERIFY(result.itemRemoved);
    QCOMPARE(result.removedFiles, counts.files);
    QCOMPARE(result.removedFolders, counts.folders);
    QCOMPARE(result.removedBytes, counts.bytes);
    QVERIFY(!QFileInfo::exists(item));
    // Only the item: the folder that held it and its other entry stay.
    QCOMPARE(QDir(tree.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("beside")});
}

void TestDeletePermanently::goneBeforeDeleting_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("afterCheck");   // removed between the identity check and the removal
    QTest::newRow("file") << "file" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("file-after-check") << "file" << true;
    QTest::newRow("folder-after-check") << "folder" << true;
}

// Someone else removed the item: that is reported, and nothing else changes.
void TestDeletePermanently::goneBeforeDeleting()
{
    QFETCH(QString, shape);
    QFETCH(bool, afterCheck);
    FixtureTree tree;
    Counts counts;
    QVERIFY(buildShape(tree, shape, counts));
    QVERIFY(tree.addFile("beside", 7));
    const QString item = tree.pathOf("item");
    FileIdentity identity;
    QVERIFY(captureFileIdentity(operand(item), identity));
    const auto removeItem = [&] { QFileInfo(item).isDir() ? QDir(item).removeRecursively() : QFile::remove(item); };
    TFileOperationOptions options;
    if (afterCheck)
        options.beforeAction = removeItem;
    else
        removeItem();
    QCOMPARE(QFileInfo::exists(item), afterCheck);

    const TFileOperationResult result = deletePermanently(operand(item), identity, options);
    QCOMPARE(result.stop, FileOperationStop::Vanished);
    QVERIFY(!result.ok());
    QVERIFY2(result.message.contains(item), qPrintable(result.message));
    QVERIFY(!result.changedAnything());
    QVERIFY(QFileInfo::exists(tree.pathOf("beside")));
}

void TestDeletePermanently::stopFlag_data()
{
    QTest::addColumn<bool>("whileChecking");
    QTest::newRow("while-checking") << true;
    QTest::newRow("while-removing") << false;
}

// A stop set from the progress report ends the operation where it is; what
// it reports as removed is exactly what is gone.
void TestDeletePermanently::stopFlag()
{
    QFETCH(bool, whileChecking);
    constexpr int kFiles = 600;
    FixtureTree tree;
    for (int i = 0; i < kFiles; ++i)
        QVERIFY(tree.addFile(QStringLiteral("item/%1").arg(i), 3));
    const QString item = tree.pathOf("item");

    std::atomic_bool stop{false};
    TFileOperationOptions options;
    options.stop = &stop;
    options.progress = [&](const TFileOperationProgress &progress) {
        if (progress.checking == whileChecking && progress.files > 0)
            stop = true;
    };
    const TFileOperationResult result = deleteAt(item, options);
    QCOMPARE(result.stop, FileOperationStop::Stopped);
    QVERIFY(!result.message.isEmpty());
    QVERIFY(!result.itemRemoved);
    QVERIFY(QFileInfo(item).isDir());
    const quint64 left = quint64(QDir(item).entryList(QDir::Files).size());
    QCOMPARE(result.removedFiles, quint64(kFiles) - left);
    QCOMPARE(result.removedBytes, 3 * result.removedFiles);
    QCOMPARE(result.removedFolders, quint64(0));
    if (whileChecking)
        QCOMPARE(left, quint64(kFiles));
    else
        QVERIFY2(left > 0 && left < quint64(kFiles), qPrintable(QString::number(left)));
}

// The look over the folder comes first and gives the totals; the removal
// then counts up to them, and the last report has the whole.
void TestDeletePermanently::progressReports()
{
    FixtureTree tree;
    Counts counts;
    QVERIFY(buildShape(tree, QStringLiteral("many-names"), counts));
    QVERIFY(tree.addFile("item/sub/x", 5));
    QList<TFileOperationProgress> reports;
    TFileOperationOptions options;
    options.progress = [&](const TFileOperationProgress &progress) { reports.append(progress); };
    const TFileOperationResult result = deleteAt(tree.pathOf("item"), options);
    QVERIFY2(result.ok(), qPrintable(result.message));

    QVERIFY(reports.size() > 4);
    QVERIFY(reports.first().checking);
    const TFileOperationProgress &last = reports.last();
    QVERIFY(!last.checking);
    QCOMPARE(last.totalFiles, counts.files + 1);
    QCOMPARE(last.totalFolders, counts.folders + 1);
    QCOMPARE(last.totalBytes, counts.bytes + 5);
    QCOMPARE(last.files, last.totalFiles);
    QCOMPARE(last.folders, last.totalFolders);
    QCOMPARE(last.bytes, last.totalBytes);
    bool removing = false;
    quint64 previous = 0;
    for (const TFileOperationProgress &report : reports) {
        QVERIFY2(!removing || !report.checking, "checking after removing began");
        if (!report.checking && !removing) {
            removing = true;
            previous = 0;
        }
        QVERIFY(report.files >= previous);
        previous = report.files;
        if (removing)
            QCOMPARE(report.totalFiles, last.totalFiles);
    }
}

void TestDeletePermanently::refusesWhatNamesNoEntry_data()
{
    QTest::addColumn<QString>("suffix");   // put after the path of a folder "item"
    QTest::newRow("dot-dot") << "/..";
    QTest::newRow("dot") << "/.";
}

// A path whose last name is "." or ".." names the folder above or itself by
// another name: it is refused, never resolved into what it points at.
void TestDeletePermanently::refusesWhatNamesNoEntry()
{
    QFETCH(QString, suffix);
    FixtureTree tree;
    QVERIFY(tree.addFile("item/keep", 4));
    const QString path = tree.pathOf("item") + QDir::toNativeSeparators(suffix);
    FileIdentity identity;
    identity.kind = EntryKind::Folder;
    const TFileOperationResult result = deletePermanently(operand(path), identity);
    QVERIFY(!result.ok());
    QVERIFY(!result.changedAnything());
    QVERIFY2(result.message.contains(path), qPrintable(result.message));
    QVERIFY(QFileInfo::exists(tree.pathOf("item/keep")));
}

// What the scan's own listing says of each entry makes an identity that the
// check before acting accepts while nothing changed, and that says what a
// capture says (the folder's device and inode too where the platform has them).
void TestDeletePermanently::identityFromTheScansListing()
{
    FixtureTree tree;
    QVERIFY(tree.addFile("file", 5) && tree.addFolder("folder/inner"));
    const bool withLink = tree.addSymlink("link", "folder");   // not where links cannot be made (Wine)
    const std::unique_ptr<DirEnumerator> enumerator = createDirEnumerator();
    TDirListing listing;
    QVERIFY(enumerator->openTop(encodeFileName(tree.path()), listing).listed());
    QStringList seen;
    for (const TDirEntry &entry : listing.entries) {
        const QString name = decodeFileName(listing.name(entry));
        const QString path = tree.pathOf(name);
        const FileIdentity scanned = FileIdentity::fromEntry(entry);
        FileIdentity captured;
        QVERIFY(captureFileIdentity(operand(path), captured));
        QCOMPARE(scanned.kind, captured.kind);
        if (captured.device || captured.inode) {
            QCOMPARE(scanned.device, captured.device);
            QCOMPARE(scanned.inode, captured.inode);
        }
        QCOMPARE(identityProblem(operand(path), scanned), QString());
        seen << name + QLatin1Char('=') + QString::number(int(scanned.kind));
    }
    enumerator->endWalk();
    seen.sort();
    QStringList expected{QStringLiteral("file=%1").arg(int(EntryKind::File)),
                         QStringLiteral("folder=%1").arg(int(EntryKind::Folder))};
    if (withLink)
        expected << QStringLiteral("link=%1").arg(int(EntryKind::Link));
    QCOMPARE(seen, expected);
}

QTEST_GUILESS_MAIN(TestDeletePermanently)
#include "tst_deletepermanently.moc"
