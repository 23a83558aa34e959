// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The walk's own state.

#include <QString>

#include <chrono>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "direnum.h"
#include "diskusageworkerthread.h"
#include "scanexclusions.h"

// One folder being walked. Frames are kept per depth and reused, buffers and all,
// so the walk allocates nothing per entry.
struct DiskUsageWorkerThread::Frame
{
    DiskUsageGlobal::TDirListing listing;
    std::size_t next = 0;            // the next entry of listing to look at
    // The folder's record in the result tree, and its listing's first entry's.
    DiskUsageGlobal::ResultTree::Index treeIndex = 0;
    DiskUsageGlobal::ResultTree::Index treeFirstChild = 0;
    int depth = 0;
    // The folder's path is the first pathLength characters of the walk's one
    // path buffer (ScanState::path), which holds the current folder's path: a
    // path per level would grow with the square of the depth.
    qsizetype pathLength = 0;
    bool endsWithSeparator = false;  // a root ("/", "C:\\"): entries' paths add no separator
    DiskUsageGlobal::TScanExclusions::FolderRules rules;

    // Makes the frame ready for the folder at path (the path buffer as it
    // now stands), keeping the buffers.
    void start(const QString &path, int folderDepth)
    {
        listing.clear();
        treeFirstChild = 0;
        next = 0;
        depth = folderDepth;
        pathLength = path.size();
        endsWithSeparator = path.endsWith(DiskUsageGlobal::kPathSeparator);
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
    DiskUsageGlobal::ResultTree *tree = nullptr;   // the worker's resultTree while it is built
#ifdef Q_OS_WIN
    // Windows listings give every file's ID but not its number of links: a
    // file met twice is one of several links of one file. The first record of
    // each file ID met, for the walk's length only.
    std::unordered_map<DiskUsageGlobal::ResultTree::FileId, DiskUsageGlobal::ResultTree::Index,
                       DiskUsageGlobal::ResultTree::FileIdHash>
        filesMet;
#endif
    std::chrono::steady_clock::time_point lastProgress;
    int reportedItemCount = -1;

    Frame &frameAt(std::size_t depth)
    {
        while (frames.size() <= depth)
            frames.push_back(std::make_unique<Frame>());
        return *frames[depth];
    }
};
