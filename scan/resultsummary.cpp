// SPDX-License-Identifier: GPL-3.0-or-later
#include "resultsummary.h"

#include <QThread>

#include <algorithm>
#include <memory>
#include <utility>

#include "direnum.h"
#include "filesummary.h"
#include "keeplargest.h"
#include "sidebyside.h"

namespace DiskUsageGlobal {

namespace {

// One folder on the path of the walk over the tree.
struct Level
{
    ResultTree::Index record = 0;
    ResultTree::Index next = 0;   // its next child record to look at
    ResultTree::Index end = 0;
    qsizetype pathLength = 0;     // its path: the first pathLength characters of the path buffer
    bool endsWithSeparator = false;
    // A name on the way here (its own included) is not valid in the
    // file-name encoding, so the shown path does not lead to it.
    bool lossy = false;
    QString name;                 // as shown
    FolderFigures figures;
    std::shared_ptr<const TPathNode> node;   // made only on the path to a folder with a problem
    // Runs of its children that parts worked out, in order (a split folder's).
    const std::vector<struct Run> *runs = nullptr;
    std::size_t nextRun = 0;
};

// Children [first, end) of a folder, worked out as a part of their own.
struct Run
{
    ResultTree::Index first = 0;
    ResultTree::Index end = 0;
    std::size_t part = 0;
};

const auto fileInfoSize = [](const TFileInfo &file) { return file.size; };
const auto dataFileSize = [](const TDataFileInfo &file) { return file.size; };

// What a walk adds up. For a walk of a run: what the run adds to the
// summary as if it stood alone, its completion and category numbers counted
// from 0, so that a later summary of a changed tree can take it over whole.
struct WalkTotals
{
    int itemCount = 0;
    int levels = 0;
    int dataFileIndex = 0;   // the next category file's number
    quint32 folderIndex = 0; // the next folder's completion number
    QList<TFileInfo> biggestFiles;
    QList<TMainDataFile> dataFileLists;
    std::vector<quint64> categoryTotals;
    QList<TFolderProblem> unreadableFolders;
    QList<TFolderProblem> notEnteredFolders;
    FolderFigures added;     // a run's: what it adds to its folder's figures
};

// Folders' figures by record.
using Completed = std::vector<std::pair<ResultTree::Index, FolderFigures>>;

// A walk over the tree, or over a run of one folder's children, in the order
// a walk of the disk meets the entries, working out what the summary holds.
// A walk of a run counts its folders' completion numbers and its category
// files' numbers from 0, and what it adds to the folder whose children it
// walks is that folder's figures: absorb() puts it in its place.
class SummaryWalk : public WalkTotals
{
public:
    // countedAt: the links of files counted elsewhere (linksCountedElsewhere()).
    SummaryWalk(const ResultTree &tree, const FileSummarizer &summarizer,
                const std::unordered_map<ResultTree::Index, QString> &countedAt, SizeMode mode, qsizetype categories)
        : m_tree(tree)
        , m_summarizer(summarizer)
        , m_countedAt(countedAt)
        , m_mode(mode)
    {
        dataFileLists.resize(categories);
        categoryTotals.assign(std::size_t(categories), 0);
    }

    // Walks the whole tree, its scanned folder shown as path; the runs of
    // split folders come from parts, walked already, and where each part's
    // completion numbers start goes into partOffsets. false when stop was set.
    bool walkTree(const QString &path, const std::unordered_map<ResultTree::Index, std::vector<Run>> *splits,
                  const std::vector<std::shared_ptr<const WalkTotals>> *parts, std::vector<quint32> *partOffsets,
                  const std::atomic_bool *stop)
    {
        m_splits = splits;
        m_parts = parts;
        m_partOffsets = partOffsets;
        m_shownPath = path;
        push(ResultTree::kRoot, path, false, true);
        return run(0, stop);
    }

