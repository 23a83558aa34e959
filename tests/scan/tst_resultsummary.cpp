// SPDX-License-Identifier: GPL-3.0-or-later
// A large result's summary is worked out in parts side by side; it must be
// exactly the summary of one walk over the whole tree: every folder's
// figures and completion number, the biggest files and each category's
// files with their ties and running numbers, the problem lists in order,
// which link of a file with several counts.

#include <QRandomGenerator>
#include <QTest>

#include <string>
#include <vector>

#include "filetypecatalogue.h"
#include "resultsummary.h"
#include "resulttree.h"

using namespace DiskUsageGlobal;

namespace {

// A tree laid out as a walk lays it out, each folder's listing appended
// when the walk enters it, of at least entries records: folders of random
// width and depth, a very wide one, a deep chain, sizes drawn from a few
// values (so that ties abound), names of several categories, in two cases
// and not valid text, folders unreadable, read in part, not entered and
// excluded, files with several links (unless withLinks is false).
std::unique_ptr<ResultTree> makeTree(quint32 seed, std::size_t entries, bool withLinks = true)
{
    QRandomGenerator random(seed);
    static const char *const kExtensions[] = {".mp3", ".JPG", ".txt", ".zip", ".exe", ".doc", "", ".Mp4", ".iso"};
    static const quint64 kSizes[] = {0, 1, 512, 4096, 4096, 65536, 1000000, 1000000};
    auto tree = std::make_unique<ResultTree>();
    tree->setRoot("/scanned");
    struct Pending
    {
        ResultTree::Index folder;
        int depth;
        int chainLeft;   // the folders still to come below it in the chain it is part of
    };
    std::vector<Pending> stack{{ResultTree::kRoot, 0, 0}};
    std::size_t made = 0;
    bool chainMade = false;
    while (!stack.empty()) {
        const auto [folder, depth, chainLeft] = stack.back();
        stack.pop_back();
        if (tree->entry(folder).state() != TFolderState::Listed
            && tree->entry(folder).state() != TFolderState::PartlyRead)
            continue;
        const bool wide = made > entries / 3 && made < entries / 3 + 64;
        const bool startsChain = !chainMade && depth == 3;
        chainMade = chainMade || startsChain;
        const int below = startsChain ? 300 : chainLeft > 0 ? chainLeft - 1 : 0;
        const quint32 files = wide ? 3000 : random.bounded(24);
        const quint32 folders = below > 0 ? 1
            : depth > 40 || made > entries ? 0
            : depth < 3                    ? 3 + random.bounded(6)
                                           : random.bounded(4);
        const ResultTree::Index first = tree->appendEntries(files + folders);
        tree->entry(folder).setChildren(first, files + folders);
        made += files + folders;
        std::vector<ResultTree::Index> subfolders;
        for (quint32 i = 0; i < files + folders; ++i) {
            // Folders and files mixed, as a listing gives them.
            const bool isFolder = i % 5 == 2 ? subfolders.size() < folders : i >= files + subfolders.size();
            ResultTree::Entry &entry = tree->entry(first + i);
            std::string name = (isFolder ? "d" : "f") + std::to_string(i);
            if (random.bounded(50) == 0)
                name += "\xff";
            if (isFolder) {
                entry.setKind(EntryKind::Folder);
                entry.setSizeOnDisk(4096);
                const quint32 fate = below > 0 ? 60 : random.bounded(60);
                if (fate == 0) {
                    entry.setState(TFolderState::Unreadable);
                    tree->setError(first + i, 13);
                } else if (fate == 1) {
                    entry.setState(TFolderState::PartlyRead);
                    tree->setError(first + i, 5);
                } else if (fate == 2) {
                    entry.setState(TFolderState::FileSystemMount);
                } else if (fate == 3) {
                    entry.setExcluded(true);
                }
                subfolders.push_back(first + i);
            } else {
                name += kExtensions[random.bounded(int(std::size(kExtensions)))];
                entry.setKind(EntryKind::File);
                entry.setSize(random.bounded(3) == 0 ? random.bounded(2000000) : kSizes[random.bounded(8)]);
                entry.setSizeOnDisk((entry.size() + 4095) / 4096 * 4096);
                entry.setLastAccess(TFileTime(random.bounded(1000)) * 10000000u);
                // Links of a few dozen files, met all over the tree.
                if (withLinks && random.bounded(40) == 0) {
                    const quint64 inode = random.bounded(30);
                    entry.setSize(inode * 1000);
                    entry.setSizeOnDisk(inode * 4096);
                    tree->setHardLink(first + i, {1, inode, 2});
                }
            }
            tree->setName(entry, name);
        }
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
            if (!tree->entry(*it).excluded())
                stack.push_back({*it, depth + 1, below});
        }
    }
    return tree;
}

