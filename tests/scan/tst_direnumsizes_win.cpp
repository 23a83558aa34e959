// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes on disk and file identities in the Windows listings: what the file-ID
// listing gives against what the system reports for each file opened alone and
// what Linux allocated for it, hard links made by the Linux side, and the
// FindFirstFileExW listing used where a file system refuses the file-ID one.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTest>

#include <algorithm>
#include <optional>

#include <windows.h>

#include "direnum.h"
#include "direnum_win_p.h"
#include "diskusageworkerthread.h"
#include "filetypecatalogue.h"

using namespace DiskUsageGlobal;

namespace {

// The Linux side of the run made this tree (make-size-fixture.sh) and wrote
// beside it each file's allocated bytes as Linux counts them.
QString fixtureTree()
{
    return QDir::toNativeSeparators(QStringLiteral("Z:") + QStringLiteral(KESTRUNE_SIZE_FIXTURE)
                                    + QStringLiteral("/tree"));
}

QHash<QString, quint64> allocatedByLinux()
{
    QHash<QString, quint64> allocated;
    QFile file(QDir::toNativeSeparators(QStringLiteral("Z:") + QStringLiteral(KESTRUNE_SIZE_FIXTURE)
                                        + QStringLiteral("/allocated.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return allocated;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (fields.size() == 2)
            allocated.insert(QString::fromUtf8(fields[0]), fields[1].toULongLong());
    }
    return allocated;
}

std::wstring extendedPathOf(const QString &relative)
{
    return WinEnum::extendedPath(
        (fixtureTree() + QLatin1Char('\\') + QDir::toNativeSeparators(relative)).toStdWString());
}

// The listing's entry for the file at relative ("/" separators) below the
// tree, reached by a walk with this many prefetching threads.
std::optional<TDirEntry> listedEntry(const QString &relative, int threads)
{
    TDirEnumeratorOptions options;
    options.threads = threads;
    auto enumerator = createDirEnumerator(options);
    const QStringList steps = relative.split(QLatin1Char('/'));
    // One listing per folder on the way, none moved while the walk is in it.
    std::vector<TDirListing> listings(1);
    listings.reserve(std::size_t(steps.size()));
    if (!enumerator->openTop(encodeFileName(fixtureTree()), listings.back()))
        return std::nullopt;
    std::optional<TDirEntry> found;
    for (int step = 0; step < steps.size(); ++step) {
        const TDirListing &listing = listings.back();
        const auto entry = std::find_if(listing.entries.begin(), listing.entries.end(), [&](const TDirEntry &e) {
            return decodeFileName(listing.name(e)) == steps[step];
        });
        if (entry == listing.entries.end())
            break;
        if (step == steps.size() - 1) {
            found = *entry;
            break;
        }
        TDirListing inner;
        if (!enumerator->enter(listing, std::size_t(entry - listing.entries.begin()), inner))
            break;
        listings.push_back(std::move(inner));
    }
    enumerator->endWalk();
    return found;
}

// What the system says of the file at relative when it is opened by itself.
struct OpenedFile
{
    bool opened = false;
    FILE_STANDARD_INFO standard{};
    BY_HANDLE_FILE_INFORMATION identity{};
};

OpenedFile openedFile(const QString &relative)
{
    OpenedFile file;
    const HANDLE handle = ::CreateFileW(extendedPathOf(relative).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return file;
    file.opened = ::GetFileInformationByHandleEx(handle, FileStandardInfo, &file.standard, sizeof(file.standard))
        && ::GetFileInformationByHandle(handle, &file.identity);
    ::CloseHandle(handle);
    return file;
}

quint64 clusterBytesOfZ()
{
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (!::GetDiskFreeSpaceW(L"Z:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return 0;
    return quint64(sectorsPerCluster) * bytesPerSector;
}

// Lists with FindFirstFileExW alone while it lives, as on a file system that
// refuses the file-ID listing.
class FindFilesOnly
{
public:
    FindFilesOnly() { WinEnum::setListingCall(WinEnum::ListingCall::FindFiles); }
    ~FindFilesOnly() { WinEnum::setListingCall(WinEnum::ListingCall::FileIdListing); }
    FindFilesOnly(const FindFilesOnly &) = delete;
    FindFilesOnly &operator=(const FindFilesOnly &) = delete;
};

// Everything of a listing but sizes on disk and identities, in order.
QStringList withoutSizesOnDisk(const TDirListing &listing)
{
    QStringList lines;
    for (const TDirEntry &entry : listing.entries) {
        lines << QStringLiteral("%1 size=%2 access=%3 folder=%4 link=%5 kind=%6")
                     .arg(decodeFileName(listing.name(entry)))
                     .arg(entry.size)
                     .arg(entry.lastAccess)
                     .arg(entry.isFolder)
                     .arg(entry.isFolderLink)
                     .arg(int(entry.kind));
    }
    return lines;
}

const int kThreadCounts[] = {0, 4};

} // namespace

class TestDirEnumSizesWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sizesOnDisk_data();
    void sizesOnDisk();
    void sizesOnDiskByClusters_data() { sizesOnDisk_data(); }
    void sizesOnDiskByClusters();
    void hardLinks_data();
    void hardLinks();
    void listingsAgreeButForSizesOnDisk();
    void scanCountsHardLinksOnce_data();
    void scanCountsHardLinksOnce();
};

void TestDirEnumSizesWin::sizesOnDisk_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<quint64>("size");

    QTest::newRow("empty") << "empty" << 0ull;
    QTest::newRow("one-byte") << "one-byte" << 1ull;
    QTest::newRow("one-block") << "one-block" << 4096ull;
    QTest::newRow("past-one-block") << "past-one-block" << 5000ull;
    QTest::newRow("sparse-1-GiB-no-data") << "sparse-no-data" << (1ull << 30);
    QTest::newRow("sparse-1-GiB-64-KiB-written") << "sparse-64k-written" << (1ull << 30);
    QTest::newRow("hard-link-in-subfolder") << "sub/linked-elsewhere" << 3000ull;
}

void TestDirEnumSizesWin::sizesOnDisk()
{
    QFETCH(QString, file);
    QFETCH(quint64, size);
    const QHash<QString, quint64> allocated = allocatedByLinux();
    QVERIFY2(allocated.contains(file), qPrintable(fixtureTree()));
    const OpenedFile opened = openedFile(file);
    QVERIFY(opened.opened);
    QCOMPARE(quint64(opened.standard.EndOfFile.QuadPart), size);
    for (int threads : kThreadCounts) {
        const std::optional<TDirEntry> entry = listedEntry(file, threads);
        QVERIFY2(entry, qPrintable(QStringLiteral("%1 threads").arg(threads)));
        QVERIFY(!entry->isFolder);
        QCOMPARE(entry->size, size);
        QCOMPARE(entry->sizeOnDisk, quint64(opened.standard.AllocationSize.QuadPart));
        QCOMPARE(entry->sizeOnDisk, allocated.value(file));
    }
}

void TestDirEnumSizesWin::sizesOnDiskByClusters()
{
    QFETCH(QString, file);
    QFETCH(quint64, size);
    const quint64 cluster = clusterBytesOfZ();
    QVERIFY2(cluster >= 512, qPrintable(QString::number(cluster)));
    FindFilesOnly findFiles;
    for (int threads : kThreadCounts) {
        const std::optional<TDirEntry> entry = listedEntry(file, threads);
        QVERIFY2(entry, qPrintable(QStringLiteral("%1 threads").arg(threads)));
        QCOMPARE(entry->size, size);
        QCOMPARE(entry->sizeOnDisk, (size + cluster - 1) / cluster * cluster);
        // The listing gives no file IDs: no identity rather than a made-up one.
        QCOMPARE(entry->device, 0ull);
        QCOMPARE(entry->inode, 0ull);
    }
}

void TestDirEnumSizesWin::hardLinks_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("sameFile");

    QTest::newRow("two-names-in-one-folder") << "linked" << "linked-again" << true;
    QTest::newRow("names-in-two-folders") << "linked" << "sub/linked-elsewhere" << true;
    QTest::newRow("copy-with-the-same-bytes") << "linked" << "other" << false;
    QTest::newRow("two-empty-files") << "empty" << "sparse-no-data" << false;
}

void TestDirEnumSizesWin::hardLinks()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, sameFile);
    std::optional<TDirEntry> entries[2];
    for (int threads : kThreadCounts) {
        int i = 0;
        for (const QString &file : {first, second}) {
            entries[i] = listedEntry(file, threads);
            QVERIFY2(entries[i], qPrintable(file));
            // The file's own volume and ID, as the system gives them for it alone.
            const OpenedFile opened = openedFile(file);
            QVERIFY(opened.opened);
            QCOMPARE(entries[i]->device, quint64(opened.identity.dwVolumeSerialNumber));
            QCOMPARE(entries[i]->inode,
                     (quint64(opened.identity.nFileIndexHigh) << 32) | opened.identity.nFileIndexLow);
            QVERIFY2(entries[i]->inode != 0, qPrintable(file));
            QCOMPARE(entries[i]->linkCount, 1u);
            ++i;
        }
        QCOMPARE(entries[0]->device, entries[1]->device);
        QCOMPARE(entries[0]->inode == entries[1]->inode, sameFile);
    }
}

