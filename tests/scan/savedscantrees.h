// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Result trees written down as a test sees them, and a device that hands a
// saved scan over a few bytes at a time: for the saved-scan tests, and for the
// fuzzer's seeds and harness (tests/fuzz), which build without Qt Test.

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "resulttree.h"

namespace SavedScanTrees {

using DiskUsageGlobal::EntryKind;
using DiskUsageGlobal::ResultTree;
using DiskUsageGlobal::TFileTime;
using DiskUsageGlobal::TFolderState;

// A tree as a test writes it down; buildTree() turns it into a result tree.
struct Node
{
    QByteArray name;
    EntryKind kind = EntryKind::File;
    quint64 size = 0;
    quint64 sizeOnDisk = 0;
    TFileTime lastAccess = 0;
    TFolderState state = TFolderState::Listed;
    int error = 0;
    bool excluded = false;
    std::optional<ResultTree::HardLink> link;
    std::vector<Node> children;
};

inline Node file(const QByteArray &name, quint64 size = 0, quint64 sizeOnDisk = 0)
{
    Node node;
    node.name = name;
    node.size = size;
    node.sizeOnDisk = sizeOnDisk;
    return node;
}

inline Node folder(const QByteArray &name, std::vector<Node> children = {})
{
    Node node;
    node.name = name;
    node.kind = EntryKind::Folder;
    node.children = std::move(children);
    return node;
}

// root with a chain of depth folders below it, each a copy of link holding a
// file "f" of its depth in bytes and the next folder: a tree deeper than a
// recursion could go.
inline Node chain(Node root, int depth, const Node &link)
{
    Node *level = &root;
    for (int d = 0; d < depth; ++d) {
        level->children.push_back(file("f", quint64(d)));
        level->children.push_back(link);
        level = &level->children.back();
    }
    return root;
}

inline Node with(Node node, const std::function<void(Node &)> &change)
{
    change(node);
    return node;
}

inline std::string_view bytes(const QByteArray &array)
{
    return std::string_view(array.constData(), std::size_t(array.size()));
}

inline void fillRecord(ResultTree &tree, ResultTree::Index index, const Node &node)
{
    ResultTree::Entry &entry = tree.entry(index);
    entry.setKind(node.kind);
    entry.setSize(node.size);
    entry.setSizeOnDisk(node.sizeOnDisk);
    entry.setLastAccess(node.lastAccess);
    entry.setState(node.state);
    entry.setExcluded(node.excluded);
    if (node.link)
        tree.setHardLink(index, *node.link);
    tree.setError(index, node.error);
}

// Breadth first, so that each folder's children are appended as one block.
inline std::unique_ptr<ResultTree> buildTree(const Node &root)
{
    auto tree = std::make_unique<ResultTree>();
    tree->setRoot(bytes(root.name));
    fillRecord(*tree, ResultTree::kRoot, root);
    std::vector<std::pair<const Node *, ResultTree::Index>> queue{{&root, ResultTree::kRoot}};
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const auto [node, index] = queue[next];
        if (node->children.empty())
            continue;
        const ResultTree::Index first = tree->appendEntries(node->children.size());
        tree->entry(index).setChildren(first, ResultTree::Index(node->children.size()));
        for (std::size_t i = 0; i < node->children.size(); ++i) {
            const ResultTree::Index child = first + ResultTree::Index(i);
            tree->setName(tree->entry(child), bytes(node->children[i].name));
            fillRecord(*tree, child, node->children[i]);
            queue.emplace_back(&node->children[i], child);
        }
    }
    return tree;
}

// A saved scan given step bytes at a time, as a slow pipe or a network file
// gives it: the reader's buffer then ends at every multiple of step, and every
// token of a file lies across the ends of the buffer somewhere, which a
// QBuffer holding the whole file never shows the reader.
class PiecewiseDevice final : public QIODevice
{
public:
    PiecewiseDevice(const QByteArray &data, qint64 step)
        : m_data(data)
        , m_step(step)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_data.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min({maxSize, m_step, qint64(m_data.size()) - m_used});
        std::memcpy(data, m_data.constData() + m_used, std::size_t(count));
        m_used += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_data;
    const qint64 m_step;
    qint64 m_used = 0;
};

} // namespace SavedScanTrees
