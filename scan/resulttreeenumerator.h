// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <vector>

#include "direnum.h"
#include "resulttree.h"

namespace DiskUsageGlobal {

// Lists the folders of a result tree (an opened saved scan) as the walk would
// have listed them on disk: the same entries in the same order, each folder
// with the state its scan recorded. Folders that the scan's exclusions left
// out come marked excluded. Never touches the disk. The tree must outlive the
// walk.
class ResultTreeEnumerator final : public DirEnumerator
{
public:
    explicit ResultTreeEnumerator(std::shared_ptr<const ResultTree> tree);

    TListResult openTop(const QByteArray &path, TDirListing &listing) override;
    TListResult enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing) override;
    void leave() override;
    void endWalk() override;

private:
    TListResult list(ResultTree::Index folder, TDirListing &listing);

    std::shared_ptr<const ResultTree> m_tree;
    std::vector<ResultTree::Index> m_path;   // the current folder's record and its ancestors'
};

} // namespace DiskUsageGlobal
