// SPDX-License-Identifier: GPL-3.0-or-later
#include "resulttreeenumerator.h"

#include <utility>

namespace DiskUsageGlobal {

// Replays a stored tree as a directory walk: openTop lists the scanned folder, enter goes down
// into a child of the current folder, and leave comes back up. These calls share m_path, whose
// last element is the current folder, so they must nest as a walk does. Both listing calls empty
// the caller's listing before list fills it from the records.
ResultTreeEnumerator::ResultTreeEnumerator(std::shared_ptr<const ResultTree> tree)
    : m_tree(std::move(tree))
{
}

TListResult ResultTreeEnumerator::openTop(const QByteArray &, TDirListing &listing)
{
    m_path.assign(1, ResultTree::kRoot);
    listing.clear();
    if (!m_tree || m_tree->isEmpty())
        return TListResult::failed(0);
    return list(ResultTree::kRoot, listing);
}

TListResult ResultTreeEnumerator::enter(const TDirListing &, std::size_t entryIndex, TDirListing &listing)
{
    // Children lie side by side and list appends them in record order, skipping none, so a
    // position in the listing is an offset: with firstChild 10, entry 2 is record 12.
    const ResultTree::Index folder = ResultTree::Index(m_tree->entry(m_path.back()).firstChild() + entryIndex);
    m_path.push_back(folder);
    listing.clear();
    return list(folder, listing);
}

void ResultTreeEnumerator::leave()
{
    // The scanned folder stays on the path, because enter reads m_path.back().
    if (m_path.size() > 1)
        m_path.pop_back();
}

void ResultTreeEnumerator::endWalk()
{
    m_path.clear();
}

TListResult ResultTreeEnumerator::list(ResultTree::Index folder, TDirListing &listing)
{
    const ResultTree &tree = *m_tree;
    const ResultTree::Entry &record = tree.entry(folder);
    const ResultTree::Index first = record.firstChild();
    const ResultTree::Index count = record.childCount();
    listing.entries.reserve(count);
    for (ResultTree::Index i = 0; i < count; ++i) {
        const ResultTree::Entry &child = tree.entry(first + i);
        const std::string_view name = tree.name(child);
        TDirEntry &entry = listing.append(name.data(), name.size());
        entry.lastAccess = child.lastAccess();
        entry.kind = child.kind();
        if (child.isFolder()) {
            entry.isFolder = true;
            entry.isFolderLink = child.state() == TFolderState::FolderLink;
            entry.excluded = child.excluded();
        } else {
            entry.size = child.size();
            if (const ResultTree::HardLink *link = tree.hardLink(first + i)) {
                entry.device = link->device;
                entry.inode = link->inode;
                entry.linkCount = link->linkCount;
            }
        }
        if (stopRequested())
            break;
    }
    // The state and error come from the scan's record, not from how this copying went.
    return tree.listResult(folder);
}

} // namespace DiskUsageGlobal