// Both listings give the same entries in the same order with the same sizes,
// times and kinds (the folder link a link in both); only sizes on disk and
// identities differ.
void TestDirEnumSizesWin::listingsAgreeButForSizesOnDisk()
{
    std::vector<char> buffer;
    for (const QString &folder : {QString(), QStringLiteral("sub")}) {
        const std::wstring path = folder.isEmpty() ? WinEnum::extendedPath(fixtureTree().toStdWString())
                                                   : extendedPathOf(folder);
        WinEnum::VolumeFacts volume;
        TDirListing byFileIds;
        QVERIFY(WinEnum::listFolder(path, WinEnum::FolderRole::Subfolder, volume, byFileIds, buffer, nullptr));
        TDirListing byFindFiles;
        {
            FindFilesOnly findFiles;
            QVERIFY(WinEnum::listFolder(path, WinEnum::FolderRole::Subfolder, volume, byFindFiles, buffer, nullptr));
        }
        QVERIFY(!byFileIds.entries.empty());
        QCOMPARE(withoutSizesOnDisk(byFileIds), withoutSizesOnDisk(byFindFiles));
        if (folder.isEmpty()) {
            const auto link = std::find_if(byFileIds.entries.begin(), byFileIds.entries.end(),
                                           [&](const TDirEntry &e) { return byFileIds.name(e) == "sub-link"; });
            QVERIFY(link != byFileIds.entries.end());
            QVERIFY(link->isFolder && link->isFolderLink);
        }
    }
}

