// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "direnum.h"
#include "fileoperations.h"

// The texts the program shows around moving an item to the Trash and deleting
// it: the questions asked before (for askYesNo) and the report of a failure.
// Sizes are written as everywhere in the results (sizeToText).
namespace DiskUsageGlobal {

// What the questions say of the chosen item, as the scan counted it.
struct TItemSummary
{
    QString name;   // as shown
    EntryKind kind = EntryKind::File;
    quint64 size = 0;          // bytes
    quint64 fileCount = 0;     // a folder's files at any depth (its row's File Count)
    quint64 folderCount = 0;   // a folder's folders at any depth below it (its row's Folder Count)
};

// "Trash" on Linux, "Recycle Bin" on Windows.
QString trashName();

// "Move "NAME" (SIZE, N files in M folders) to the Trash?"; the folders counted
// are the folder itself and those below it. A link is named as a link, with
// the reassurance that what it points to is left as it is.
QString trashQuestion(const TItemSummary &item);
// "Delete "NAME" (SIZE, ...) permanently? This cannot be undone."
QString deleteQuestion(const TItemSummary &item);
// The captions of the two questions' message boxes.
QString trashCaption();
QString deleteCaption();
// After a move to the Trash that could not be made (NoTrash, NotTrashable):
// why, then whether to delete the item permanently instead.
QString deleteInsteadQuestion(const TItemSummary &item, const TFileOperationResult &result);

// The report of an operation that did not finish: why it stopped, every path
// that could not be removed (or stood in the way) with why, and what was
// removed before it stopped. "" for a result that is ok().
QString failureText(const TFileOperationResult &result);
// The caption of its message box.
QString failureCaption();

} // namespace DiskUsageGlobal