    // Walks the children [first, end) of the folder at the end of path (its
    // records from the scanned folder's down), the scanned folder shown as
    // scanPath.
    bool walkRun(const std::vector<ResultTree::Index> &path, const QString &scanPath, ResultTree::Index first,
                 ResultTree::Index end, const std::atomic_bool *stop)
    {
        // Counted first: grown as it goes, the list of the folders completed
        // would hold up to as much again unused, in every part at once
        // while their lists are merged.
        done.reserve(foldersIn(first, end));
        m_shownPath = scanPath;
        for (std::size_t d = 0; d < path.size(); ++d) {
            if (d == 0) {
                push(path[d], scanPath, false, false);
                continue;
            }
            const std::string_view raw = m_tree.name(path[d]);
            QString folderName = decodeFileName(raw);
            const bool lossy = m_stack.back().lossy || !decodesLosslessly(raw, folderName);
            if (!m_stack.back().endsWithSeparator)
                m_shownPath += kPathSeparator;
            m_shownPath += folderName;
            push(path[d], std::move(folderName), lossy, false);
        }
        Level &folder = m_stack.back();
        folder.figures = FolderFigures();
        folder.next = first;
        folder.end = end;
        if (!run(m_stack.size(), stop))
            return false;
        added = m_stack.back().figures;
        std::sort(done.begin(), done.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        return true;
    }

    // The folders completed, in the order they were; after walkRun() by record.
    Completed done;

private:
    // How many folders the walk of the children [first, end) of a folder
    // completes: those that are not excluded, at any depth.
    std::size_t foldersIn(ResultTree::Index first, ResultTree::Index end) const
    {
        std::size_t count = 0;
        std::vector<std::pair<ResultTree::Index, ResultTree::Index>> ranges{{first, end}};
        while (!ranges.empty()) {
            const auto [from, to] = ranges.back();
            ranges.pop_back();
            for (ResultTree::Index record = from; record < to; ++record) {
                const ResultTree::Entry &entry = m_tree.entry(record);
                if (!entry.isFolder() || entry.excluded())
                    continue;
                ++count;
                if (entry.childCount() > 0)
                    ranges.emplace_back(entry.firstChild(), entry.firstChild() + entry.childCount());
            }
        }
        return count;
    }

    // The bytes of the path of the file record (shown as fileName) in the
    // folder on top of the stack, where the shown path does not lead to it.
    QByteArray nativePathOf(ResultTree::Index record, std::string_view rawName, const QString &fileName) const
    {
        if (!m_stack.back().lossy && decodesLosslessly(rawName, fileName))
            return QByteArray();
        const char separator = char(kPathSeparator.unicode());
        const std::string_view top = m_tree.name(ResultTree::kRoot);
        QByteArray bytes(top.data(), qsizetype(top.size()));
        for (std::size_t d = 1; d < m_stack.size(); ++d) {
            if (!bytes.endsWith(separator))
                bytes += separator;
            const std::string_view folderName = m_tree.name(m_stack[d].record);
            bytes.append(folderName.data(), qsizetype(folderName.size()));
        }
        if (!bytes.endsWith(separator))
            bytes += separator;
        const std::string_view own = m_tree.name(record);
        bytes.append(own.data(), qsizetype(own.size()));
        return bytes;
    }

    // A folder that was not listed whole goes into its list, its path shared
    // with the others': only the folders below the nearest one with a node
    // are looked at.
    void recordProblem(const TListResult &result)
    {
        if (result.state == TFolderState::Listed)
            return;
        std::size_t first = m_stack.size();
        while (first > 0 && !m_stack[first - 1].node)
            --first;
        std::shared_ptr<const TPathNode> parent = first > 0 ? m_stack[first - 1].node : nullptr;
        for (std::size_t k = first; k < m_stack.size(); ++k) {
            auto node = std::make_shared<TPathNode>();
            node->parent = parent;
            node->endsWithSeparator = m_stack[k].endsWithSeparator;
            node->name = m_stack[k].name;
            const std::string_view raw = m_tree.name(m_stack[k].record);
            node->rawName = QByteArray(raw.data(), qsizetype(raw.size()));
            m_stack[k].node = node;
            parent = std::move(node);
        }
        (result.unreadable() ? unreadableFolders : notEnteredFolders).append({m_stack.back().node, result});
    }

    // counted: the folder is walked here, rather than only on the way to a run.
    void push(ResultTree::Index record, QString folderName, bool lossy, bool counted)
    {
        const ResultTree::Entry &entry = m_tree.entry(record);
        Level &level = m_stack.emplace_back();
        level.record = record;
        level.next = entry.firstChild();
        level.end = entry.firstChild() + entry.childCount();
        level.pathLength = m_shownPath.size();
        level.endsWithSeparator = m_shownPath.endsWith(kPathSeparator);
        level.lossy = lossy;
        level.name = std::move(folderName);
        // A folder's own blocks are part of what it takes on the disk, as du counts them.
        level.figures.sizeOnDisk = entry.sizeOnDisk();
        if (m_mode == SizeMode::SizeOnDisk)
            level.figures.size = entry.sizeOnDisk();
        if (m_splits) {
            const auto it = m_splits->find(record);
            level.runs = it == m_splits->end() ? nullptr : &it->second;
        }
        levels = std::max(levels, int(m_stack.size()));
        if (counted)
            recordProblem(m_tree.listResult(record));
    }

    template<typename Make>
    void offerBiggest(quint64 size, Make make)
    {
        if (size <= m_biggestThreshold)
            return;
        if (!keepLargest(biggestFiles, kBiggestFiles, size, fileInfoSize, make))
            m_biggestThreshold = biggestFiles.constLast().size;
    }

    void visitFile(Level &level, ResultTree::Index record, const ResultTree::Entry &entry, std::string_view rawName)
    {
        quint64 fileSize = entry.size();
        quint64 diskSize = entry.sizeOnDisk();
        const QString *countedAt = nullptr;
        if (entry.hasHardLink()) {
            const auto at = m_countedAt.find(record);
            if (at != m_countedAt.end()) {
                countedAt = &at->second;
                fileSize = 0;
                diskSize = 0;
            }
        }
        const quint64 size = m_mode == SizeMode::SizeOnDisk ? diskSize : fileSize;
        ++level.figures.fileCount;
        level.figures.size += size;
        level.figures.fileSize += fileSize;
        level.figures.sizeOnDisk += diskSize;
        offerBiggest(size, [&] {
            TFileInfo info;
            const QString fileName = decodeFileName(rawName);
            info.filePath = level.endsWithSeparator ? m_shownPath : m_shownPath + kPathSeparator;
            info.filePath += fileName;
            info.nativePath = nativePathOf(record, rawName, fileName);
            info.size = size;
            info.fileSize = fileSize;
            info.sizeOnDisk = diskSize;
            info.lastAccessTime = entry.lastAccess();
            info.record = record;
            return info;
        });
        const QList<int> *categories = m_summarizer.categoriesOfName(rawName, m_key);
        if (!categories)
            return;
        for (const int i : *categories) {
            const int index = dataFileIndex++;
            categoryTotals[std::size_t(i)] += size;
            keepLargest(dataFileLists[i].files, kBiggestFiles, qint64(size), dataFileSize, [&] {
                TDataFileInfo info;
                info.fileName = decodeFileName(rawName);
                // The texts are written once the lists are final (ResultSummary::derive).
                info.lastAccessTime = entry.lastAccess();
                // As QFileInfo::path() gives it: "/" keeps its separator.
                const qsizetype length = level.endsWithSeparator && m_shownPath.size() > 1 ? m_shownPath.size() - 1
                                                                                          : m_shownPath.size();
                info.folderPath = m_shownPath.left(length);
                info.nativePath = nativePathOf(record, rawName, info.fileName);
                info.size = qint64(size);
                info.fileSize = fileSize;
                info.sizeOnDisk = diskSize;
                if (countedAt)
                    info.countedAt = *countedAt;
                info.record = record;
                info.index = index;
                return info;
            });
        }
    }

    // What a part worked out for a run of level's children, put in its place:
    // as if this walk had met the run's entries itself. The part stays as it
    // is, for a later summary to take over.
    void absorb(Level &level, std::size_t partNumber)
    {
        const WalkTotals &part = *(*m_parts)[partNumber];
        FolderFigures &figures = level.figures;
        figures.size += part.added.size;
        figures.fileSize += part.added.fileSize;
        figures.sizeOnDisk += part.added.sizeOnDisk;
        figures.fileCount += part.added.fileCount;
        figures.folderCount += part.added.folderCount;
        figures.unreadableBelow += part.added.unreadableBelow;
        figures.subfolderRows += part.added.subfolderRows;
        (*m_partOffsets)[partNumber] = folderIndex;
        folderIndex += part.folderIndex;
        itemCount += part.itemCount;
        levels = std::max(levels, part.levels);
        // Each list is largest first and, on equal sizes, in walk order:
        // offered here in that order, it ranks as its files met one by one.
        for (const TFileInfo &file : part.biggestFiles)
            offerBiggest(file.size, [&file] { return file; });
        for (qsizetype i = 0; i < dataFileLists.size(); ++i) {
            categoryTotals[std::size_t(i)] += part.categoryTotals[std::size_t(i)];
            for (const TDataFileInfo &file : part.dataFileLists[i].files) {
                if (!keepLargest(dataFileLists[i].files, kBiggestFiles, file.size, dataFileSize, [&] {
                        TDataFileInfo placed = file;
                        placed.index += dataFileIndex;
                        return placed;
                    }))
                    break;
            }
        }
        dataFileIndex += part.dataFileIndex;
        unreadableFolders.append(part.unreadableFolders);
        notEnteredFolders.append(part.notEnteredFolders);
    }

    // Walks until the stack is back to bottom levels (0: the whole tree).
    bool run(std::size_t bottom, const std::atomic_bool *stop)
    {
        std::size_t sinceCheck = 0;
        while (!m_stack.empty()) {
            if (++sinceCheck == 4096) {
                sinceCheck = 0;
                if (stop && stop->load(std::memory_order_relaxed))
                    return false;
            }
            Level &level = m_stack.back();
            if (level.next < level.end) {
                if (level.runs && level.nextRun < level.runs->size()
                    && (*level.runs)[level.nextRun].first == level.next) {
                    const Run &run = (*level.runs)[level.nextRun++];
                    absorb(level, run.part);
                    level.next = run.end;
                    continue;
                }
                const ResultTree::Index record = level.next++;
                const ResultTree::Entry &entry = m_tree.entry(record);
                ++itemCount;
                const std::string_view rawName = m_tree.name(entry);
                if (!entry.isFolder()) {
                    visitFile(level, record, entry, rawName);
                    continue;
                }
                if (entry.excluded())
                    continue;
                ++level.figures.folderCount;
                ++level.figures.subfolderRows;
                QString folderName = decodeFileName(rawName);
                const bool lossy = level.lossy || !decodesLosslessly(rawName, folderName);
                if (!level.endsWithSeparator)
                    m_shownPath += kPathSeparator;
                m_shownPath += folderName;
                push(record, std::move(folderName), lossy, true);   // level is not to be used after this
                continue;
            }
            if (m_stack.size() == bottom)
                return true;

            // Everything in the folder is counted.
            level.figures.index = folderIndex++;
            done.emplace_back(level.record, level.figures);
            const FolderFigures figures = level.figures;
            const bool unreadable = m_tree.listResult(level.record).unreadable();
            m_stack.pop_back();
            if (m_stack.empty())
                break;
            Level &parent = m_stack.back();
            m_shownPath.truncate(parent.pathLength);
            parent.figures.size += figures.size;
            parent.figures.fileSize += figures.fileSize;
            parent.figures.sizeOnDisk += figures.sizeOnDisk;
            parent.figures.fileCount += figures.fileCount;
            parent.figures.folderCount += figures.folderCount;
            parent.figures.unreadableBelow += figures.unreadableBelow + (unreadable ? 1 : 0);
        }
        return true;
    }

    const ResultTree &m_tree;
    const FileSummarizer &m_summarizer;
    const std::unordered_map<ResultTree::Index, QString> &m_countedAt;
    SizeMode m_mode;
    const std::unordered_map<ResultTree::Index, std::vector<Run>> *m_splits = nullptr;
    const std::vector<std::shared_ptr<const WalkTotals>> *m_parts = nullptr;
    std::vector<quint32> *m_partOffsets = nullptr;
    std::vector<Level> m_stack;
    QString m_shownPath;
    QString m_key;
    quint64 m_biggestThreshold = 0;
};

// A run of one folder's children for a part to walk.
struct PartTask
{
    std::vector<ResultTree::Index> path;   // the folder's records from the scanned folder's down
    ResultTree::Index first = 0;
    ResultTree::Index end = 0;
};

// How the tree is cut into parts of about grain entries: folders of more
// than grain entries below them are split, their children grouped into runs
// that parts walk; the rest (those folders themselves, and runs too short to
// be worth a part) is left to the walk of the whole. Parts come in walk order.
//
// The entries below a folder are estimated, not counted, which would take a
// walk of its own: a walk appends each folder's listing as it enters it, so
// everything below a folder lies between its listing and the next listing of
// a folder beside it. A change appends a folder's new listing at the end,
// which keeps that true; the records it leaves behind only make a guess too
// large, and a wrong guess costs only balance.
void splitTree(const ResultTree &tree, std::size_t grain, std::vector<PartTask> &tasks,
               std::unordered_map<ResultTree::Index, std::vector<Run>> &splits)
{
    // Shorter runs cost more to hand over than to walk.
    const std::size_t shortestRun = std::max<std::size_t>(grain / 8, 128);
    struct Splitting
    {
        ResultTree::Index record;
        ResultTree::Index next;
        ResultTree::Index end;
        ResultTree::Index runFirst;
        std::size_t runSize;
        // The estimated entries below each child folder (by child), and where
        // the records below each one end.
        std::vector<std::pair<std::size_t, std::size_t>> below;
    };
    std::vector<Splitting> stack;
    std::vector<ResultTree::Index> path;
    // Estimates what lies below each child of folder, whose records below it
    // end at spanEnd.
    const auto estimate = [&](const ResultTree::Entry &entry, std::size_t spanEnd) {
        std::vector<std::pair<std::size_t, std::size_t>> below(entry.childCount(), {0, 0});
        // The child folders with listings, by where their listings lie.
        std::vector<std::pair<std::size_t, std::size_t>> listings;
        for (std::size_t c = 0; c < entry.childCount(); ++c) {
            const ResultTree::Entry &child = tree.entry(ResultTree::Index(entry.firstChild() + c));
            if (child.isFolder() && child.childCount() > 0)
                listings.emplace_back(child.firstChild(), c);
        }
        std::sort(listings.begin(), listings.end());
        for (std::size_t i = 0; i < listings.size(); ++i) {
            const auto [listing, c] = listings[i];
            const std::size_t end = i + 1 < listings.size() ? listings[i + 1].first : spanEnd;
            const std::size_t own = tree.entry(ResultTree::Index(entry.firstChild() + c)).childCount();
            below[c] = end >= listing + own ? std::make_pair(end - listing, end) : std::make_pair(own, std::size_t(0));
        }
        return below;
    };
    const auto split = [&](ResultTree::Index folder, std::size_t spanEnd) {
        const ResultTree::Entry &entry = tree.entry(folder);
        stack.push_back(
            {folder, entry.firstChild(), entry.firstChild() + entry.childCount(), entry.firstChild(), 0, {}});
        stack.back().below = estimate(entry, spanEnd);
        path.push_back(folder);
    };
    const auto closeRun = [&](Splitting &at, ResultTree::Index end) {
        if (at.runSize >= shortestRun) {
            splits[at.record].push_back({at.runFirst, end, tasks.size()});
            tasks.push_back({path, at.runFirst, end});
        }
        at.runFirst = end;
        at.runSize = 0;
    };
    if (tree.size() <= grain)
        return;
    split(ResultTree::kRoot, tree.size());
    while (!stack.empty()) {
        Splitting &top = stack.back();
        if (top.next == top.end) {
            closeRun(top, top.end);
            stack.pop_back();
            path.pop_back();
            continue;
        }
        const ResultTree::Index child = top.next;
        const ResultTree::Entry &entry = tree.entry(child);
        const auto [below, spanEnd] = top.below[child - tree.entry(top.record).firstChild()];
        if (entry.isFolder() && !entry.excluded() && below > grain && spanEnd > 0) {
            closeRun(top, child);
            top.runFirst = ++top.next;
            split(child, spanEnd);   // top is not to be used after this
            continue;
        }
        top.runSize += 1 + below;
        ++top.next;
        if (top.runSize >= grain)
            closeRun(top, top.next);
    }
}

// The completion numbers [from, from + count) of a part taken over from the
// summary before a change, and where they start now.
struct Renumbering
{
    quint32 from = 0;
    quint32 count = 0;
    quint32 to = 0;
};

// The figures of the folders in the parts taken over: the summary before's
// (its records with their figures, by record), those of its folders that lie
// in a part taken over, renumbered.
struct TakenOver
{
    const WrittenArray<ResultTree::Index> *records = nullptr;
    const WrittenArray<FolderFigures> *figures = nullptr;
    std::vector<Renumbering> moves;   // by from

