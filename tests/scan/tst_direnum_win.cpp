// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows folder enumeration: what a listing holds, trees deeper than
// MAX_PATH, names only extended paths reach, and the rule for reparse points,
// as a table of tags and on links made by the Linux side of the test run; and
// that FindFirstFileExW, where a file system refuses the file-ID listing,
// gives the walk the same answers.

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <windows.h>

#include "direnum.h"
#include "direnum_win_p.h"
#include "scantestsupport.h"

using namespace DiskUsageGlobal;

namespace {

// The pointer returned points into listing.entries, so it holds only while that vector is left
// unchanged. Callers rely on this when they subtract entries.data() from it to get the index that
// enter() takes. Names are compared exactly, case included, and no match gives null, which callers
// check before use.
const TDirEntry *findEntry(const TDirListing &listing, const QString &name)
{
    for (const TDirEntry &entry : listing.entries) {
        if (decodeFileName(listing.name(entry)) == name)
            return &entry;
    }
    return nullptr;
}

// Keeps the order in which the listing delivered its entries, so comparing two results checks
// order as well as content.
QStringList names(const TDirListing &listing)
{
    QStringList result;
    for (const TDirEntry &entry : listing.entries)
        result << decodeFileName(listing.name(entry));
    return result;
}

// The row under parent named name; invalid when there is none.
QModelIndex childNamed(const QModelIndex &parent, const QString &name)
{
    for (int i = 0; i < rowsBelow(parent); ++i) {
        if (textOf(childRow(parent, i)) == name)
            return childRow(parent, i);
    }
    return {};
}

// Everything a scan leaves behind, one line per row, record or signal, in order.
QStringList everything(ScanRun &scan)
{
    // The text form lets two whole scans be compared with one QCOMPARE, which names the first
    // differing line on failure. Anything added here becomes part of what everyEnumerationSameWalk
    // demands to be identical for every thread count and listing call.
    QStringList lines = scan.signalLog;
    for (const QModelIndex &row : scan.allRows()) {
        QStringList cells;
        for (int column = 0; column < 9; ++column)
            cells << scan.value(row, column).toString();
        // arg() binds to the literal alone, before the joined cells are put in front, so a percent
        // sign in a file name is not taken for a placeholder.
        lines << cells.join(QLatin1Char('|')) + QStringLiteral(" children=%1").arg(rowsBelow(row));
    }
    for (const TFileInfo &file : scan.biggestFiles)
        lines << QStringLiteral("biggest %1 %2 %3").arg(file.filePath).arg(file.size).arg(file.lastAccessTime);
    for (const TMainDataFile &category : scan.dataFileLists) {
        for (const TDataFileInfo &file : category.files)
            lines << QStringLiteral("data %1 %2 %3").arg(file.folderPath, file.fileName).arg(file.index);
    }
    for (const TFolderProblem &problem : scan.summary->notEnteredFolders)
        lines << QStringLiteral("not entered ") + problem.path() + QLatin1Char(' ') + problem.reason();
    return lines;
}

// Each call builds its own ScanRun and enumerator, so no rows or records of one scan carry over
// into the next. A thread count of 0 is the walk without prefetching that the others are measured
// against.
QStringList scanWith(const QString &path, int threads)
{
    ScanRun scan(path, false);
    TDirEnumeratorOptions options;
    options.threads = threads;
    scan.worker.setDirEnumerator(createDirEnumerator(options));
    // Every entry reported, so the signals do not depend on the time taken.
    scan.worker.coalesceProgress = false;
    // A scan that does not finish yields a single line instead of a partial result. The caller's
    // check for more than three lines then fails on it, so two timed-out scans cannot pass as
    // equal.
    if (!scan.run())
        return {QStringLiteral("timed out")};
    return everything(scan);
}

// Typed as quint32 because a QTest data row must be fed exactly its column's type, and the Windows
// macros are not declared with that type. Or-ing two of these stays quint32.
constexpr quint32 kDirectory = FILE_ATTRIBUTE_DIRECTORY;
constexpr quint32 kReparse = FILE_ATTRIBUTE_REPARSE_POINT;

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot ending in _data first
// to fill the rows for the slot of the same name. A test added without a matching _data slot runs
// once.
class TestDirEnumWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reparseRule_data();
    void reparseRule();
    void extendedPaths_data();
    void extendedPaths();
    void refusedListingCalls_data();
    void refusedListingCalls();
    void sameAnswerEitherListing_data();
    void sameAnswerEitherListing();
    void listsEntries();
    void walkTotals();
    void treeDeeperThanMaxPath();
    void namesOnlyExtendedPathsReach_data();
    void namesOnlyExtendedPathsReach();
    void vanishedFolderIsEmpty();
    void linksNeverEntered();
    void everyEnumerationSameWalk_data();
    void everyEnumerationSameWalk();
};

