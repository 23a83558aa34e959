// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

#include "direnum.h"

// Removing what the user chose from a scan's result: moving it to the Trash (the
// Recycle Bin on Windows) or deleting it for good. Each call is synchronous and
// meant for a worker thread; it takes a stop flag and reports progress through
// a callback on the calling thread. Nothing here asks the user anything.
//
// Safety first: the item is looked at again just before anything is done and
// must still be what the scan saw; a link is never followed (a link chosen is
// removed as the link itself, a link inside a folder likewise); a mount point is
// never entered; and a failure is never reported as success. Paths are in the
// listings' form (encodeFileName of the shown path, or a row's native path
// where the shown text does not lead to the entry), absolute.
namespace DiskUsageGlobal {

// What a scan saw at a path, to be compared with what stands there when the
// user acts on it.
struct FileIdentity
{
    EntryKind kind = EntryKind::File;
    // A folder's device and inode as the scan met it (Linux); both 0 when not
    // known, and then only the kind is compared. Windows compares the kind only
    // (and a folder must not have become a reparse point): its listings give
    // no file IDs.
    quint64 device = 0;
    quint64 inode = 0;

    // From an entry of a listing: a folder link counts as a link.
    static FileIdentity fromEntry(const TDirEntry &entry);
};

// Looks at the entry at path now, without following a link, into identity;
// false when it cannot be looked at, with the system's error code in *error.
bool captureFileIdentity(const QByteArray &path, FileIdentity &identity, int *error = nullptr);

// Why the entry at path is not the one identity describes ("" when it is):
// it is gone, or something else stands there now.
QString identityProblem(const QByteArray &path, const FileIdentity &identity);

// Why an operation ended before doing all it was asked.
enum class FileOperationStop : quint8 {
    None,           // done: the chosen item is gone
    Vanished,       // the item is no longer there; nothing was changed
    Replaced,       // something else stands at its path now; nothing was changed
    MountPoint,     // the item is a mount point, or one was met inside it; it is never entered
    Refused,        // the look over the folder before deleting found entries that cannot be
                    // removed (failures names each); nothing was removed
    Failed,         // removing or moving an entry failed (failures names it)
    Moved,          // a folder being deleted was moved or replaced meanwhile
    Stopped,        // the stop flag was set
    NoTrash,        // there is no Trash (Recycle Bin) that can take the item
    NotTrashable,   // the Trash (Recycle Bin) cannot take this item (see the message)
    Cancelled,      // the system's operation was cancelled (a question it asked answered No)
};

// One entry that could not be removed, or that stands in the way.
struct TFileOperationFailure
{
    QString path;     // as shown (decodeFileName of its bytes)
    QString reason;   // the system's text for the error, or the program's
    int error = 0;    // errno, or the Win32 error code; 0 when there was none
};

struct TFileOperationResult
{
    FileOperationStop stop = FileOperationStop::None;
    // Why it stopped, in the user's words; "" when done.
    QString message;
    // The entries that could not be removed or stand in the way, with why: the
    // one a removal failed at, or every one the look before deleting found
    // (at most kMaxFailures of them; moreFailures counts the rest).
    QList<TFileOperationFailure> failures;
    int moreFailures = 0;
    static constexpr int kMaxFailures = 100;

    // What is gone, so that the caller can tell what to look at again: the
    // files (links and other entries included), folders and their bytes
    // deleted, and whether the chosen item itself is gone. A move to the Trash
    // counts only the item.
    quint64 removedFiles = 0;
    quint64 removedFolders = 0;
    quint64 removedBytes = 0;
    bool itemRemoved = false;
    // Where the Trash keeps the item now (Linux), when it was moved there.
    QString trashPath;

    bool ok() const { return stop == FileOperationStop::None; }
    bool changedAnything() const { return itemRemoved || removedFiles || removedFolders; }
};

// How far an operation has got. Before a folder is deleted it is looked over
// (checking is set) and counted; the totals are then known (0 before).
struct TFileOperationProgress
{
    bool checking = false;
    quint64 files = 0;   // removed so far, or met so far while checking
    quint64 folders = 0;
    quint64 bytes = 0;
    quint64 totalFiles = 0;
    quint64 totalFolders = 0;
    quint64 totalBytes = 0;
};

struct TFileOperationOptions
{
    // Checked between entries; when set, the operation stops where it is.
    const std::atomic_bool *stop = nullptr;
    // Called every few hundred entries and at the end, on the calling thread.
    std::function<void(const TFileOperationProgress &)> progress;
    // Deleting a folder: look over the whole tree first and remove nothing
    // when an entry is found that cannot be removed (no permission, a mount
    // point, a read-only file). For tests: false goes straight to removing, so
    // that the checks made while removing can be seen at work.
    bool checkFirst = true;
    // For tests: called after the item's identity was checked, just before it
    // is removed or moved.
    std::function<void()> beforeAction;
};

// Deletes the entry at path for good: a file, a link (the link itself) or a
// folder with everything in it, never following a link and never entering a
// mount point. The entry must still match identity. A folder is looked over
// whole first (TFileOperationOptions::checkFirst): when anything in it cannot
// be removed, nothing is, and the result names every such entry. Otherwise the
// first removal that fails ends it, and the result names that entry and counts
// what was removed before. A read-only file (Windows) is not forced: it is
// reported like any entry that cannot be removed. So is a link the system can
// only reach as what it points to (Wine's view of a Unix link), which a removal
// through it would delete.
TFileOperationResult deletePermanently(const QByteArray &path, const FileIdentity &identity,
                                       const TFileOperationOptions &options = {});

// Moves the entry at path to the user's Trash (the freedesktop trash on Linux,
// the shell's Recycle Bin on Windows). The entry must still match identity.
// When no Trash can take it the result says so (NoTrash or NotTrashable) and
// the item is left where it is: the caller may offer deletePermanently(). It
// never falls back to deleting: on Windows a drive without a Recycle Bin, a
// path longer than the shell takes and a link to a folder are refused before
// the shell is asked, and should the shell still find the item too large for
// the bin, it asks the user before deleting it for good.
TFileOperationResult moveToTrash(const QByteArray &path, const FileIdentity &identity,
                                 const TFileOperationOptions &options = {});

} // namespace DiskUsageGlobal