    // Where the folder numbered index before is numbered now; nullptr for
    // one not taken over.
    const Renumbering *moveOf(quint32 index) const
    {
        auto move = std::upper_bound(moves.begin(), moves.end(), index,
                                     [](quint32 at, const Renumbering &m) { return at < m.from; });
        if (move == moves.begin() || index - (--move)->from >= move->count)
            return nullptr;
        return &*move;
    }
};

// Merges runs of folders' figures, each in order of record and with what
// its completion numbers are to be moved by, and the folders taken over
// into records and figures: the records [0, recordCount) cut into threads
// ranges merged side by side.
void mergeByRecord(const std::vector<std::pair<Completed, quint32>> &runs, const TakenOver &taken,
                   std::size_t recordCount, int threads, WrittenArray<ResultTree::Index> &records,
                   WrittenArray<FolderFigures> &figures)
{
    const std::size_t ranges = runs.size() > 1 || taken.records ? std::size_t(std::max(threads, 1)) : 1;
    // Where each range starts in each run, in the folders before and in the result.
    std::vector<std::vector<std::size_t>> starts(ranges + 1, std::vector<std::size_t>(runs.size()));
    std::vector<std::size_t> takenStarts(ranges + 1, 0);
    std::vector<std::size_t> outputs(ranges + 1, 0);
    for (std::size_t k = 0; k <= ranges; ++k) {
        const auto from = ResultTree::Index(std::min<std::size_t>(recordCount * k / ranges, ResultTree::kNoRoom));
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const Completed &run = runs[r].first;
            starts[k][r] = k == ranges ? run.size()
                : std::size_t(std::lower_bound(run.begin(), run.end(), from,
                                               [](const auto &folder, ResultTree::Index at) { return folder.first < at; })
                              - run.begin());
            outputs[k] += starts[k][r];
        }
        if (taken.records) {
            takenStarts[k] = k == ranges ? taken.records->size()
                : std::size_t(std::lower_bound(taken.records->begin(), taken.records->end(), from)
                              - taken.records->begin());
        }
    }
    // How many of the folders before each range keeps, summed up.
    if (taken.records) {
        std::vector<std::size_t> kept(ranges, 0);
        runSideBySide(int(ranges), [&](int k) {
            for (std::size_t i = takenStarts[std::size_t(k)]; i < takenStarts[std::size_t(k) + 1]; ++i)
                kept[std::size_t(k)] += taken.moveOf((*taken.figures)[i].index) ? 1 : 0;
        });
        std::size_t sum = 0;
        for (std::size_t k = 0; k <= ranges; ++k) {
            outputs[k] += sum;
            if (k < ranges)
                sum += kept[k];
        }
    }
    records.allocate(outputs[ranges]);
    figures.allocate(outputs[ranges]);
    const auto merge = [&](std::size_t k) {
        // The runs' next folders in the range, the one of the smallest record
        // on top; the folders taken over count as the run after the last.
        std::vector<std::pair<ResultTree::Index, std::size_t>> heads;
        std::vector<std::size_t> next = starts[k];
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (next[r] < starts[k + 1][r])
                heads.emplace_back(runs[r].first[next[r]].first, r);
        }
        const std::size_t takenRun = runs.size();
        std::size_t takenNext = takenStarts[k];
        const Renumbering *takenMove = nullptr;
        // Moves to the next folder before that is taken over.
        const auto seekTaken = [&] {
            for (; takenNext < takenStarts[k + 1]; ++takenNext) {
                if ((takenMove = taken.moveOf((*taken.figures)[takenNext].index)))
                    return true;
            }
            return false;
        };
        if (taken.records && seekTaken())
            heads.emplace_back((*taken.records)[takenNext], takenRun);
        const auto later = [](const auto &a, const auto &b) { return a.first > b.first; };
        std::make_heap(heads.begin(), heads.end(), later);
        std::size_t out = outputs[k];
        while (!heads.empty()) {
            const std::size_t r = heads.front().second;
            // Take from the top run while it stays ahead of every other.
            std::pop_heap(heads.begin(), heads.end(), later);
            heads.pop_back();
            const ResultTree::Index bound = heads.empty() ? ~ResultTree::Index(0) : heads.front().first;
            if (r == takenRun) {
                bool more = true;
                do {
                    records[out] = (*taken.records)[takenNext];
                    figures[out] = (*taken.figures)[takenNext];
                    figures[out].index = figures[out].index - takenMove->from + takenMove->to;
                    ++out;
                    ++takenNext;
                    more = seekTaken();
                } while (more && (*taken.records)[takenNext] < bound);
                if (more) {
                    heads.emplace_back((*taken.records)[takenNext], takenRun);
                    std::push_heap(heads.begin(), heads.end(), later);
                }
                continue;
            }
            const Completed &run = runs[r].first;
            const std::size_t end = starts[k + 1][r];
            std::size_t &i = next[r];
            do {
                records[out] = run[i].first;
                figures[out] = run[i].second;
                figures[out].index += runs[r].second;
                ++out;
                ++i;
            } while (i < end && run[i].first < bound);
            if (i < end) {
                heads.emplace_back(run[i].first, r);
                std::push_heap(heads.begin(), heads.end(), later);
            }
        }
    };
    runSideBySide(int(ranges), [&](int k) { merge(std::size_t(k)); });
}

// The links of files with several that a walk meets after the file's first
// link, each with the path of that first link, where the file's bytes count.
std::unordered_map<ResultTree::Index, QString> linksCountedElsewhere(const ResultTree &tree, const QString &scanPath)
{
    // Each folder's parent, for the folders met: the paths are made only for
    // the first links that turn out to have others.
    std::vector<ResultTree::Index> parents(tree.size(), ResultTree::kNoRoom);
    // Each file's first link met, with its folder.
    std::unordered_map<ResultTree::FileId, std::pair<ResultTree::Index, ResultTree::Index>, ResultTree::FileIdHash>
        firsts;
    std::vector<std::pair<ResultTree::Index, std::pair<ResultTree::Index, ResultTree::Index>>> others;
    struct Visit
    {
        ResultTree::Index folder;
        ResultTree::Index next;
        ResultTree::Index end;
    };
    std::vector<Visit> stack;
    const auto enter = [&](ResultTree::Index folder) {
        const ResultTree::Entry &entry = tree.entry(folder);
        stack.push_back({folder, entry.firstChild(), entry.firstChild() + entry.childCount()});
    };
    enter(ResultTree::kRoot);
    while (!stack.empty()) {
        Visit &top = stack.back();
        if (top.next == top.end) {
            stack.pop_back();
            continue;
        }
        const ResultTree::Index record = top.next++;
        const ResultTree::Entry &entry = tree.entry(record);
        if (entry.isFolder()) {
            if (!entry.excluded()) {
                parents[record] = top.folder;
                enter(record);   // top is not to be used after this
            }
            continue;
        }
        const ResultTree::HardLink *link = entry.hasHardLink() ? tree.hardLink(record) : nullptr;
        if (!link)
            continue;
        const auto [first, isFirst] = firsts.try_emplace(ResultTree::FileId{link->device, link->inode}, record, top.folder);
        if (!isFirst)
            others.emplace_back(record, first->second);
    }

    std::unordered_map<ResultTree::Index, QString> countedAt;
    std::unordered_map<ResultTree::Index, QString> paths;   // by first link
    std::vector<ResultTree::Index> chain;
    for (const auto &[record, first] : others) {
        const auto [known, isNew] = paths.try_emplace(first.first);
        if (isNew) {
            // The path as the walk shows it: separators between names, none
            // added after a root that ends with one.
            chain.clear();
            for (ResultTree::Index folder = first.second; folder != ResultTree::kRoot; folder = parents[folder])
                chain.push_back(folder);
            QString path = scanPath;
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                if (!path.endsWith(kPathSeparator))
                    path += kPathSeparator;
                path += decodeFileName(tree.name(*it));
            }
            if (!path.endsWith(kPathSeparator))
                path += kPathSeparator;
            path += decodeFileName(tree.name(first.first));
            known->second = std::move(path);
        }
        countedAt.emplace(record, known->second);
    }
    return countedAt;
}

