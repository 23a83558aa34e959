// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderproblem.h"

#include <algorithm>
#include <vector>

#include <QDir>

#include "direnum.h"

namespace DiskUsageGlobal {

namespace {

// The folders from the scanned one down to node.
std::vector<const TPathNode *> chainOf(const TPathNode *node)
{
    std::vector<const TPathNode *> chain;
    // Climbs by loop, not recursion, so a deep tree costs no call stack. A null node gives an
    // empty chain, and with it an empty path.
    for (; node; node = node->parent.get())
        chain.push_back(node);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace

QString TFolderProblem::path() const
{
    QString path;
    const TPathNode *previous = nullptr;
    for (const TPathNode *node : chainOf(folder.get())) {
        // The separator depends on the folder before: "/" then "srv" gives "/srv", while "/srv"
        // then "data" needs one between them.
        if (previous && !previous->endsWithSeparator)
            path += kPathSeparator;
        path += node->name;
        previous = node;
    }
    return QDir::toNativeSeparators(path);
}

QByteArray TFolderProblem::nativePath() const
{
    QByteArray path;
    const TPathNode *previous = nullptr;
    for (const TPathNode *node : chainOf(folder.get())) {
        if (previous && !previous->endsWithSeparator)
            path += char(kPathSeparator.unicode());
        path += node->rawName;
        previous = node;
    }
    return path;
}

TFolderProblem TFolderProblem::at(const QString &path, const TListResult &result)
{
    // A single node without a parent carries the whole path, so path() and nativePath() have
    // nothing to join and endsWithSeparator can keep its default.
    auto node = std::make_shared<TPathNode>();
    node->name = path;
    node->rawName = encodeFileName(path);
    return {std::move(node), result};
}

} // namespace DiskUsageGlobal
