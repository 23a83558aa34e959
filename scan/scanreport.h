// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include "diskusageglobal.h"
#include "filetypecatalogue.h"
#include "folderproblem.h"
#include "resultsummary.h"
#include "resulttree.h"

class QIODevice;

// A finished scan's result as one JSON object, for developers and tests: what
// the scan report tool prints. It holds "scanPath", "itemCount", "rows" (every
// General row in walk order, a folder before its subfolders, one compact
// object per line; "children" lists the child rows by their "index"),
// "biggestFiles", "categories", and "unreadable" and "notEntered" with each
// folder's path and reason. Rows are listed flat so that a tree thousands of
// levels deep stays readable by JSON parsers that limit nesting.
namespace DiskUsageGlobal {

// What a scan left behind, as the report reads it; not owned. A list that is
// nullptr is written empty.
struct TScanReport
{
    QString scanPath;
    int itemCount = 0;
    // The rows: one per folder of the result, as the General tab shows them.
    const ResultTree *tree = nullptr;
    const ResultSummary *summary = nullptr;
    const QList<TFileInfo> *biggestFiles = nullptr;
    // The catalogue the scan ran with, and its kept files by category position.
    const QList<TFileTypeCategory> *categories = nullptr;
    const QList<TMainDataFile> *dataFileLists = nullptr;
    const QList<TFolderProblem> *unreadable = nullptr;
    const QList<TFolderProblem> *notEntered = nullptr;
};

// Writes report to out (open for writing). false when out failed to take it all.
bool writeScanReport(QIODevice &out, const TScanReport &report);

} // namespace DiskUsageGlobal