// A folder counts as a link when it has both the directory and the reparse attribute, unless its
// tag is one of the cloud placeholder tags. Unknown tags therefore fall on the link side, and such
// a folder is not entered.
void TestDirEnumWin::reparseRule_data()
{
    QTest::addColumn<quint32>("attributes");
    QTest::addColumn<quint32>("tag");
    QTest::addColumn<bool>("link");

    QTest::newRow("plain-folder") << kDirectory << 0u << false;
    QTest::newRow("junction") << (kDirectory | kReparse) << 0xA0000003u << true;
    QTest::newRow("folder-symbolic-link") << (kDirectory | kReparse) << 0xA000000Cu << true;
    // The reparse attribute with tag 0 must still mean a link, since this is the form in which
    // linksNeverEntered meets its folders under Wine.
    QTest::newRow("wine-link-without-tag") << (kDirectory | kReparse) << 0u << true;
    QTest::newRow("unknown-tag") << (kDirectory | kReparse) << 0x12345678u << true;
    // The three placeholder tags differ in just one hex digit, the 0, 1 or F in 0x9000001A,
    // 0x9000101A and 0x9000F01A. The rule has to accept that digit varying while 0x9000001B, one
    // off in the last digit, stays a link.
    QTest::newRow("cloud-placeholder-folder") << (kDirectory | kReparse) << 0x9000001Au << false;
    QTest::newRow("cloud-1-placeholder-folder") << (kDirectory | kReparse) << 0x9000101Au << false;
    QTest::newRow("cloud-f-placeholder-folder") << (kDirectory | kReparse) << 0x9000F01Au << false;
    QTest::newRow("near-cloud-tag") << (kDirectory | kReparse) << 0x9000001Bu << true;
    // Without the reparse attribute the tag field carries no meaning, so even a junction's tag
    // must be ignored here.
    QTest::newRow("tag-without-reparse-attribute") << kDirectory << 0xA0000003u << false;
    // These three rows lack the directory attribute. Whatever their tag, they are files to be
    // counted and not folder links.
    QTest::newRow("cloud-placeholder-file") << quint32(FILE_ATTRIBUTE_ARCHIVE | kReparse) << 0x9000001Au << false;
    QTest::newRow("deduplicated-file") << quint32(FILE_ATTRIBUTE_ARCHIVE | kReparse) << 0x80000013u << false;
    QTest::newRow("app-execution-alias") << quint32(FILE_ATTRIBUTE_ARCHIVE | kReparse) << 0x8000001Bu << false;
}

void TestDirEnumWin::reparseRule()
{
    QFETCH(quint32, attributes);
    QFETCH(quint32, tag);
    QFETCH(bool, link);
    QCOMPARE(WinEnum::isFolderLink(attributes, tag), link);
}

