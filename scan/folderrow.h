// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include "folderstate.h"
#include "resultsummary.h"
#include "resulttree.h"

namespace DiskUsageGlobal {

// What one folder's General row shows, cell by cell, worked out from a result
// alone: the General model makes its nine cells from it, the report writes it.
struct FolderRow
{
    QString name;            // as shown; the scanned folder's is its own name (or its path, for a root)
    // The name's bytes where decoding loses them, else empty.
    QByteArray rawName;
    quint64 size = 0;        // in the measure the figures count
    quint64 fileSize = 0;    // both measures
    quint64 sizeOnDisk = 0;
    QString sizeText;
    int fileCount = 0;
    int folderCount = 0;
    double percentage = 0;   // share of the parent folder's size, two decimals, truncated
    QString maxData;         // the largest items, then the number of subfolder rows
    int index = 0;           // the completion number
    TListResult status;      // how its listing went
    // Why the folder was not (or not completely) read, then, on a line of its
    // own, how many folders below it could not be read; empty when neither applies.
    QString toolTip;
    // What the Size cell's tool tip adds: both measures.
    QString sizesToolTip;
};

// Both measures of a size, for a tool tip: "File size: 1.50 KB, size on disk: 4.00 KB".
QString sizesText(quint64 fileSize, quint64 sizeOnDisk);

// The row of folder (a record with figures in summary), in a parent folder of
// parentSize bytes; the scanned folder's is 100 %.
FolderRow folderRow(const ResultTree &tree, const ResultSummary &summary, ResultTree::Index folder,
                    quint64 parentSize);

} // namespace DiskUsageGlobal
