// SPDX-License-Identifier: GPL-3.0-or-later
// A developer's view of one scan: runs the scan worker on a folder with the
// default file-type catalogue and prints what it leaves behind as JSON, or with
// --stats one line of speed and memory figures. Not part of the program.
//
//   kestrune-scan-report [--stats] [--per-entry-progress] [--threads N] [--prefetch-bytes N] [--replay]
//                        [--sorted] [--exclude PATH]... [--onedrive PATH] [--size-mode disk|file]
//                        [--save FILE | --round-trip] FOLDER
//   kestrune-scan-report [--stats] [--size-mode disk|file] --open FILE
//
// --size-mode says what the figures count: sizes on disk or file sizes (the
// default, the same on every file system); rows and files give both.
//
// --exclude PATH is one enabled excluded folder (at most ten, as the Options page
// keeps); --onedrive PATH makes PATH the OneDrive folder and excludes it. Both
// are matched exactly as the program matches them.
//
// --threads 0 lists every folder on the walk's own thread; N > 0 uses N
// prefetching threads; without it the program's own choice (by the machine).
// --replay lists the whole tree first and then times the walk over listings
// already in memory: the part of a scan that no enumeration can make faster.
// --sorted hands the walk every listing sorted by name, so that scans on file
// systems that list in different orders (Linux and Windows) can be compared.
// --save FILE saves the scan as a saved scan; --round-trip saves it to a
// temporary file and reports what opening that file shows instead; --open FILE
// reports what opening a saved scan shows, as the results page walks it.
//
// The JSON is writeScanReport()'s (scanreport.h): "scanPath", "itemCount",
// "rows" (every General row in walk order), "biggestFiles", "categories", and
// "unreadable" and "notEntered": the folders the walk could not read and the
// ones it left out on purpose, each with its path and reason, in walk order.
// --stats prints their counts too.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "direnum.h"
#include "diskusageglobal.h"
#include "diskusageworkerthread.h"
#include "filetypecatalogue.h"
#include "folderproblem.h"
#include "processstats.h"
#include "resulttree.h"
#include "resultsummary.h"
#include "shellfolders.h"
#include "savedscan.h"
#include "scanreport.h"
#include "settingsstore.h"

using namespace DiskUsageGlobal;

namespace {

// Every listing of a tree, recorded once by the single-threaded enumeration
// and handed out again in the same walk order.
struct RecordedFolder
{
    TDirListing listing;
    TListResult listed;
    std::vector<std::pair<std::size_t, std::unique_ptr<RecordedFolder>>> subfolders;   // by entry index
};

// A recorded folder on a walk's path and how far the walk is through it.
struct RecordedLevel
{
    RecordedFolder *folder;
    std::size_t next;
};

std::unique_ptr<RecordedFolder> recordTree(const QByteArray &path)
{
    std::unique_ptr<DirEnumerator> enumerator = createDirEnumerator();
    auto top = std::make_unique<RecordedFolder>();
    top->listed = enumerator->openTop(path, top->listing);
    std::vector<RecordedLevel> stack{{top.get(), 0}};
    while (!stack.empty()) {
        RecordedLevel &level = stack.back();
        const std::vector<TDirEntry> &entries = level.folder->listing.entries;
        while (level.next < entries.size() && !entries[level.next].isFolder)
            ++level.next;
        if (level.next == entries.size()) {
            stack.pop_back();
            if (!stack.empty())
                enumerator->leave();
            continue;
        }
        const std::size_t index = level.next++;
        auto child = std::make_unique<RecordedFolder>();
        child->listed = enumerator->enter(level.folder->listing, index, child->listing);
        RecordedFolder *folder = child.get();
        level.folder->subfolders.emplace_back(index, std::move(child));
        stack.push_back({folder, 0});
    }
    enumerator->endWalk();
    return top;
}

class ReplayEnumerator final : public DirEnumerator
{
public:
    explicit ReplayEnumerator(std::unique_ptr<RecordedFolder> top)
        : m_top(std::move(top))
    {
    }
    TListResult openTop(const QByteArray &, TDirListing &listing) override
    {
        m_path.assign(1, {m_top.get(), 0});
        std::swap(listing, m_top->listing);
        return m_top->listed;
    }
    TListResult enter(const TDirListing &, std::size_t entryIndex, TDirListing &listing) override
    {
        RecordedLevel &level = m_path.back();
        auto &subfolders = level.folder->subfolders;
        while (level.next < subfolders.size() && subfolders[level.next].first < entryIndex)
            ++level.next;
        RecordedFolder *folder = subfolders.at(level.next++).second.get();
        std::swap(listing, folder->listing);
        m_path.push_back({folder, 0});
        return folder->listed;
    }
    void leave() override { m_path.pop_back(); }
    // A folder passed by was entered all the same when it was recorded.
    TFolderLook lookAtFolder(const TDirListing &, std::size_t entryIndex) override
    {
        for (const auto &subfolder : m_path.back().folder->subfolders) {
            if (subfolder.first == entryIndex)
                return subfolder.second->listing.self;
        }
        return {};
    }

private:
    std::unique_ptr<RecordedFolder> m_top;
    std::vector<RecordedLevel> m_path;   // next counts subfolders here, entries while recording
};

} // namespace
// Passes every listing on sorted by the names' bytes.
class SortedEnumerator final : public DirEnumerator
{
public:
    explicit SortedEnumerator(std::unique_ptr<DirEnumerator> inner)
        : m_inner(std::move(inner))
    {
    }
    TListResult openTop(const QByteArray &path, TDirListing &listing) override
    {
        m_inner->setStopFlag(stopFlag());
        const TListResult listed = m_inner->openTop(path, listing);
        sort(listing);
        return listed;
    }
    TListResult enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing) override
    {
        const TListResult listed = m_inner->enter(parent, entryIndex, listing);
        sort(listing);
        return listed;
    }
    void leave() override { m_inner->leave(); }
    void endWalk() override { m_inner->endWalk(); }
    TFolderLook lookAtFolder(const TDirListing &parent, std::size_t entryIndex) override
    {
        return m_inner->lookAtFolder(parent, entryIndex);
    }