// Two forms are checked for each path. The extended form has no trailing separator, so names can
// be appended uniformly; the opened form puts one back for the root of a drive, share or volume.
void TestDirEnumWin::extendedPaths_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("extended");
    QTest::addColumn<QString>("opened");   // what CreateFileW opens to list it

    QTest::newRow("drive-alone-is-its-root") << "C:" << "\\\\?\\C:" << "\\\\?\\C:\\";
    QTest::newRow("drive-root") << "C:\\" << "\\\\?\\C:" << "\\\\?\\C:\\";
    // Windows does not normalise extended paths, so forward slashes have to be turned into
    // backslashes before the prefix goes on.
    QTest::newRow("forward-slashes") << "Z:/tmp/a" << "\\\\?\\Z:\\tmp\\a" << "\\\\?\\Z:\\tmp\\a";
    QTest::newRow("trailing-separator") << "C:\\Data\\" << "\\\\?\\C:\\Data" << "\\\\?\\C:\\Data";
    QTest::newRow("share") << "\\\\server\\share\\x" << "\\\\?\\UNC\\server\\share\\x"
                           << "\\\\?\\UNC\\server\\share\\x";
    QTest::newRow("share-root") << "\\\\server\\share\\" << "\\\\?\\UNC\\server\\share"
                                << "\\\\?\\UNC\\server\\share\\";
    QTest::newRow("volume-root") << "\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\"
                                 << "\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}"
                                 << "\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\";
    QTest::newRow("already-extended") << "\\\\?\\C:\\x" << "\\\\?\\C:\\x" << "\\\\?\\C:\\x";
    // Ordinary path handling would strip the dot and the space and so reach a different name. Both
    // must survive in each form.
    QTest::newRow("trailing-dot-kept") << "C:\\a.\\b " << "\\\\?\\C:\\a.\\b " << "\\\\?\\C:\\a.\\b ";
}

void TestDirEnumWin::extendedPaths()
{
    QFETCH(QString, given);
    QFETCH(QString, extended);
    QFETCH(QString, opened);
    // The two functions work as a chain: openingPath is given the output of extendedPath, never
    // the path as the user wrote it.
    const std::wstring path = WinEnum::extendedPath(given.toStdWString());
    QCOMPARE(QString::fromStdWString(path), extended);
    QCOMPARE(QString::fromStdWString(WinEnum::openingPath(path)), opened);
}

// The errors fall into two kinds. Some say that the file system does not know this way of listing,
// which calls for the other listing call; the rest describe the folder itself and must be taken as
// the result.
void TestDirEnumWin::refusedListingCalls_data()
{
    QTest::addColumn<quint32>("error");
    QTest::addColumn<bool>("refused");

    QTest::newRow("unknown-information-class") << quint32(ERROR_INVALID_PARAMETER) << true;
    QTest::newRow("invalid-level") << quint32(ERROR_INVALID_LEVEL) << true;
    QTest::newRow("not-supported") << quint32(ERROR_NOT_SUPPORTED) << true;
    QTest::newRow("not-implemented-by-the-driver") << quint32(ERROR_INVALID_FUNCTION) << true;
    QTest::newRow("access-denied-is-an-answer") << quint32(ERROR_ACCESS_DENIED) << false;
    // ERROR_NO_MORE_FILES is how a listing reports its end, so reading it as a refusal would
    // mistake an empty or finished folder for an unsupported call.
    QTest::newRow("empty-is-an-answer") << quint32(ERROR_NO_MORE_FILES) << false;
    QTest::newRow("network-gone-is-an-answer") << quint32(ERROR_NETNAME_DELETED) << false;
}

void TestDirEnumWin::refusedListingCalls()
{
    QFETCH(quint32, error);
    QFETCH(bool, refused);
    QCOMPARE(WinEnum::refusesFileIdListing(error), refused);
}

void TestDirEnumWin::sameAnswerEitherListing_data()
{
    QTest::addColumn<QString>("folder");   // below the fixture tree
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("entries");

    QTest::newRow("empty-folder") << "empty" << true << 0;
    // The count is 2, for a and b. Windows also reports "." and ".." in a listing, so both listing
    // calls have to drop them, and the empty folder must come out as 0 for the same reason.
    QTest::newRow("folder") << "full" << true << 2;
    QTest::newRow("vanished-folder") << "gone" << false << 0;
    // Windows can give a missing parent a different error from a missing last component, so this
    // case stands apart from the vanished folder.
    QTest::newRow("missing-parent") << "gone/below" << false << 0;
    QTest::newRow("file-not-a-folder") << "full/a" << false << 0;
}