QString describe(const TFileInfo &f)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(f.filePath, QString::fromLatin1(f.nativePath.toHex()))
        .arg(f.size)
        .arg(f.fileSize)
        .arg(f.sizeOnDisk)
        .arg(f.lastAccessTime)
        .arg(f.record);
}

QString describe(const TDataFileInfo &f)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6 %7 %8 %9 %10 %11 %12")
        .arg(f.fileName, f.sizeText, f.lastAccessText, f.folderPath, f.countedAt,
             QString::fromLatin1(f.nativePath.toHex()))
        .arg(f.size)
        .arg(f.fileSize)
        .arg(f.sizeOnDisk)
        .arg(f.record)
        .arg(f.index)
        .arg(f.lastAccessTime);
}

QStringList describe(const QList<TFolderProblem> &problems)
{
    QStringList lines;
    for (const TFolderProblem &problem : problems)
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(problem.path(), QString::fromLatin1(problem.nativePath().toHex()))
                     .arg(int(problem.result.state))
                     .arg(problem.result.error);
    return lines;
}

template<typename T>
QStringList describeAll(const QList<T> &items)
{
    QStringList lines;
    for (const T &item : items)
        lines << describe(item);
    return lines;
}

// Every figure of actual is expected's, each folder's by record.
void sameSummaries(const ResultTree &tree, const ResultSummary &expected, const ResultSummary &actual)
{
    QCOMPARE(actual.itemCount, expected.itemCount);
    QCOMPARE(actual.levels, expected.levels);
    QCOMPARE(actual.folderCount(), expected.folderCount());
    const auto figures = [](const FolderFigures &f) {
        return std::vector<quint64>{f.size, f.fileSize, f.sizeOnDisk, f.fileCount, f.folderCount,
                                    f.index, f.unreadableBelow, f.subfolderRows};
    };
    for (ResultTree::Index record = 0; record < tree.size(); ++record) {
        const FolderFigures *a = expected.folder(record);
        const FolderFigures *b = actual.folder(record);
        QCOMPARE(bool(b), bool(a));
        if (a && figures(*a) != figures(*b))
            QFAIL(qPrintable(QStringLiteral("folder %1 differs").arg(record)));
    }
    QCOMPARE(describeAll(actual.biggestFiles), describeAll(expected.biggestFiles));
    QCOMPARE(actual.categoryTotals, expected.categoryTotals);
    QCOMPARE(actual.dataFileLists.size(), expected.dataFileLists.size());
    for (qsizetype i = 0; i < expected.dataFileLists.size(); ++i)
        QCOMPARE(describeAll(actual.dataFileLists[i].files), describeAll(expected.dataFileLists[i].files));
    QCOMPARE(describe(actual.unreadableFolders), describe(expected.unreadableFolders));
    QCOMPARE(describe(actual.notEnteredFolders), describe(expected.notEnteredFolders));
}

} // namespace

class TestResultSummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { buildDefaultCatalogue(); }
    void partsAddUpToTheWhole_data();
    void partsAddUpToTheWhole();
    void changesTakeOverTheRest_data();
    void changesTakeOverTheRest();
};

void TestResultSummary::partsAddUpToTheWhole_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("threads");
    QTest::addColumn<SizeMode>("mode");
    QTest::newRow("file size, 2 threads") << 1u << 2 << SizeMode::FileSize;
    QTest::newRow("file size, 8 threads") << 2u << 8 << SizeMode::FileSize;
    QTest::newRow("size on disk, 5 threads") << 3u << 5 << SizeMode::SizeOnDisk;
    QTest::newRow("size on disk, 16 threads") << 4u << 16 << SizeMode::SizeOnDisk;
}

void TestResultSummary::partsAddUpToTheWhole()
{
    QFETCH(quint32, seed);
    QFETCH(int, threads);
    QFETCH(SizeMode, mode);
    const std::unique_ptr<ResultTree> tree = makeTree(seed, 150000);
    const QString path = QStringLiteral("/scanned");

    ResultSummary whole;
    whole.threads = 1;
    QVERIFY(whole.derive(*tree, path, fileTypeCatalogue, mode));
    QCOMPARE(whole.parts, std::size_t(0));
    ResultSummary cut;
    cut.threads = threads;
    QVERIFY(cut.derive(*tree, path, fileTypeCatalogue, mode));
    // The tree must really have been cut for this to show anything.
    QVERIFY2(cut.parts >= std::size_t(threads), qPrintable(QStringLiteral("%1 parts of %2 entries").arg(cut.parts).arg(tree->size())));

    sameSummaries(*tree, whole, cut);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(whole.levels > 100, qPrintable(QString::number(whole.levels)));
    QCOMPARE(cut.biggestFiles.size(), qsizetype(kBiggestFiles));
    QVERIFY(!whole.unreadableFolders.isEmpty() && !whole.notEnteredFolders.isEmpty());
    int elsewhere = 0;
    for (ResultTree::Index record = 0; record < tree->size(); ++record) {
        const QString *a = whole.countedAt(record);
        const QString *b = cut.countedAt(record);
        QCOMPARE(bool(b), bool(a));
        if (a) {
            QCOMPARE(*b, *a);
            ++elsewhere;
        }
    }
    QVERIFY(elsewhere > 100);
}

