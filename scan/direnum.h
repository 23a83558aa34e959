// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asciitext.h"
#include "diskusageglobal.h"
#include "filenames.h"
#include "folderstate.h"

// How the scan walk lists folders. The walk keeps a current folder: openTop()
// lists the scanned folder, enter() lists one of the current folder's subfolders
// and makes it current, leave() goes back up. Listings are complete snapshots
// handed over in the order the platform delivers the entries, so an enumerator
// may just as well have fetched them ahead of the walk on other threads, as long
// as every listing comes out exactly as the single-threaded one would.
namespace DiskUsageGlobal {

// What an entry of a scan is. Only folders have children.
enum class EntryKind : quint8 {
    File,     // a regular file
    Folder,
    Link,     // a symbolic link (never followed), counted as a file of its own size
    Other,    // a device, pipe or socket
};

// One entry of a listing ("." and ".." are never listed).
struct TDirEntry
{
    quint64 size = 0;           // bytes; 0 for folders
    // The bytes the entry takes on its volume (allocated blocks), a folder's own
    // included; 0 when unknown or none are allocated (a sparse file's holes, a
    // cloud placeholder).
    quint64 sizeOnDisk = 0;
    TFileTime lastAccess = 0;   // 0 when unknown (the entry vanished before it was looked at)
    quint64 device = 0;         // a folder's identity, or a file's with links; 0 and 0 when unknown
    quint64 inode = 0;
    quint32 nameOffset = 0;     // the name's bytes in TDirListing::names
    quint32 nameLength = 0;
    quint32 mountId = 0;        // a folder's mount (mountinfo's first field), 0 when unknown
    bool isFolder = false;      // only real folders; links, devices, pipes and sockets are files
    EntryKind kind = EntryKind::File;   // what a file is: Folder only with isFolder
    // A file's number of links; device and inode then say which file it is.
    // 1 where it is not known.
    quint32 linkCount = 1;
    // A folder the walk records as empty and never enters (a link to a folder
    // where the platform lists links as folders).
    bool isFolderLink = false;
    // A folder that the exclusions of the scan a listing was saved from left
    // out: the walk leaves it out again.
    bool excluded = false;
    // A folder its listing did not look at: entering it opens it anyway, and
    // a look at the open folder costs less than a look by its name. Its size
    // on disk, last access and mount are 0, and its identity is what the
    // listing tells: its parent's device and the number the listing gives
    // it, which is its own unless something is mounted on it (or, on btrfs,
    // it is a subvolume). The look at the folder itself (TDirListing::self)
    // gives them once it is entered, or DirEnumerator::lookAtFolder() for one
    // the walk does not enter.
    bool ownLookLeftOut = false;

    // A folder looked at only once it is opened: its listing left that out,
    // or could not look at it (device and inode 0).
    bool looksAtOpening() const { return isFolder && (ownLookLeftOut || (device == 0 && inode == 0)); }
};

// What a look at a folder itself tells, for a folder entry that left it out.
struct TFolderLook
{
    quint64 sizeOnDisk = 0;     // its own blocks, as TDirEntry::sizeOnDisk counts them
    TFileTime lastAccess = 0;
    quint64 device = 0;
    quint64 inode = 0;
    quint32 mountId = 0;
    bool known = false;         // false: no look was made, or it failed
};

// A folder's entries. The buffers keep their capacity across clear(), so a walk
// that reuses one listing per depth does not allocate per entry.
struct TDirListing
{
    std::vector<TDirEntry> entries;
    std::string names;          // every name's bytes (see encodeFileName), each followed by a NUL
    // The listed folder itself, when its entry in its parent's listing did
    // not look at it (TDirEntry::looksAtOpening); then known even when the
    // folder was not listed, as long as it could be looked at and is the
    // folder its parent listed. Not known otherwise.
    TFolderLook self;

    void clear()
    {
        entries.clear();
        names.clear();
        self = {};
    }
    // The bytes of an entry's name (file names are bytes, not text).
    std::string_view name(const TDirEntry &entry) const
    {
        return std::string_view(names.data() + entry.nameOffset, entry.nameLength);
    }
    // The same bytes, NUL-terminated.
    const char *nameData(const TDirEntry &entry) const { return names.data() + entry.nameOffset; }
    // Appends an entry with the given name; returns it for the caller to fill in.
    TDirEntry &append(const char *name, std::size_t length)
    {
        TDirEntry &entry = entries.emplace_back();
        entry.nameOffset = static_cast<quint32>(names.size());
        entry.nameLength = static_cast<quint32>(length);
        names.append(name, length);
        names.push_back('\0');
        return entry;
    }
};

class DirEnumerator
{
public:
    virtual ~DirEnumerator();