// The file-ID listing answers as FindFirstFileExW does, errors included, for
// the scanned folder and for folders below it alike.
void TestDirEnumWin::sameAnswerEitherListing()
{
    QFETCH(QString, folder);
    QFETCH(bool, listed);
    QFETCH(int, entries);
    FixtureTree tree;
    QVERIFY(tree.addFolder("empty"));
    QVERIFY(tree.addFile("full/a", 3));
    QVERIFY(tree.addFolder("full/b"));
    const std::wstring path = WinEnum::extendedPath(tree.pathOf(folder).toStdWString());
    // One buffer serves all six calls, two for each of three roles. It starts with no storage, so
    // sizing it is left to listFolder, and leftovers from an earlier call must not show up in a
    // later listing.
    std::vector<char> buffer;
    for (WinEnum::FolderRole role :
         {WinEnum::FolderRole::Scanned, WinEnum::FolderRole::Subfolder, WinEnum::FolderRole::Placeholder}) {
        WinEnum::VolumeFacts volume;
        TDirListing byFileIds;
        const TListResult fileIdResult = WinEnum::listFolder(path, role, volume, byFileIds, buffer, nullptr);
        // The choice of listing call is not tied to any object passed here, so it stays in force
        // for later calls until it is set back.
        WinEnum::setListingCall(WinEnum::ListingCall::FindFiles);
        TDirListing byFindFiles;
        const TListResult findFilesResult = WinEnum::listFolder(path, role, volume, byFindFiles, buffer, nullptr);
        // Set back before the first QCOMPARE on purpose: a failing QCOMPARE returns from the
        // function at once, and the tests that follow would then run with FindFirstFileExW.
        WinEnum::setListingCall(WinEnum::ListingCall::FileIdListing);
        QCOMPARE(fileIdResult.listed(), listed);
        QCOMPARE(fileIdResult.state, findFilesResult.state);
        // The error codes are compared with each other and not with a fixed value, so the test
        // holds whichever code the system gives, provided both calls report the same one.
        QCOMPARE(fileIdResult.error, findFilesResult.error);
        QCOMPARE(int(byFileIds.entries.size()), entries);
        QCOMPARE(names(byFileIds), names(byFindFiles));
    }
}

void TestDirEnumWin::listsEntries()
{
    FixtureTree tree;
    QVERIFY(tree.addFile("file.txt", 1234));
    QVERIFY(tree.addFile("big.bin", qint64(5) << 32));   // past 32 bits: the high part counts
    QVERIFY(tree.addFile("sub/inner", 5));
    FILETIME access;
    access.dwHighDateTime = 0x01DA3EF0;   // early 2024
    access.dwLowDateTime = 0x12345670;
    // FILE_WRITE_ATTRIBUTES is all that SetFileTime needs, so the file's data is not opened for
    // writing. The temporary string behind utf16() lives until the end of this full expression,
    // long enough for the call. The cast works because wchar_t is 16 bits wide on Windows.
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t *>(tree.pathOf("file.txt").utf16()),
                                      FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(file != INVALID_HANDLE_VALUE);
    // The middle of the three time pointers is the last access time; null leaves the creation and
    // write times as they are.
    QVERIFY(::SetFileTime(file, nullptr, &access, nullptr));
    ::CloseHandle(file);

    auto enumerator = createDirEnumerator();
    TDirListing listing;
    QVERIFY(enumerator->openTop(encodeFileName(tree.path()), listing));
    // Three entries are file.txt, big.bin and sub. A listing covers one level, so sub/inner is not
    // among them.
    QCOMPARE(listing.entries.size(), std::size_t(3));
    const TDirEntry *text = findEntry(listing, QStringLiteral("file.txt"));
    QVERIFY(text);
    QVERIFY(!text->isFolder);
    QCOMPARE(text->size, 1234ull);
    // The time is passed through as the raw 64-bit FILETIME value, here 0x01DA3EF012345670. The
    // high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
    QCOMPARE(text->lastAccess, (quint64(access.dwHighDateTime) << 32) | access.dwLowDateTime);
    const TDirEntry *big = findEntry(listing, QStringLiteral("big.bin"));
    QVERIFY(big);
    // 5 << 32 is 21474836480, whose low 32 bits are all zero, so a size built from the low part
    // alone would read 0.
    QCOMPARE(big->size, 5ull << 32);
    const TDirEntry *sub = findEntry(listing, QStringLiteral("sub"));
    QVERIFY(sub);
    QVERIFY(sub->isFolder);
    QVERIFY(!sub->isFolderLink);
    QCOMPARE(sub->size, 0ull);

    TDirListing inner;
    // enter() takes the entry's index within its parent listing, worked out here from the pointer.
    // It is paired with leave(), and endWalk() comes last.
    QVERIFY(enumerator->enter(listing, std::size_t(sub - listing.entries.data()), inner));
    QCOMPARE(names(inner), QStringList{QStringLiteral("inner")});
    QCOMPARE(inner.entries[0].size, 5ull);
    enumerator->leave();
    enumerator->endWalk();
}