// Trees smaller than this are walked on one thread.
constexpr std::size_t kSmallestSplitTree = 65536;

} // namespace

// What a summary keeps of its parts for a summary of a changed tree to take over.
struct ResultSummary::Parts
{
    struct Part
    {
        // The run: a folder's children [first, end), with what lies below
        // them. The records say which folder's: a folder whose record moves
        // (its parent's children taken from) keeps its children's.
        ResultTree::Index first = 0;
        ResultTree::Index end = 0;
        quint32 firstIndex = 0;   // where its folders' completion numbers start in the summary
        std::shared_ptr<const WalkTotals> totals;
    };
    std::size_t grain = 0;
    QList<TFileTypeCategory> catalogue;
    std::vector<Part> parts;   // in walk order

    // The part of the run [first, end) when it holds none of the folders
    // whose completion numbers are changed; nullptr otherwise.
    const Part *unchanged(ResultTree::Index first, ResultTree::Index end, const std::vector<quint32> &changed) const
    {
        for (const Part &part : parts) {
            if (part.first != first || part.end != end)
                continue;
            const bool holdsChange = std::any_of(changed.begin(), changed.end(), [&part](quint32 index) {
                return index >= part.firstIndex && index - part.firstIndex < part.totals->folderIndex;
            });
            return holdsChange ? nullptr : &part;
        }
        return nullptr;
    }
};

