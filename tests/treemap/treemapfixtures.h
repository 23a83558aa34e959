// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Result trees for the treemap tests, built record by record as a scan's walk
// builds them: each folder's children appended as one block.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QtGlobal>

#include "direnum.h"
#include "resulttree.h"

namespace TreemapFixtures {

using DiskUsageGlobal::EntryKind;
using DiskUsageGlobal::ResultTree;
using DiskUsageGlobal::TFolderState;
using Index = ResultTree::Index;

// One child to add: a file of size bytes, or a folder (whose children are added later).
struct Item
{
    std::string name;
    quint64 size = 0;
    bool folder = false;
    TFolderState state = TFolderState::Listed;
    bool excluded = false;
};

inline Item file(std::string name, quint64 size)
{
    return {std::move(name), size, false, TFolderState::Listed, false};
}

inline Item folder(std::string name, TFolderState state = TFolderState::Listed, bool excluded = false)
{
    return {std::move(name), 0, true, state, excluded};
}

class TreeBuilder
{
public:
    explicit TreeBuilder(std::string_view rootPath = "/scanned")
        : m_tree(std::make_unique<ResultTree>())
    {
        m_tree->setRoot(rootPath);
    }

    // Gives parent (a folder without children yet) its children; returns the
    // first one's record, the others following it.
    Index add(Index parent, const std::vector<Item> &items)
    {
        const Index first = m_tree->appendEntries(items.size());
        m_tree->entry(parent).setChildren(first, Index(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            ResultTree::Entry &entry = m_tree->entry(Index(first + i));
            const Item &item = items[i];
            entry.setKind(item.folder ? EntryKind::Folder : EntryKind::File);
            entry.setSize(item.folder ? 0 : item.size);
            entry.setState(item.state);
            entry.setExcluded(item.excluded);
            m_tree->setName(entry, item.name);
        }
        return first;
    }

    ResultTree &tree() { return *m_tree; }
    std::shared_ptr<ResultTree> take() { return std::shared_ptr<ResultTree>(std::move(m_tree)); }

private:
    std::unique_ptr<ResultTree> m_tree;
};

// Each record's parent (the folder whose children take it in), the top's
// kNoParent: the tests' own reading of the tree, without recursion.
constexpr Index kNoParent = ~Index(0);
inline std::vector<Index> parentsOf(const ResultTree &tree)
{
    std::vector<Index> parents(tree.size(), kNoParent);
    for (Index record = 0; record < tree.size(); ++record) {
        const ResultTree::Entry &entry = tree.entry(record);
        for (Index child = entry.firstChild(); child < entry.firstChild() + entry.childCount(); ++child)
            parents[child] = record;
    }
    return parents;
}

// Each record's bytes as the treemap counts them: a file's own, a folder's the
// sum below it, nothing for an excluded folder or what is below one. Children
// come after their parents, so one pass from the end adds every folder up.
inline std::vector<quint64> bytesOf(const ResultTree &tree)
{
    const std::vector<Index> parents = parentsOf(tree);
    std::vector<quint64> bytes(tree.size(), 0);
    std::vector<bool> excluded(tree.size(), false);
    for (Index record = 0; record < tree.size(); ++record) {
        const Index parent = parents[record];
        excluded[record] = tree.entry(record).excluded() || (parent != kNoParent && excluded[parent]);
    }
    for (Index record = Index(tree.size()); record-- > 0;) {
        const ResultTree::Entry &entry = tree.entry(record);
        if (excluded[record])
            continue;
        if (!entry.isFolder())
            bytes[record] = entry.size();
        if (parents[record] != kNoParent)
            bytes[parents[record]] += bytes[record];
    }
    return bytes;
}

} // namespace TreemapFixtures