void TestDirEnumWin::walkTotals()
{
    FixtureTree tree;
    QVERIFY(tree.addFile("a.txt", 2048));
    QVERIFY(tree.addFile("Docs/x.pdf", 600));
    QVERIFY(tree.addFile("Docs/Sub/z", 10));
    QVERIFY(tree.addFolder("Empty"));
    ScanRun scan(tree.path(), false);
    QVERIFY(scan.run());
    const QModelIndex top = scan.top();
    // 2048 + 600 + 10 = 2658 bytes. The three folders are Docs, Docs/Sub and Empty, so the top
    // folder does not count itself and an empty folder does count.
    QCOMPARE(scan.size(top), 2658ull);
    QCOMPARE(scan.fileCount(top), 3);
    QCOMPARE(scan.folderCount(top), 3);
    const QModelIndex docs = scan.rowByPath(tree.pathOf("Docs"));
    QVERIFY(docs.isValid());
    // A folder's size takes in everything below it: 600 for x.pdf plus 10 from Sub.
    QCOMPARE(scan.size(docs), 610ull);
    QVERIFY(scan.rowByPath(tree.pathOf("Docs/Sub")).isValid());
    // The rows follow the order the listing delivers.
    auto enumerator = createDirEnumerator();
    TDirListing listing;
    QVERIFY(enumerator->openTop(encodeFileName(tree.path()), listing));
    QStringList folders;
    for (const TDirEntry &entry : listing.entries) {
        if (entry.isFolder)
            folders << decodeFileName(listing.name(entry));
    }
    QStringList rows;
    for (int i = 0; i < rowsBelow(top); ++i)
        rows << textOf(childRow(top, i));
    // Equality also shows that files get no rows of their own: a.txt is in the listing but must be
    // missing from the children of the top row.
    QCOMPARE(rows, folders);
}

void TestDirEnumWin::treeDeeperThanMaxPath()
{
    FixtureTree tree;
    constexpr int kDepth = 200;   // "\d" per level: 400 characters below the tree
    QVERIFY(tree.addDeepChain("deep", kDepth, 3, false));
    ScanRun scan(tree.path(), false);
    QVERIFY(scan.run());
    const QModelIndex top = scan.top();
    // The chain holds one 3-byte file per level, 200 files and 600 bytes in all. The folder count
    // is one higher than the depth because "deep" itself is counted along with the 200 folders
    // below it.
    QCOMPARE(scan.fileCount(top), kDepth);
    QCOMPARE(scan.size(top), qulonglong(3 * kDepth));
    QCOMPARE(scan.folderCount(top), kDepth + 1);
    QList<QModelIndex> rows = scan.allRows();
    // The tree is a single chain, so the last row is the deepest folder; column 5 holds its path.
    const QString deepest = scan.value(rows.last(), 5).toString();
    QCOMPARE(deepest.size(), tree.path().size() + 5 + 2 * kDepth);   // "\\deep", then "\\d" per level
    // The chain alone adds 5 + 400 = 405 characters, already past MAX_PATH (260) however short the
    // tree's own path is.
    QVERIFY(deepest.size() > MAX_PATH);
    // Shown without the extended-path prefix.
    QVERIFY2(deepest.startsWith(tree.path()), qPrintable(deepest.left(80)));
}

void TestDirEnumWin::namesOnlyExtendedPathsReach_data()
{
    // An ordinary Windows path can turn a reserved name into a device and drops a trailing dot or
    // space, so "ends." would reach "ends". The last row instead checks a character that takes two
    // UTF-16 units.
    QTest::addColumn<QString>("name");
    QTest::newRow("reserved-con") << "CON";
    QTest::newRow("reserved-with-extension") << "NUL.txt";
    QTest::newRow("reserved-lower-case") << "aux";
    QTest::newRow("trailing-dot") << "ends.";
    QTest::newRow("trailing-space") << "ends ";
    QTest::newRow("outside-the-bmp") << QStringLiteral("smile \U0001F600.txt");
}