private:
    static void sort(TDirListing &listing)
    {
        std::stable_sort(listing.entries.begin(), listing.entries.end(),
                         [&listing](const TDirEntry &a, const TDirEntry &b) {
                             return listing.name(a) < listing.name(b);
                         });
    }
    std::unique_ptr<DirEnumerator> m_inner;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool stats = args.removeAll(QStringLiteral("--stats")) > 0;
    const bool perEntry = args.removeAll(QStringLiteral("--per-entry-progress")) > 0;
    const bool replay = args.removeAll(QStringLiteral("--replay")) > 0;
    const bool sorted = args.removeAll(QStringLiteral("--sorted")) > 0;
    const bool roundTrip = args.removeAll(QStringLiteral("--round-trip")) > 0;
    // Numeric options: the value follows the option; -1 when absent, -2 when bad.
    const auto takeNumber = [&args](const QString &option) -> qint64 {
        const qsizetype at = args.indexOf(option);
        if (at < 0)
            return -1;
        bool ok = false;
        const qint64 value = at + 1 < args.size() ? args.at(at + 1).toLongLong(&ok) : 0;
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
        return ok && value >= 0 ? value : -2;
    };
    const qint64 threads = takeNumber(QStringLiteral("--threads"));
    const qint64 prefetchBytes = takeNumber(QStringLiteral("--prefetch-bytes"));
    // Path options: each takes the argument after it. A relative path is taken
    // from the current folder, keeping a trailing separator, which matters.
    bool badPath = false;
    const auto takePaths = [&args, &badPath](const QString &option) {
        QStringList paths;
        for (qsizetype at = args.indexOf(option); at >= 0; at = args.indexOf(option)) {
            if (at + 1 >= args.size() || args.at(at + 1).isEmpty()) {
                badPath = true;
                args.remove(at);
                break;
            }
            paths.append(QDir::toNativeSeparators(QDir::current().absoluteFilePath(args.at(at + 1))));
            args.remove(at, 2);
        }
        return paths;
    };
    const QStringList excluded = takePaths(QStringLiteral("--exclude"));
    const QStringList oneDrive = takePaths(QStringLiteral("--onedrive"));
    const QStringList saveFile = takePaths(QStringLiteral("--save"));
    const QStringList openFile = takePaths(QStringLiteral("--open"));
    QStringList sizeModeName;
    for (qsizetype at = args.indexOf(QStringLiteral("--size-mode")); at >= 0;
         at = args.indexOf(QStringLiteral("--size-mode"))) {
        sizeModeName.append(args.value(at + 1));
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
    }
    const bool badSizeMode = sizeModeName.size() > 1
        || (sizeModeName.size() == 1 && sizeModeName.first() != QLatin1String("disk")
            && sizeModeName.first() != QLatin1String("file"));
    // File sizes unless asked: they are the same on every file system, so
    // reports of one tree compare across them.
    const SizeMode sizeMode = sizeModeName.value(0) == QLatin1String("disk") ? SizeMode::SizeOnDisk : SizeMode::FileSize;
    const bool opening = !openFile.isEmpty();
    if (args.size() != (opening ? 0 : 1) || (!opening && args.first().startsWith(QLatin1String("--"))) || threads == -2
        || prefetchBytes == -2 || badPath || excluded.size() > 10 || oneDrive.size() > 1 || saveFile.size() > 1
        || openFile.size() > 1 || (opening && (roundTrip || replay || !saveFile.isEmpty())) || badSizeMode) {
        std::fprintf(stderr, "usage: kestrune-scan-report [--stats] [--per-entry-progress] [--threads N] "
                             "[--prefetch-bytes N] [--replay] [--sorted] [--exclude PATH]... [--onedrive PATH] "
                             "[--size-mode disk|file] [--save FILE | --round-trip] FOLDER\n"
                             "       kestrune-scan-report [--stats] [--size-mode disk|file] --open FILE\n");
        return 2;
    }
    for (const QString &folder : excluded)
        excludeFolderList.append({true, folder});
    // The worker looks the OneDrive folder up as the program does, from the
    // OneDrive client's configuration; a private configuration folder names it.
    // Made only when asked for: a scan's time would count making and removing it.
    std::optional<QTemporaryDir> oneDriveConfig;
    if (!oneDrive.isEmpty()) {
        oneDriveConfig.emplace();
        QFile config(oneDriveConfig->filePath(QStringLiteral("onedrive/config")));
        if (!oneDriveConfig->isValid() || !QDir().mkpath(oneDriveConfig->filePath(QStringLiteral("onedrive")))
            || !config.open(QIODevice::WriteOnly)
            || config.write("sync_dir = \"" + QFile::encodeName(oneDrive.first()) + "\"\n") < 0) {
            std::fprintf(stderr, "kestrune-scan-report: cannot name the OneDrive folder\n");
            return 1;
        }
        config.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(oneDriveConfig->path()));
        excludeOneDrive = 1;
    }
    // The path as the home page hands it over: in the platform's own form, no
    // trailing separator except for a root.
    QString path = opening ? QString() : QDir::toNativeSeparators(QDir::cleanPath(QDir(args.first()).absolutePath()));

    // The scan writes its diagnostics to the debug log; keep them off the output.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    buildDefaultCatalogue();

    std::unique_ptr<RecordedFolder> recorded = replay ? recordTree(encodeFileName(path)) : nullptr;
    const qint64 rssBefore = currentRssBytes();
    std::atomic_int itemCount{0};
    double walkCpu = 0;
    QElapsedTimer timer;
    std::shared_ptr<const ResultTree> tree;
    std::shared_ptr<const ResultSummary> summary;
    qint64 treeBytes = 0;
    // The scan's tree, saved and read back: the result an opened saved scan
    // shows, which must be the scan's own.
    std::optional<QTemporaryDir> roundTripFolder;
    if (roundTrip)
        roundTripFolder.emplace();
    if (roundTrip && !roundTripFolder->isValid()) {
        std::fprintf(stderr, "kestrune-scan-report: no temporary folder for the round trip\n");
        return 1;
    }
    const QString roundTripFile = roundTrip ? roundTripFolder->filePath(QStringLiteral("scan.json")) : QString();
    double saveSeconds = -1;
    double openSeconds = -1;
    if (!opening) {
        DiskUsageWorkerThread worker;
        worker.scanPath = path;
        worker.coalesceProgress = !perEntry;
        worker.sizeMode = sizeMode;
        if (recorded) {
            worker.setDirEnumerator(std::make_unique<ReplayEnumerator>(std::move(recorded)));
        } else if (threads >= 0 || prefetchBytes >= 0 || sorted) {
            TDirEnumeratorOptions options;
            options.threads = threads >= 0 ? int(threads) : TDirEnumeratorOptions::kThreadsByMachine;
            options.prefetchBytes = prefetchBytes > 0 ? std::size_t(prefetchBytes) : 0;
            std::unique_ptr<DirEnumerator> enumerator = createDirEnumerator(options);
            if (sorted)
                enumerator = std::make_unique<SortedEnumerator>(std::move(enumerator));
            worker.setDirEnumerator(std::move(enumerator));
        }
        // The walk's own processor time, read on its thread as it ends: the part
        // of the scan no prefetching can take away.
        QObject::connect(&worker, &DiskUsageWorkerThread::resultReady, &worker,
                         [&walkCpu] { walkCpu = threadCpuSeconds(); }, Qt::DirectConnection);
        QObject::connect(&worker, &DiskUsageWorkerThread::updateTotalItemScan, &worker,
                         [&itemCount](int total) { itemCount = total; }, Qt::DirectConnection);
        timer.start();
        worker.start();
        worker.wait();
        tree = std::move(worker.resultTree);
        summary = std::move(worker.resultSummary);
        treeBytes = tree ? qint64(tree->memoryBytes()) : 0;
    }
    // -1 where nothing was scanned (an opened file), as for the save and the open.
    const double scanSeconds = timer.isValid() ? double(timer.nsecsElapsed()) / 1e9 : -1.0;
    const QString target = roundTrip ? roundTripFile : saveFile.value(0);
    if (!target.isEmpty()) {
        SavedScanInfo info;
        info.progver = QStringLiteral("report");
        QString error;
        QElapsedTimer saveTimer;
        saveTimer.start();
        if (!tree || !saveScanFile(*tree, target, info, &error)) {
            std::fprintf(stderr, "kestrune-scan-report: %s\n", tree ? qPrintable(error) : "the scan left no tree");
            return 1;
        }
        saveSeconds = double(saveTimer.nsecsElapsed()) / 1e9;
    }
    if (opening || roundTrip) {
        // Open the file as the results page does and make the tabs from it.
        tree.reset();
        summary.reset();
        SavedScanError error;
        QElapsedTimer openTimer;
        openTimer.start();
        std::shared_ptr<const ResultTree> opened = openScanFile(opening ? openFile.first() : roundTripFile, nullptr, &error);
        if (!opened) {
            std::fprintf(stderr, "kestrune-scan-report: %s\n", qPrintable(error.text()));
            return 1;
        }
        path = decodeFileName(opened->name(ResultTree::kRoot));
        auto derived = std::make_shared<ResultSummary>();
        derived->derive(*opened, path, fileTypeCatalogue, sizeMode);
        openSeconds = double(openTimer.nsecsElapsed()) / 1e9;
        itemCount = derived->itemCount;
        summary = std::move(derived);
        tree = std::move(opened);
        treeBytes = qint64(tree->memoryBytes());
    }
    if (!summary) {
        std::fprintf(stderr, "kestrune-scan-report: the scan left no result\n");
        return 1;
    }
    const double seconds = scanSeconds;

    if (stats) {
        // The headless scan: the rows are made by the page only as they are shown.
        const int rows = summary->levels > 0 ? int(summary->folderCount()) : 0;
        const qint64 peak = peakRssBytes();
        const qint64 grown = std::max<qint64>(0, peak - rssBefore);
        // The program's own choice starts with the least threads and lets up to the most run.
        const int leastThreads = replay ? 0 : threads >= 0 ? int(threads) : prefetchThreadsByMachine().least;
        const int mostThreads = replay ? 0 : threads >= 0 ? int(threads) : prefetchThreadsByMachine().most;
        std::printf("threads=%d most_threads=%d seconds=%.3f walk_cpu_seconds=%.3f entries=%d entries_per_s=%.0f "
                    "folder_rows=%d peak_rss=%lld "
                    "rss_bytes_per_folder_row=%.0f rss_bytes_per_entry=%.0f unreadable=%lld not_entered=%lld "
                    "tree_records=%zu tree_bytes=%lld tree_bytes_per_entry=%.1f save_seconds=%.3f open_seconds=%.3f\n",
                    leastThreads, mostThreads, seconds, walkCpu, itemCount.load(),
                    seconds > 0 ? itemCount.load() / seconds : 0.0, rows, static_cast<long long>(peak),
                    rows ? double(grown) / rows : 0.0,
                    itemCount.load() ? double(grown) / itemCount.load() : 0.0,
                    static_cast<long long>(summary->unreadableFolders.size()),
                    static_cast<long long>(summary->notEnteredFolders.size()),
                    tree ? tree->size() : std::size_t(0), static_cast<long long>(treeBytes),
                    tree && tree->size() ? double(treeBytes) / double(tree->size()) : 0.0, saveSeconds, openSeconds);
        return 0;
    }

    for (qsizetype i = 0; i < fileTypeCatalogue.size(); ++i)
        fileTypeCatalogue[i].totalSize = summary->categoryTotals[std::size_t(i)];
    QList<TMainDataFile> dataFileLists = summary->dataFileLists;

    TScanReport report;
    report.scanPath = path;
    report.itemCount = itemCount.load();
    report.tree = tree.get();
    report.summary = summary.get();
    report.biggestFiles = &summary->biggestFiles;
    report.categories = &fileTypeCatalogue;
    report.dataFileLists = &dataFileLists;
    report.unreadable = &summary->unreadableFolders;
    report.notEntered = &summary->notEnteredFolders;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly) || !writeScanReport(out, report) || !out.flush()) {
        std::fprintf(stderr, "kestrune-scan-report: the report could not be written\n");
        return 1;
    }
    return 0;
}