namespace {

// Whether two catalogues sort every name into the same categories.
bool sameCategories(const QList<TFileTypeCategory> &a, const QList<TFileTypeCategory> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.enabled == y.enabled && x.extensions == y.extensions;
    });
}

} // namespace

bool ResultSummary::derive(const ResultTree &tree, const QString &path, const QList<TFileTypeCategory> &catalogue,
                           SizeMode sizeMode, const std::atomic_bool *stop, const ResultSummary *before,
                           const std::vector<ResultTree::Index> &changedFolders)
{
    mode = sizeMode;
    m_countedAt.clear();
    scanPath = path;
    itemCount = 0;
    levels = 0;
    biggestFiles.clear();
    dataFileLists.clear();
    dataFileLists.resize(catalogue.size());
    categoryTotals.assign(std::size_t(catalogue.size()), 0);
    unreadableFolders.clear();
    notEnteredFolders.clear();
    m_records.clear();
    m_figures.clear();
    m_parts.reset();
    parts = 0;
    partsTakenOver = 0;
    if (tree.isEmpty())
        return true;

    const FileSummarizer summarizer(catalogue);
    const SideBySideStages stages;
    // Which link of a file with several counts depends on everything met
    // before it: settled first, so that parts can be walked side by side.
    if (tree.hasHardLinks())
        m_countedAt = linksCountedElsewhere(tree, path);

    // The parts of the summary before a change that the change left alone
    // are taken over. Not where links of a file may count elsewhere now.
    const Parts *old = before && before->m_parts && before->scanPath == path && before->mode == sizeMode
            && before->m_countedAt.empty() && m_countedAt.empty()
            && sameCategories(before->m_parts->catalogue, catalogue)
        ? before->m_parts.get()
        : nullptr;
    // The completion numbers the changed folders had: a part that holds one
    // of them holds the change.
    std::vector<quint32> changedIndexes;
    for (std::size_t i = 0; old && i < changedFolders.size(); ++i) {
        const FolderFigures *figures = before->folder(changedFolders[i]);
        if (!figures)
            old = nullptr;
        else
            changedIndexes.push_back(figures->index);
    }

    // Large trees are cut into parts walked side by side.
    const int threads = this->threads > 0 ? this->threads : std::min(QThread::idealThreadCount(), 16);
    std::size_t grain = tree.size() / (std::size_t(threads) * 4);
    // The same grain cuts what a change left alone into the same parts; the
    // records a change leaves behind make a tree only grow.
    if (old && old->grain >= grain / 2 && old->grain <= grain * 2)
        grain = old->grain;
    std::vector<PartTask> tasks;
    std::unordered_map<ResultTree::Index, std::vector<Run>> splits;
    if (threads > 1 && tree.size() >= kSmallestSplitTree)
        splitTree(tree, grain, tasks, splits);

    parts = tasks.size();
    std::vector<std::shared_ptr<const WalkTotals>> totals(tasks.size());
    std::vector<Completed> dones(tasks.size());
    // The parts taken over, as the summary before holds them.
    std::vector<const Parts::Part *> takenFrom(tasks.size(), nullptr);
    for (std::size_t t = 0; old && t < tasks.size(); ++t) {
        if ((takenFrom[t] = old->unchanged(tasks[t].first, tasks[t].end, changedIndexes))) {
            totals[t] = takenFrom[t]->totals;
            ++partsTakenOver;
        }
    }

    std::atomic_size_t nextTask{0};
    std::atomic_bool partStopped{false};
    const auto walkParts = [&] {
        for (std::size_t t = nextTask++; t < tasks.size(); t = nextTask++) {
            if (totals[t])
                continue;
            auto part = std::make_shared<SummaryWalk>(tree, summarizer, m_countedAt, sizeMode, catalogue.size());
            if (!part->walkRun(tasks[t].path, path, tasks[t].first, tasks[t].end, stop))
                partStopped = true;
            // The part's lists are kept for the summary after a change.
            part->biggestFiles.squeeze();
            for (TMainDataFile &list : part->dataFileLists)
                list.files.squeeze();
            dones[t] = std::move(part->done);
            totals[t] = std::move(part);
        }
    };
    runSideBySide(int(std::min<std::size_t>(std::size_t(threads), tasks.size() - partsTakenOver)),
                  [&](int) { walkParts(); });
    if (partStopped)
        return false;

    SummaryWalk walk(tree, summarizer, m_countedAt, sizeMode, catalogue.size());
    // The categories' files are numbered from 100.
    walk.dataFileIndex = 100;
    std::vector<quint32> offsets(tasks.size(), 0);
    if (!walk.walkTree(path, &splits, &totals, &offsets, stop))
        return false;

    itemCount = walk.itemCount;
    levels = walk.levels;
    biggestFiles = std::move(walk.biggestFiles);
    dataFileLists = std::move(walk.dataFileLists);
    categoryTotals = std::move(walk.categoryTotals);
    // Only the files kept get their texts: a time's text reads the time zone.
    for (TMainDataFile &list : dataFileLists) {
        for (TDataFileInfo &file : list.files) {
            file.sizeText = sizeToText(file.size);
            file.lastAccessText = fileTimeToText(file.lastAccessTime);
        }
    }
    unreadableFolders = std::move(walk.unreadableFolders);
    notEnteredFolders = std::move(walk.notEnteredFolders);

    // Every folder's figures by record: the walk's own, its new parts' and
    // those of the parts taken over, which the summary before holds.
    std::vector<std::pair<Completed, quint32>> runs;
    std::sort(walk.done.begin(), walk.done.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    runs.emplace_back(std::move(walk.done), 0);
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        if (!dones[t].empty())
            runs.emplace_back(std::move(dones[t]), offsets[t]);
    }
    TakenOver taken;
    if (partsTakenOver > 0) {
        taken.records = &before->m_records;
        taken.figures = &before->m_figures;
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            if (takenFrom[t])
                taken.moves.push_back({takenFrom[t]->firstIndex, totals[t]->folderIndex, offsets[t]});
        }
        std::sort(taken.moves.begin(), taken.moves.end(), [](const auto &a, const auto &b) { return a.from < b.from; });
    }
    mergeByRecord(runs, taken, tree.size(), threads, m_records, m_figures);

    if (!tasks.empty()) {
        auto kept = std::make_shared<Parts>();
        kept->grain = grain;
        kept->catalogue = catalogue;
        kept->parts.reserve(tasks.size());
        for (std::size_t t = 0; t < tasks.size(); ++t)
            kept->parts.push_back({tasks[t].first, tasks[t].end, offsets[t], totals[t]});
        m_parts = std::move(kept);
    }
    return true;
}

