// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "diskusageglobal.h"
#include "filetypecatalogue.h"
#include "folderproblem.h"
#include "resulttree.h"
#include "sizemode.h"
#include "writtenarray.h"

#include <unordered_map>

namespace DiskUsageGlobal {

// A folder's figures as its General row shows them.
struct FolderFigures
{
    quint64 size = 0;             // its files' bytes at any depth, in the summary's measure
    quint64 fileSize = 0;         // the same in both measures; a folder's own blocks count on disk
    quint64 sizeOnDisk = 0;
    quint32 fileCount = 0;        // at any depth
    quint32 folderCount = 0;      // at any depth, excluded ones left out
    quint32 index = 0;            // its completion number: a folder after everything in it
    quint32 unreadableBelow = 0;  // folders below it, at any depth, that could not be read
    quint32 subfolderRows = 0;    // its direct subfolders that have rows
};

// Everything the tabs show of a result that needs the whole tree to work out:
// each folder's figures, the biggest files, each category's files and total,
// the folders that could not be read or were not entered. Made from the result
// tree alone, in the order a walk of the disk meets the entries, so a scan, an
// opened saved scan and a result changed after the scan all show what a walk
// of the same tree would. The rows themselves are made from it when shown.
//
// Made on one thread; once made it is only read, from any number of threads.
class ResultSummary
{
public:
    // Works the summary out from tree (whose scanned folder is shown as
    // scanPath), with the files' categories from catalogue (enabled ones
    // only; positions as in the catalogue), every figure counted in mode. A
    // file with several links counts once: where the walk meets it first; its
    // other links count as files of 0 bytes. false when stop was set on the
    // way: the summary is then incomplete.
    //
    // After a change to a tree, before is the summary of the tree as it was
    // and changedFolders the folders whose children the change replaced or
    // took from (their records the same in both trees): what before worked
    // out for the parts of the tree the change left alone is taken over, not
    // worked out again. The summary is the same either way.
    bool derive(const ResultTree &tree, const QString &scanPath, const QList<TFileTypeCategory> &catalogue,
                SizeMode mode = SizeMode::FileSize, const std::atomic_bool *stop = nullptr,
                const ResultSummary *before = nullptr, const std::vector<ResultTree::Index> &changedFolders = {});

    SizeMode mode = SizeMode::FileSize;
    // The threads derive() may walk a large tree on; 0: one per processor
    // (at most 16).
    int threads = 0;
    // How many parts the last derive() cut the tree into to walk them side
    // by side; 0 when it walked the tree whole.
    std::size_t parts = 0;
    // How many of them it took over from the summary before a change.
    std::size_t partsTakenOver = 0;

    // A file's bytes as the figures count them: in the summary's measure, 0
    // for a link of a file counted elsewhere.
    quint64 countedSize(const ResultTree &tree, ResultTree::Index file) const;
    quint64 countedSize(const ResultTree &tree, ResultTree::Index file, SizeMode measure) const;
    // Where the bytes of the file record are counted, when it is one of
    // several links of a file met first elsewhere; nullptr otherwise.
    const QString *countedAt(ResultTree::Index file) const;

    // A folder record's figures; nullptr for a record that has no row (a file,
    // an excluded folder, a folder the summary did not reach).
    const FolderFigures *folder(ResultTree::Index record) const;

    QString scanPath;
    // The entries below the scanned folder, every one that was listed.
    int itemCount = 0;
    // The levels of folder rows, the scanned folder's being the first.
    int levels = 0;
    QList<TFileInfo> biggestFiles;          // at most kBiggestFiles, largest first
    QList<TMainDataFile> dataFileLists;     // by catalogue position
    std::vector<quint64> categoryTotals;    // by catalogue position
    // In walk order: every folder that could not (or not completely) be read,
    // and every one not entered on purpose, each with its reason.
    QList<TFolderProblem> unreadableFolders;
    QList<TFolderProblem> notEnteredFolders;

    // The folders with figures: every folder row.
    std::size_t folderCount() const { return m_records.size(); }

    std::size_t memoryBytes() const;

private:
    struct Parts;

    // By record index, for the look-up.
    WrittenArray<ResultTree::Index> m_records;
    WrittenArray<FolderFigures> m_figures;
    // Links of files met first elsewhere, with that place's path.
    std::unordered_map<ResultTree::Index, QString> m_countedAt;
    // What the parts worked out, for a summary after a change; shared with it.
    std::shared_ptr<const Parts> m_parts;
};

// The largest items of a folder as its breakdown shows them: its files in the
// order listed, then its subfolders in the same order, the kLargestItems
// largest kept (ties: the earlier offered).
struct LargestItem
{
    qint64 size = 0;
    ResultTree::Index record = 0;
    bool folder = false;
};
std::vector<LargestItem> largestItems(const ResultTree &tree, const ResultSummary &summary, ResultTree::Index folder);

} // namespace DiskUsageGlobal
