// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "folderstate.h"

// The folders a scan could not read or did not enter, as its lists hold them
// for the results page.
namespace DiskUsageGlobal {

// One folder of the paths a scan's records name: its name and its parent, so
// that records deep in a tree share their ancestors instead of each holding a
// path in full (which would grow with the square of the depth).
struct TPathNode
{
    std::shared_ptr<const TPathNode> parent;   // null for the scanned folder
    QString name;                // as shown; the scanned folder's is its whole path
    QByteArray rawName;          // the same in encodeFileName's form (direnum.h), the name's own bytes
    bool endsWithSeparator = false;   // a root: its entries' paths add no separator
};

// A folder that a scan could not read or did not enter, and why.
struct TFolderProblem
{
    std::shared_ptr<const TPathNode> folder;
    TListResult result;

    // The path as its General row shows it; composed on each call.
    QString path() const;
    // The bytes that reach it (encodeFileName's form), names that are not text included.
    QByteArray nativePath() const;
    QString reason() const { return folderStateText(result); }
    // A record for the folder at path (a path as shown).
    static TFolderProblem at(const QString &path, const TListResult &result);
};

} // namespace DiskUsageGlobal