void TestDirEnumSizesWin::scanCountsHardLinksOnce_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("file-size") << int(SizeMode::FileSize);
    QTest::newRow("size-on-disk") << int(SizeMode::SizeOnDisk);
}

// The three links of "linked", made on the Linux side, add its bytes once:
// the listing's file IDs tell them apart from "other", a copy.
void TestDirEnumSizesWin::scanCountsHardLinksOnce()
{
    QFETCH(int, mode);
    buildDefaultCatalogue();
    DiskUsageWorkerThread worker;
    worker.scanPath = fixtureTree();
    worker.sizeMode = SizeMode(mode);
    worker.start();
    QVERIFY(worker.wait(60000));
    QVERIFY(worker.resultSummary);
    const FolderFigures *top = worker.resultSummary->folder(ResultTree::kRoot);
    QVERIFY(top);
    quint64 expected = 0;
    if (SizeMode(mode) == SizeMode::FileSize) {
        expected = 1 + 4096 + 5000 + (quint64(2) << 30) + 3000 + 3000;
    } else {
        const QHash<QString, quint64> allocated = allocatedByLinux();
        for (auto it = allocated.begin(); it != allocated.end(); ++it) {
            if (it.key() != QLatin1String("linked-again") && it.key() != QLatin1String("sub/linked-elsewhere"))
                expected += it.value();
        }
        // The folders' own blocks, as the system gives them.
        const ResultTree &tree = *worker.resultTree;
        for (ResultTree::Index i = 0; i < tree.size(); ++i)
            expected += tree.entry(i).isFolder() ? tree.entry(i).sizeOnDisk() : 0;
    }
    QCOMPARE(top->size, expected);
    QCOMPARE(top->fileCount, 10u);   // every link is a file, of 0 bytes but the first
    int links = 0;
    for (const TFileInfo &file : worker.resultSummary->biggestFiles)
        links += file.filePath.contains(QLatin1String("linked")) ? 1 : 0;
    QCOMPARE(links, 1);
}

QTEST_GUILESS_MAIN(TestDirEnumSizesWin)
#include "tst_direnumsizes_win.moc"