namespace {

// The first folder below the scanned one with between least and most files at
// any depth, by record among the first records; kNoRoom when there is none.
// The records of deep folders come late: a small folder is looked for from
// the last, so that it lies in a part rather than among the folders the parts
// are cut from (as the folders a change appends may).
ResultTree::Index folderOfFiles(const ResultSummary &summary, quint32 least, quint32 most,
                                std::size_t records)
{
    const bool small = most < 100;
    for (std::size_t i = 1; i < records; ++i) {
        const auto record = ResultTree::Index(small ? records - i : i);
        const FolderFigures *figures = summary.folder(record);
        if (figures && figures->fileCount >= least && figures->fileCount <= most)
            return record;
    }
    return ResultTree::kNoRoom;
}

} // namespace

void TestResultSummary::changesTakeOverTheRest_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<SizeMode>("mode");
    QTest::newRow("a large folder walked again") << QStringList{"graft large"} << SizeMode::FileSize;
    QTest::newRow("a small folder walked again") << QStringList{"graft small"} << SizeMode::SizeOnDisk;
    QTest::newRow("a folder taken out") << QStringList{"remove folder"} << SizeMode::FileSize;
    QTest::newRow("a file taken out") << QStringList{"remove file"} << SizeMode::FileSize;
    QTest::newRow("changes one after another")
        << QStringList{"graft large", "remove folder", "graft small", "remove file"} << SizeMode::FileSize;
}

// A summary after a change takes over what the change left alone from the
// summary before it, and must be what a summary worked out afresh is.
void TestResultSummary::changesTakeOverTheRest()
{
    QFETCH(QStringList, changes);
    QFETCH(SizeMode, mode);
    const QString path = QStringLiteral("/scanned");
    std::shared_ptr<const ResultTree> tree = makeTree(11, 150000, false);
    const std::size_t firstRecords = tree->size();
    auto summary = std::make_shared<ResultSummary>();
    summary->threads = 4;
    QVERIFY(summary->derive(*tree, path, fileTypeCatalogue, mode));
    quint32 seed = 20;
    for (const QString &change : std::as_const(changes)) {
        std::shared_ptr<ResultTree> changed = tree->copy();
        ResultTree::Index folder = ResultTree::kNoRoom;
        if (change.startsWith(QLatin1String("graft"))) {
            const bool large = change.endsWith(QLatin1String("large"));
            folder = large ? folderOfFiles(*summary, 5000, 40000, firstRecords) : folderOfFiles(*summary, 5, 50, firstRecords);
            QVERIFY(folder != ResultTree::kNoRoom);
            std::unique_ptr<ResultTree> walked = makeTree(seed++, large ? 20000 : 300, false);
            QVERIFY(changed->graft(folder, std::move(*walked)));
        } else if (change == QLatin1String("remove folder")) {
            const ResultTree::Index removed = folderOfFiles(*summary, 200, 2000, firstRecords);
            QVERIFY(removed != ResultTree::kNoRoom);
            folder = tree->parentOf(removed);
            QVERIFY(changed->removeChild(folder, removed));
        } else {
            folder = folderOfFiles(*summary, 5, 50, firstRecords);
            QVERIFY(folder != ResultTree::kNoRoom);
            ResultTree::Index file = tree->entry(folder).firstChild();
            while (tree->entry(file).isFolder())
                ++file;
            QVERIFY(changed->removeChild(folder, file));
        }

        auto after = std::make_shared<ResultSummary>();
        after->threads = 4;
        QVERIFY(after->derive(*changed, path, fileTypeCatalogue, mode, nullptr, summary.get(), {folder}));
        ResultSummary fresh;
        fresh.threads = 1;
        QVERIFY(fresh.derive(*changed, path, fileTypeCatalogue, mode));
        sameSummaries(*changed, fresh, *after);
        if (QTest::currentTestFailed())
            return;
        // Both the parts taken over and those worked out again are there to compare.
        QVERIFY2(after->partsTakenOver > 0 && after->partsTakenOver < after->parts,
                 qPrintable(QStringLiteral("%1: %2 of %3 parts taken over")
                                .arg(change)
                                .arg(after->partsTakenOver)
                                .arg(after->parts)));
        tree = std::move(changed);
        summary = std::move(after);
    }
}

QTEST_APPLESS_MAIN(TestResultSummary)
#include "tst_resultsummary.moc"