void TestDirEnumWin::namesOnlyExtendedPathsReach()
{
    QFETCH(QString, name);
    FixtureTree tree;
    QVERIFY(tree.addFile(name, 17));
    // The name is used again at the end of a folder's name, so that opening a folder is tested as
    // well as listing a file. With a trailing dot or space the folder cannot be opened unless the
    // name is kept exact.
    QVERIFY(tree.addFile(QStringLiteral("folder ") + name + QStringLiteral("/inside"), 4));
    ScanRun scan(tree.path(), false);
    QVERIFY(scan.run());
    const QModelIndex top = scan.top();
    // 17 bytes for the file at the top plus 4 for the one inside the folder.
    QCOMPARE(scan.size(top), 21ull);
    QCOMPARE(scan.fileCount(top), 2);
    const QModelIndex folder = childNamed(top, QStringLiteral("folder ") + name);
    QVERIFY(folder.isValid());
    QCOMPARE(scan.size(folder), 4ull);
    // The 17-byte file is the larger of the two, and its name has to arrive in the displayed text
    // unchanged.
    QVERIFY2(scan.maxData(top).contains(name), qPrintable(scan.maxData(top)));
}

void TestDirEnumWin::vanishedFolderIsEmpty()
{
    FixtureTree tree;
    QVERIFY(tree.addFile("gone/x", 9));
    QVERIFY(tree.addFile("kept/y", 5));
    auto enumerator = createDirEnumerator();
    TDirListing listing;
    QVERIFY(enumerator->openTop(encodeFileName(tree.path()), listing));
    // Removed after the parent was listed and before it is entered, which is what a folder deleted
    // during a scan looks like. The parent listing still holds the entry.
    QVERIFY(removeTree(tree.pathOf("gone").toUtf8()));
    const TDirEntry *gone = findEntry(listing, QStringLiteral("gone"));
    QVERIFY(gone);
    TDirListing inner;
    // A leftover entry is planted so that the check below proves a failed enter() empties the
    // listing it was given, instead of leaving old content that the walk would count.
    inner.append("stale", 5);
    QVERIFY(!enumerator->enter(listing, std::size_t(gone - listing.entries.data()), inner));
    QVERIFY(inner.entries.empty());
    // leave() is called even though enter() returned false, so the pairing does not depend on
    // success.
    enumerator->leave();
    // The walk goes on from the right place.
    const TDirEntry *kept = findEntry(listing, QStringLiteral("kept"));
    QVERIFY(enumerator->enter(listing, std::size_t(kept - listing.entries.data()), inner));
    QCOMPARE(names(inner), QStringList{QStringLiteral("y")});
}

// The Linux side of the run made this tree: real/f (10 bytes), loop pointing
// at its own parent, root pointing at "/" (Z:\ here), each a Unix symbolic
// link, which Wine lists as a folder with the reparse attribute.
void TestDirEnumWin::linksNeverEntered()
{
    // The fixture macro is a Unix path, and Wine maps "/" to Z:, so /tmp/x would become Z:\tmp\x.
    const QString fixture = QDir::toNativeSeparators(QStringLiteral("Z:") + QStringLiteral(KESTRUNE_LINK_FIXTURE));
    // Checked first so that a run without the prepared tree fails here and prints the path, not
    // later with puzzling totals.
    QVERIFY2(QFileInfo::exists(fixture + QStringLiteral("\\real\\f")), qPrintable(fixture));
    auto enumerator = createDirEnumerator();
    TDirListing listing;
    QVERIFY(enumerator->openTop(encodeFileName(fixture), listing));
    for (const char *name : {"loop", "root"}) {
        const TDirEntry *link = findEntry(listing, QString::fromLatin1(name));
        QVERIFY2(link, name);
        // A link keeps isFolder set as well, so it still gets a row and is counted; isFolderLink
        // is what marks it as not to be entered.
        QVERIFY2(link->isFolder && link->isFolderLink, name);
    }
    enumerator->endWalk();

    ScanRun scan(fixture, false);
    QVERIFY(scan.run());
    const QModelIndex top = scan.top();
    // Just real/f is counted. Following loop would reach the same file again and again, and
    // following root would bring in the whole file system.
    QCOMPARE(scan.size(top), 10ull);
    QCOMPARE(scan.fileCount(top), 1);
    QCOMPARE(scan.folderCount(top), 3);   // real, loop and root, each once
    for (const char *name : {"loop", "root"}) {
        const QModelIndex row = childNamed(top, QString::fromLatin1(name));
        QVERIFY2(row.isValid(), name);
        QCOMPARE(scan.size(row), 0ull);
        QCOMPARE(rowsBelow(row), 0);
    }
}

