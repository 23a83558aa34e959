// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The walk's own state, shared by the walk and the report builder.

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

#include "direnum.h"
#include "diskusageworkerthread.h"
#include "filesummary.h"
#include "folderproblem.h"
#include "folderrowbuilder.h"
#include "scanexclusions.h"

class QStandardItem;

// One folder being walked. Frames are kept per depth and reused, buffers and all,
// so the walk allocates nothing per entry.
struct DiskUsageWorkerThread::Frame
{
    // One of the folder's largest items; the name stays in the listing until the
    // folder is complete, so only the ones that are written out are ever decoded.
    struct LargestItem
    {
        qint64 size;
        DiskUsageGlobal::ItemKind kind;
        quint32 entryIndex;    // in listing
    };
    struct Subfolder
    {
        quint32 entryIndex;
        quint64 size;
    };

    DiskUsageGlobal::TDirListing listing;
    std::size_t next = 0;            // the next entry of listing to look at
    std::size_t nextRun = 0;         // the next run of files of listing.summary
    quint32 entryInParent = 0;       // this folder's entry in the parent's listing
    // The folder's record in the result tree, and its listing's first entry's.
    DiskUsageGlobal::ResultTree::Index treeIndex = 0;
    DiskUsageGlobal::ResultTree::Index treeFirstChild = 0;
    int depth = 0;
    QString name;                    // as the row shows it
    QByteArray rawName;              // the name's bytes when decoding loses them, else empty
    DiskUsageGlobal::TFolderRow::Icon icon = DiskUsageGlobal::TFolderRow::Icon::None;
    DiskUsageGlobal::TListResult status;   // how its listing went
    // Its place in the scan's records of folders it could not read or did not
    // enter, made only for such a folder and its ancestors.
    std::shared_ptr<const DiskUsageGlobal::TPathNode> pathNode;
    // The folder's path is the first pathLength characters of the walk's one
    // path buffer (ScanState::path), which holds the current folder's path: a
    // path per level would grow with the square of the depth.
    qsizetype pathLength = 0;
    bool endsWithSeparator = false;  // a root ("/", "C:\\"): entries' paths add no separator
    quint64 size = 0;
    int fileCount = 0;
    int folderCount = 0;
    int unreadableBelow = 0;         // folders below it, at any depth, that could not be read
    std::vector<LargestItem> largest;     // at most kLargestItems, largest first
    std::vector<Subfolder> subfolders;    // in the order they were met
    DiskUsageGlobal::TScanExclusions::FolderRules rules;

    // Makes the frame ready for the folder at path (the path buffer as it
    // now stands), keeping the buffers.
    void start(const QString &path, int folderDepth)
    {
        listing.clear();
        treeFirstChild = 0;
        next = 0;
        nextRun = 0;
        depth = folderDepth;
        name.clear();
        rawName.clear();
        icon = DiskUsageGlobal::TFolderRow::Icon::None;
        status = {};
        pathNode.reset();
        pathLength = path.size();
        endsWithSeparator = path.endsWith(DiskUsageGlobal::kPathSeparator);
        size = 0;
        fileCount = 0;
        folderCount = 0;
        unreadableBelow = 0;
        largest.clear();
        subfolders.clear();
    }
};

struct DiskUsageWorkerThread::ScanState
{
    // The exclusion tests for the entries of a folder; none at all (and no
    // path built) when the scan excludes nothing and there is no OneDrive folder.
    struct Exclusions : DiskUsageGlobal::TScanExclusions
    {
        // Sets rules up for the entries of the current folder (frame), whose
        // parent's rules are given (nullptr for the scanned folder). Once a
        // path is longer than every tested path, each test gives the same
        // verdict for everything below it: the parent's rules hold unchanged
        // and the path need not be looked at, so deep trees cost no time per
        // level beyond the first few.
        void prepare(const QString &path, const Frame &frame, const FolderRules *parentRules,
                     FolderRules &rules) const
        {
            if (isEmpty())
                rules.clear();
            else if (parentRules && frame.pathLength > longestTested + 2)
                rules = *parentRules;
            else
                TScanExclusions::prepare(frame.endsWithSeparator ? path : path + DiskUsageGlobal::kPathSeparator, rules);
        }
        qsizetype longestTested = 0;   // the longest excluded or OneDrive path
    };

    std::vector<std::unique_ptr<Frame>> frames;   // by depth; stable addresses
    Exclusions exclusions;
    QString path;                         // the current folder's path

    // Summarizes the listings' files: the category look-ups and the ranking
    // of each run's files, on the threads that list folders ahead of the walk
    // or, for a listing they did not make, on the walk's.
    std::unique_ptr<DiskUsageGlobal::FileSummarizer> summarizer;

    std::unique_ptr<DiskUsageGlobal::FolderRowBuilder> rows;   // makes the General rows
    DiskUsageGlobal::ResultTree *tree = nullptr;   // the worker's resultTree while it is built
    QList<QStandardItem *> rowBuffer;     // reused for every Data Files row appended
    std::chrono::steady_clock::time_point lastProgress;
    int reportedItemCount = -1;

    Frame &frameAt(std::size_t depth)
    {
        while (frames.size() <= depth) {
            frames.push_back(std::make_unique<Frame>());
            frames.back()->largest.reserve(DiskUsageGlobal::kLargestItems);
        }
        return *frames[depth];
    }
};