const FolderFigures *ResultSummary::folder(ResultTree::Index record) const
{
    const auto it = std::lower_bound(m_records.begin(), m_records.end(), record);
    if (it == m_records.end() || *it != record)
        return nullptr;
    return &m_figures[std::size_t(it - m_records.begin())];
}

std::size_t ResultSummary::memoryBytes() const
{
    std::size_t bytes = m_records.size() * sizeof(ResultTree::Index) + m_figures.size() * sizeof(FolderFigures)
        + m_countedAt.size() * (sizeof(ResultTree::Index) + sizeof(QString) + 2 * sizeof(void *));
    // The parts' lists, their texts counted roughly (a path of a hundred characters).
    if (!m_parts)
        return bytes;
    for (const Parts::Part &part : m_parts->parts) {
        bytes += sizeof(Parts::Part) + sizeof(WalkTotals)
            + std::size_t(part.totals->biggestFiles.size()) * (sizeof(TFileInfo) + 200);
        for (const TMainDataFile &list : part.totals->dataFileLists)
            bytes += std::size_t(list.files.size()) * (sizeof(TDataFileInfo) + 300);
    }
    return bytes;
}

quint64 ResultSummary::countedSize(const ResultTree &tree, ResultTree::Index file, SizeMode measure) const
{
    const ResultTree::Entry &entry = tree.entry(file);
    if (entry.hasHardLink() && m_countedAt.count(file))
        return 0;
    return measure == SizeMode::SizeOnDisk ? entry.sizeOnDisk() : entry.size();
}

