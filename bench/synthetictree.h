// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A result tree made up in memory for the benchmarks, shaped like the scan
// benchmark's folders: kFilesPerFolder files in each of the given number of
// folders, kFanOut subfolders each, names with the usual extensions and sizes
// over nine orders of magnitude, the same every run.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "resulttree.h"

namespace SyntheticTree {

using namespace DiskUsageGlobal;

constexpr quint32 kFilesPerFolder = 9;
constexpr quint32 kFanOut = 10;

// Folder i holds folders kFanOut * i + kFanOut onwards (the scanned folder
// holding the first kFanOut), then its files. The records are appended as a
// scan's walk appends them, each folder's listing when the walk enters it,
// depth first; with breadthFirst, level by level instead, which leaves a
// folder's subtree spread over the whole tree.
inline std::shared_ptr<ResultTree> makeSyntheticTree(quint32 folders, bool breadthFirst = false)
{
    static const char *const extensions[] = {".txt", ".jpg", ".png", ".mp3", ".mp4", ".pdf", ".zip", ".iso",
                                             ".html", ".cpp", ".h", ".so", ".log", ".dat", ".ttf", ".exe",
                                             ".bak", ".svg", ".blend", ".tar.gz", ".o", ""};
    constexpr std::size_t kExtensions = sizeof extensions / sizeof extensions[0];
    auto tree = std::make_shared<ResultTree>();
    const ResultTree::Index root = tree->setRoot("/bench/scanned folder");
    std::vector<ResultTree::Index> records(folders);
    quint64 state = 0x9E3779B97F4A7C15ull;   // the same sequence every run
    quint32 fileNumber = 0;
    char name[48];
    const auto fill = [&](ResultTree::Index folder, quint32 firstFolder, quint32 subfolders, quint32 files) {
        const ResultTree::Index first = tree->appendEntries(subfolders + files);
        tree->entry(folder).setChildren(first, subfolders + files);
        for (quint32 i = 0; i < subfolders; ++i) {
            ResultTree::Entry &entry = tree->entry(first + i);
            entry.setKind(EntryKind::Folder);
            const int length = std::snprintf(name, sizeof name, "dir%u", firstFolder + i);
            tree->setName(entry, std::string_view(name, std::size_t(length)));
            records[firstFolder + i] = first + i;
        }
        for (quint32 i = 0; i < files; ++i) {
            ResultTree::Entry &entry = tree->entry(first + subfolders + i);
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // Up to 10^1 .. 10^9 bytes, the order itself pseudo-random.
            quint64 limit = 10;
            for (quint64 order = (state >> 60) % 9; order > 0; --order)
                limit *= 10;
            entry.setSize((state >> 20) % limit);
            entry.setLastAccess(133000000000000000ull + (state >> 40));
            const int length = std::snprintf(name, sizeof name, "file%u%s", fileNumber++,
                                             extensions[(state >> 40) % kExtensions]);
            tree->setName(entry, std::string_view(name, std::size_t(length)));
        }
    };
    const auto subfoldersOf = [&](quint32 folder) {
        const quint32 firstSub = kFanOut * folder + kFanOut;
        return firstSub >= folders ? 0 : std::min(kFanOut, folders - firstSub);
    };
    fill(root, 0, std::min(kFanOut, folders), 0);
    if (breadthFirst) {
        for (quint32 folder = 0; folder < folders; ++folder)
            fill(records[folder], kFanOut * folder + kFanOut, subfoldersOf(folder), kFilesPerFolder);
        return tree;
    }
    std::vector<quint32> toEnter;
    for (quint32 folder = std::min(kFanOut, folders); folder-- > 0;)
        toEnter.push_back(folder);
    while (!toEnter.empty()) {
        const quint32 folder = toEnter.back();
        toEnter.pop_back();
        const quint32 subfolders = subfoldersOf(folder);
        fill(records[folder], kFanOut * folder + kFanOut, subfolders, kFilesPerFolder);
        for (quint32 i = subfolders; i-- > 0;)
            toEnter.push_back(kFanOut * folder + kFanOut + i);
    }
    return tree;
}

} // namespace SyntheticTree

using SyntheticTree::makeSyntheticTree;