void TestDirEnumWin::everyEnumerationSameWalk_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("wide-and-nested") << "wide";
    QTest::newRow("deeper-than-max-path") << "deep";
    QTest::newRow("names-only-extended-paths-reach") << "names";
    QTest::newRow("links") << "links";
}

// The prefetching threads list folders ahead of the walk, and a file system
// that refuses the file-ID listing is listed with FindFirstFileExW; the walk
// must still see exactly what the single-threaded file-ID listing shows it.
void TestDirEnumWin::everyEnumerationSameWalk()
{
    // The shape decides which tree is built. The links shape has no branch of its own and falls to
    // the final else, which scans the prepared fixture in place of the temporary tree.
    QFETCH(QString, shape);
    FixtureTree tree;
    QString path = tree.path();
    if (shape == QLatin1String("wide")) {
        // This makes 440 files in 441 folders, enough for the prefetching threads to run ahead of
        // the walk. Many sizes repeat on purpose or by arithmetic: f10/g0/doc0.txt and the song in
        // f0 are both 1000 bytes, so records of equal size must also come out in the same order.
        for (int i = 0; i < 40; ++i) {
            for (int j = 0; j < 5; ++j) {
                QVERIFY(tree.addFile(QStringLiteral("f%1/g%2/doc%3.txt").arg(i).arg(j).arg(i * j), i * 100 + j));
                QVERIFY(tree.addFile(QStringLiteral("f%1/g%2/h/pic.png").arg(i).arg(j), 7 + j));
            }
            QVERIFY(tree.addFile(QStringLiteral("f%1/song \U0001F3B5 %1.mp3").arg(i), 1000 + i));
        }
        QVERIFY(tree.addFolder("empty"));
    } else if (shape == QLatin1String("deep")) {
        // With two deep chains the walk has to climb all the way out of one and down into the
        // other, both beyond MAX_PATH.
        QVERIFY(tree.addDeepChain("a", 150, 5, true));
        QVERIFY(tree.addDeepChain("b", 150, 3, false));
    } else if (shape == QLatin1String("names")) {
        for (const QString &name : {QStringLiteral("CON"), QStringLiteral("ends."), QStringLiteral("ends "),
                                    QStringLiteral("smile \U0001F600.txt")}) {
            QVERIFY(tree.addFile(name, 17));
            QVERIFY(tree.addFile(QStringLiteral("folder ") + name + QStringLiteral("/inside"), 4));
        }
    } else {
        path = QDir::toNativeSeparators(QStringLiteral("Z:") + QStringLiteral(KESTRUNE_LINK_FIXTURE));
    }
    const QStringList single = scanWith(path, 0);
    // Guards the comparisons below, which would mean little if the reference scan had timed out or
    // come back nearly empty.
    QVERIFY(single.size() > 3);
    for (int threads : {1, 4, 16}) {
        const QStringList prefetched = scanWith(path, threads);
        QCOMPARE(prefetched, single);
    }
    // Both scans are finished and the default is restored before anything is compared, since a
    // failing QCOMPARE would return with FindFirstFileExW still selected.
    WinEnum::setListingCall(WinEnum::ListingCall::FindFiles);
    const QStringList singleFindFiles = scanWith(path, 0);
    const QStringList prefetchedFindFiles = scanWith(path, 4);
    WinEnum::setListingCall(WinEnum::ListingCall::FileIdListing);
    QCOMPARE(singleFindFiles, single);
    QCOMPARE(prefetchedFindFiles, single);
}

// Provides a main() with a QCoreApplication and no GUI. The .moc include has to follow because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDirEnumWin)
#include "tst_direnum_win.moc"