quint64 ResultSummary::countedSize(const ResultTree &tree, ResultTree::Index file) const
{
    return countedSize(tree, file, mode);
}

const QString *ResultSummary::countedAt(ResultTree::Index file) const
{
    const auto it = m_countedAt.find(file);
    return it == m_countedAt.end() ? nullptr : &it->second;
}

std::vector<LargestItem> largestItems(const ResultTree &tree, const ResultSummary &summary, ResultTree::Index folder)
{
    std::vector<LargestItem> largest;
    largest.reserve(kLargestItems + 1);
    const ResultTree::Entry &entry = tree.entry(folder);
    const ResultTree::Index first = entry.firstChild();
    const ResultTree::Index end = first + entry.childCount();
    const auto sizeOf = [](const LargestItem &item) { return item.size; };
    for (ResultTree::Index record = first; record < end; ++record) {
        const ResultTree::Entry &child = tree.entry(record);
        if (!child.isFolder()) {
            const qint64 size = qint64(summary.countedSize(tree, record));
            keepLargest(largest, kLargestItems, size, sizeOf, [&] { return LargestItem{size, record, false}; });
        }
    }
    for (ResultTree::Index record = first; record < end; ++record) {
        if (const FolderFigures *figures = tree.entry(record).isFolder() ? summary.folder(record) : nullptr) {
            const qint64 size = qint64(figures->size);
            keepLargest(largest, kLargestItems, size, sizeOf, [&] { return LargestItem{size, record, true}; });
        }
    }
    return largest;
}

} // namespace DiskUsageGlobal
