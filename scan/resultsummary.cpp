// SPDX-License-Identifier: GPL-3.0-or-later
#include "resultsummary.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "direnum.h"
#include "filesummary.h"
#include "keeplargest.h"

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
};

} // namespace

bool ResultSummary::derive(const ResultTree &tree, const QString &path, const QList<TFileTypeCategory> &catalogue,
                           SizeMode sizeMode, const std::atomic_bool *stop)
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
    if (tree.isEmpty())
        return true;

    const FileSummarizer summarizer(catalogue);
    // The files with several links met so far, each with its path.
    std::unordered_map<ResultTree::FileId, QString, ResultTree::FileIdHash> linksMet;
    std::vector<std::pair<ResultTree::Index, FolderFigures>> done;
    std::vector<Level> stack;
    QString shownPath = path;
    QString key;
    QString name;
    int dataFileIndex = 100;
    quint32 folderIndex = 0;
    quint64 biggestThreshold = 0;
    const char separator = char(kPathSeparator.unicode());

    // The bytes of the path of the file record (shown as fileName) in the
    // folder on top of the stack, where the shown path does not lead to it.
    const auto nativePathOf = [&](ResultTree::Index record, std::string_view rawName, const QString &fileName) {
        if (!stack.back().lossy && decodesLosslessly(rawName, fileName))
            return QByteArray();
        const std::string_view top = tree.name(ResultTree::kRoot);
        QByteArray bytes(top.data(), qsizetype(top.size()));
        for (std::size_t d = 1; d < stack.size(); ++d) {
            if (!bytes.endsWith(separator))
                bytes += separator;
            const std::string_view folderName = tree.name(stack[d].record);
            bytes.append(folderName.data(), qsizetype(folderName.size()));
        }
        if (!bytes.endsWith(separator))
            bytes += separator;
        const std::string_view own = tree.name(record);
        bytes.append(own.data(), qsizetype(own.size()));
        return bytes;
    };

    // A folder that was not listed whole goes into its list, its path shared
    // with the others': only the folders below the nearest one with a node
    // are looked at.
    const auto recordProblem = [&](const TListResult &result) {
        if (result.state == TFolderState::Listed)
            return;
        std::size_t first = stack.size();
        while (first > 0 && !stack[first - 1].node)
            --first;
        std::shared_ptr<const TPathNode> parent = first > 0 ? stack[first - 1].node : nullptr;
        for (std::size_t k = first; k < stack.size(); ++k) {
            auto node = std::make_shared<TPathNode>();
            node->parent = parent;
            node->endsWithSeparator = stack[k].endsWithSeparator;
            node->name = stack[k].name;
            const std::string_view raw = tree.name(stack[k].record);
            node->rawName = QByteArray(raw.data(), qsizetype(raw.size()));
            stack[k].node = node;
            parent = std::move(node);
        }
        (result.unreadable() ? unreadableFolders : notEnteredFolders).append({stack.back().node, result});
    };

    const auto push = [&](ResultTree::Index record, QString folderName, bool lossy) {
        const ResultTree::Entry &entry = tree.entry(record);
        Level &level = stack.emplace_back();
        level.record = record;
        level.next = entry.firstChild();
        level.end = entry.firstChild() + entry.childCount();
        level.pathLength = shownPath.size();
        level.endsWithSeparator = shownPath.endsWith(kPathSeparator);
        level.lossy = lossy;
        level.name = std::move(folderName);
        // A folder's own blocks are part of what it takes on the disk, as du counts them.
        level.figures.sizeOnDisk = entry.sizeOnDisk();
        if (mode == SizeMode::SizeOnDisk)
            level.figures.size = entry.sizeOnDisk();
        levels = std::max(levels, int(stack.size()));
        recordProblem(tree.listResult(record));
    };

    push(ResultTree::kRoot, path, false);
    std::size_t sinceCheck = 0;
    while (!stack.empty()) {
        if (++sinceCheck == 4096) {
            sinceCheck = 0;
            if (stop && stop->load(std::memory_order_relaxed))
                return false;
        }
        Level &level = stack.back();
        if (level.next < level.end) {
            const ResultTree::Index record = level.next++;
            const ResultTree::Entry &entry = tree.entry(record);
            ++itemCount;
            const std::string_view rawName = tree.name(entry);
            if (!entry.isFolder()) {
                quint64 fileSize = entry.size();
                quint64 diskSize = entry.sizeOnDisk();
                if (const ResultTree::HardLink *link = entry.hasHardLink() ? tree.hardLink(record) : nullptr) {
                    const auto [met, first] = linksMet.try_emplace(ResultTree::FileId{link->device, link->inode});
                    if (first) {
                        met->second = level.endsWithSeparator ? shownPath : shownPath + kPathSeparator;
                        met->second += decodeFileName(rawName);
                    } else {
                        m_countedAt.emplace(record, met->second);
                        fileSize = 0;
                        diskSize = 0;
                    }
                }
                const quint64 size = mode == SizeMode::SizeOnDisk ? diskSize : fileSize;
                ++level.figures.fileCount;
                level.figures.size += size;
                level.figures.fileSize += fileSize;
                level.figures.sizeOnDisk += diskSize;
                if (size > biggestThreshold) {
                    const auto make = [&] {
                        TFileInfo info;
                        const QString fileName = decodeFileName(rawName);
                        info.filePath = level.endsWithSeparator ? shownPath : shownPath + kPathSeparator;
                        info.filePath += fileName;
                        info.nativePath = nativePathOf(record, rawName, fileName);
                        info.size = size;
                        info.fileSize = fileSize;
                        info.sizeOnDisk = diskSize;
                        info.lastAccessTime = entry.lastAccess();
                        info.record = record;
                        return info;
                    };
                    const auto sizeOf = [](const TFileInfo &file) { return file.size; };
                    if (!keepLargest(biggestFiles, kBiggestFiles, size, sizeOf, make))
                        biggestThreshold = biggestFiles.constLast().size;
                }
                if (const QList<int> *categories = summarizer.categoriesOfName(rawName, key)) {
                    for (const int i : *categories) {
                        const int index = dataFileIndex++;
                        categoryTotals[std::size_t(i)] += size;
                        // A record that would be left out is not built at all;
                        // it has used its number all the same.
                        const auto make = [&] {
                            TDataFileInfo info;
                            info.fileName = decodeFileName(rawName);
                            info.sizeText = sizeToText(qint64(size));
                            info.lastAccessText = fileTimeToText(entry.lastAccess());
                            info.lastAccessTime = entry.lastAccess();
                            // As QFileInfo::path() gives it: "/" keeps its separator.
                            const qsizetype length = level.endsWithSeparator && shownPath.size() > 1
                                ? shownPath.size() - 1
                                : shownPath.size();
                            info.folderPath = shownPath.left(length);
                            info.nativePath = nativePathOf(record, rawName, info.fileName);
                            info.size = qint64(size);
                            info.fileSize = fileSize;
                            info.sizeOnDisk = diskSize;
                            if (const QString *at = countedAt(record))
                                info.countedAt = *at;
                            info.record = record;
                            info.index = index;
                            return info;
                        };
                        const auto sizeOf = [](const TDataFileInfo &file) { return file.size; };
                        keepLargest(dataFileLists[i].files, kBiggestFiles, qint64(size), sizeOf, make);
                    }
                }
                continue;
            }
            if (entry.excluded())
                continue;
            ++level.figures.folderCount;
            ++level.figures.subfolderRows;
            name = decodeFileName(rawName);
            const bool lossy = level.lossy || !decodesLosslessly(rawName, name);
            if (!level.endsWithSeparator)
                shownPath += kPathSeparator;
            shownPath += name;
            push(record, std::move(name), lossy);   // level is not to be used after this
            continue;
        }

        // Everything in the folder is counted.
        level.figures.index = folderIndex++;
        done.emplace_back(level.record, level.figures);
        const FolderFigures figures = level.figures;
        const bool unreadable = tree.listResult(level.record).unreadable();
        stack.pop_back();
        if (stack.empty())
            break;
        Level &parent = stack.back();
        shownPath.truncate(parent.pathLength);
        parent.figures.size += figures.size;
        parent.figures.fileSize += figures.fileSize;
        parent.figures.sizeOnDisk += figures.sizeOnDisk;
        parent.figures.fileCount += figures.fileCount;
        parent.figures.folderCount += figures.folderCount;
        parent.figures.unreadableBelow += figures.unreadableBelow + (unreadable ? 1 : 0);
    }

    std::sort(done.begin(), done.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    m_records.reserve(done.size());
    m_figures.reserve(done.size());
    for (const auto &[record, figures] : done) {
        m_records.push_back(record);
        m_figures.push_back(figures);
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
    return m_records.capacity() * sizeof(ResultTree::Index) + m_figures.capacity() * sizeof(FolderFigures)
        + m_countedAt.size() * (sizeof(ResultTree::Index) + sizeof(QString) + 2 * sizeof(void *));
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
