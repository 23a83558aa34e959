// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Qt>

// The result models' columns, item kinds and extra roles, named once for the
// worker that writes them and the pages, dialogs and threads that read them.
namespace DiskUsageGlobal {

// The General model's nine columns, in order.
enum class GeneralColumn : int {
    Name = 0,
    Size,           // the size text
    FileCount,
    FolderCount,
    RawSize,        // bytes, as a number: the sort key
    Path,           // the folder's full path as shown
    Percentage,     // share of the parent folder, 0..100
    MaxData,        // the ten largest items as text
    Index,          // the folder's completion number
    Count
};

constexpr int column(GeneralColumn c)
{
    return static_cast<int>(c);
}

// The Data Files model's columns the scan writes: row i is catalogue category i.
enum class DataFilesColumn : int {
    Name = 0,
    TotalSize = 1,   // the size text of the category's total
    RawSize = 4,     // the total in mebibytes, as a number: the sort key
    Index = 5,       // the category's position in the catalogue
};

constexpr int column(DataFilesColumn c)
{
    return static_cast<int>(c);
}

// What one of a folder's largest items is.
enum class ItemKind : int {
    File = 0,
    Folder = 1,
};

// Roles beyond Qt's own on General items.
enum ResultRole : int {
    // The Path cell's path as the file system's raw bytes (QByteArray): a name
    // that is not valid UTF-8 is shown decoded, but only these bytes reach it.
    NativePathRole = Qt::UserRole + 1,
    // On a folder row's Name cell: the folder's record in the result tree (quint32).
    RecordRole = Qt::UserRole + 2,
};

} // namespace DiskUsageGlobal