    // Starts a walk: lists the scanned folder (a path in the listings' form,
    // encodeFileName) into listing and makes it current. The result is not
    // listed(), with an empty listing, when the folder cannot be read or is on
    // a kernel interface file system (proc, sysfs and the like invent their sizes).
    virtual TListResult openTop(const QByteArray &path, TDirListing &listing) = 0;

    // Lists the subfolder parent.entries[entryIndex] (a folder entry of the
    // current folder's listing) into listing and makes it current. The result
    // says why, when the listing is empty: the subfolder could not be opened or
    // read, or it is not entered (a mount point other than another whole
    // subvolume of the scanned btrfs, a subvolume or snapshot not mounted there,
    // a folder already on the current path). The subfolder is current all the
    // same, so every enter() is matched by one leave(). Every enumeration gives
    // the same result for the same folder.
    virtual TListResult enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing) = 0;

    // Makes the current folder's parent current again.
    virtual void leave() = 0;

    // A look at the subfolder parent.entries[entryIndex] of the current
    // folder, for one that the walk passes by without entering (an excluded
    // one) and whose entry left its own figures out. Not known when it cannot
    // be looked at, or the enumeration gives none.
    virtual TFolderLook lookAtFolder(const TDirListing &parent, std::size_t entryIndex);

    // The walk is over (completed or stopped): work done ahead of it ends and
    // what was held for it is let go. The next openTop() starts afresh.
    virtual void endWalk() {}

    // The walk's stop flag: when set, listing a huge folder ends early (the walk
    // stops at its next check) and work done ahead of the walk should end too.
    // The walk sets it before openTop(); nullptr clears it.
    void setStopFlag(const std::atomic_bool *flag) { m_stopFlag = flag; }

protected:
    bool stopRequested() const { return m_stopFlag && m_stopFlag->load(std::memory_order_relaxed); }
    const std::atomic_bool *stopFlag() const { return m_stopFlag; }

    DirEnumerator() = default;
    DirEnumerator(const DirEnumerator &) = delete;
    DirEnumerator &operator=(const DirEnumerator &) = delete;

private:
    const std::atomic_bool *m_stopFlag = nullptr;
};

struct TDirEnumeratorOptions
{
    // Most descriptors held open for the folders on the current path; deeper paths
    // close the shallowest ones and reopen them when the walk comes back. 0 picks
    // the default (128), which keeps a scan's descriptors clear of the 1024 that
    // select()-based code in the process may rely on.
    int maxOpenFolders = 0;

    // Threads that open, list and look at folders ahead of the walk: 0 lists
    // every folder on the walk's own thread, kThreadsByMachine lets as many
    // run as the processors the process may run on keep busy, and more while
    // they wait for the disk (see prefetchThreadsByMachine). Either way the
    // walk receives exactly the same listings in the same order.
    int threads = 0;
    static constexpr int kThreadsByMachine = -1;

    // Most bytes of listings (and of folders waiting to be listed) fetched
    // ahead of the walk and not yet taken by it; 0 picks the default (64 MiB).
    // A single folder too big for its share is listed by the walk itself.
    std::size_t prefetchBytes = 0;

    // For tests: called with the bytes of the name of every subfolder just before it is
    // opened, on whichever thread opens it.
    std::function<void(std::string_view name)> beforeOpen;
};

// The platform's enumeration, single-threaded or prefetching as the options
// say. The caller owns the result.
std::unique_ptr<DirEnumerator> createDirEnumerator(const TDirEnumeratorOptions &options = {});

// The prefetching threads kThreadsByMachine stands for here: least run at
// first, as many as there are processors to run on (at least four); up to
// most (four times as many, at most 64) run while the threads spend most of
// their time blocked, as they do while they wait for a disk to read folders.
struct TPrefetchThreads
{
    int least = 0;
    int most = 0;
};
TPrefetchThreads prefetchThreadsByMachine();

// The bytes the folder at path (in the listings' form) takes itself on its
// volume, its entries not counted; 0 when unknown. A listing gives its
// entries' own: this is for the scanned folder, which is in no listing.
quint64 folderOwnSizeOnDisk(const QByteArray &path);

// A last-access time in seconds and nanoseconds since 1970 as a count of 100 ns
// since 1601 (0 for times before 1601).
TFileTime fileTimeFromUnix(qint64 seconds, qint64 nanoseconds);

} // namespace DiskUsageGlobal
