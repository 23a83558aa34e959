// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// How the walk's listing of a folder went, the enumerators' answer that the
// scan's records, its saved form and the results page all keep.
namespace DiskUsageGlobal {

// What became of a folder the walk asked to list.
enum class TFolderState : quint8 {
    Listed,             // every entry listed and looked at
    // Could not be read (error holds the system's error number):
    Unreadable,         // could not be opened or listed; the listing is empty
    PartlyRead,         // listed, but entries could not be looked at or the listing broke off:
                        // the listing holds what was read, sizes of what was not are missing
    Replaced,           // another folder took its place while the scan ran; the listing is empty
    // Not entered on purpose (the listing is empty):
    FileSystemMount,    // another local file system is mounted here; it has a drive of its own
    OtherMount,         // a network, memory or other file system is mounted here
    BindMount,          // part of a file system (or one already counted) is mounted here again
    Subvolume,          // a subvolume or snapshot of this file system that is not mounted here
    Cycle,              // the same folder is already on the path above it
    KernelFileSystem,   // a kernel interface file system (proc, sysfs, ...): its sizes are invented
    FolderLink,         // a link to a folder (a junction), never followed
};

// How listing a folder went: its state and, for a folder that could not be
// read, the system's error number.
struct TListResult
{
    TFolderState state = TFolderState::Listed;
    int error = 0;   // errno, or on Windows the GetLastError() code

    // The listing holds the folder's entries (all, or what could be read).
    bool listed() const { return state == TFolderState::Listed || state == TFolderState::PartlyRead; }
    explicit operator bool() const { return listed(); }
    // The folder, or part of it, could not be read.
    bool unreadable() const
    {
        return state == TFolderState::Unreadable || state == TFolderState::PartlyRead
            || state == TFolderState::Replaced;
    }
    // The walk left the folder out on purpose.
    bool notEntered() const { return !listed() && !unreadable(); }

    static TListResult failed(int error) { return {TFolderState::Unreadable, error}; }
    static TListResult skipped(TFolderState state) { return {state, 0}; }
    friend bool operator==(const TListResult &a, const TListResult &b)
    {
        return a.state == b.state && a.error == b.error;
    }
    friend bool operator!=(const TListResult &a, const TListResult &b) { return !(a == b); }
};

// Why a folder was not (or not completely) read, as the user reads it: the
// system's error text for one that could not be read, the reason for one the
// walk left out on purpose; empty for a folder that was listed.
QString folderStateText(const TListResult &result);

} // namespace DiskUsageGlobal
