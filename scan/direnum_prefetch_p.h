// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the prefetching enumeration (direnum_prefetch.cpp, the same on every
// platform) needs of a platform: listing one folder on any thread (open it,
// read its entries, look at each), and a single-threaded enumeration that
// follows the walk and lists whatever no thread fetched. A platform provides
// both in its direnum_<platform>.cpp.
//
// Threads fetch only the folders whose device and mountId are their parent
// folder's, as their entries tell or, for an entry that left its own look out
// (TDirEntry::looksAtOpening), a look at the folder once open tells: everything
// else is left to the walk's own enumeration.

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "direnum.h"

namespace DiskUsageGlobal {
namespace Prefetch {

// How listing one folder went.
enum class ListOutcome {
    Listed,     // every entry (or all up to a stop)
    PartlyRead, // entries could not be looked at, or the listing broke off after some
    Failed,     // the folder could not be read at all
    TooBig,     // the listing outgrew the byte limit; what it holds is incomplete
};

// The bytes a listing's buffers take.
inline std::size_t listingBytes(const TDirListing &listing)
{
    return listing.entries.capacity() * sizeof(TDirEntry) + listing.names.capacity();
}

// A folder opened for listing and for opening its subfolders from: the
// platform's own (a descriptor on Linux). It is closed when the last handle
// to it goes. Only the thread that opened it uses it and lets it go, but for
// the scanned folder's, which is opened before the threads start.
class OpenFolder;
using FolderHandle = std::shared_ptr<OpenFolder>;

// Listing one folder. Every function may be called from several threads at once.
struct FolderLister
{
    // Paths below the scanned folder at least this long are not opened by path.
    static std::size_t longestPath();

    // Opens a folder to list: the subfolder name (the listing's bytes,
    // NUL-terminated) of the open folder parent, or, when parent is nullptr,
    // the folder at path name (names joined by '/') below the scanned folder
    // top. No link on the way is followed. nullptr when it cannot be opened or
    // is not the folder device:inode that its parent's listing saw; where the
    // folder's own listing tells that at no cost, list() tells it instead.
    // device and inode both 0: its parent's listing did not look at it
    // (TDirEntry::looksAtOpening); it is looked at once open, into look, and
    // nullptr when that fails.
    static FolderHandle open(const OpenFolder *parent, const OpenFolder &top, const char *name, quint64 device,
                             quint64 inode, TFolderLook &look);

    // Reads every entry of folder into listing (cleared first) in the order the
    // system delivers them and looks at each once, as the single-threaded
    // enumeration does. buffer is the calling thread's scratch space. Ends
    // early, as Listed, when stop is set; ends as TooBig when the listing's
    // buffers outgrow byteLimit; Failed, with an empty listing, when the
    // folder turns out not to be the one open() was asked for.
    static ListOutcome list(OpenFolder &folder, TDirListing &listing, std::vector<char> &buffer,
                            const std::atomic_bool *stop, std::size_t byteLimit);

    // Prepares the calling thread to fetch folders below top: names it, and
    // makes it yield to the walk and to the desktop (with more threads than
    // processors, threads of equal priority would take the walk's processor
    // as often as each other's). A platform may give the thread descriptors
    // of its own, holding top: the folders a thread opens are its own (see
    // direnum_prefetch.cpp), and top is open before any thread starts. true
    // when what the thread holds open counts against no limit the other
    // threads share.
    static bool prepareThread(const OpenFolder &top);
};

// The single-threaded enumeration that a prefetching one keeps on the walk's
// path, so that it decides which folders are entered, in the walk's order,
// and lists the ones no thread fetched.
class FollowingEnumerator : public DirEnumerator
{
public:
    // Makes parent.entries[entryIndex] current without opening it. The result
    // is not listed() when it is not entered (a mount point, a subvolume not
    // mounted there, already on the path); it is current all the same.
    virtual TListResult enterLazily(const TDirListing &parent, std::size_t entryIndex) = 0;
    // For a current folder whose entry left its look out: gives it the
    // identity look tells (a look at it made on another thread) and decides
    // on that whether it is entered, as enterLazily() decides for the others.
    virtual TListResult identify(const TFolderLook &look) = 0;
    // Opens and lists the folder made current by enterLazily(); not listed(),
    // with an empty listing, when it cannot be opened, is no longer the folder
    // that was listed, is not entered after all, or cannot be read.
    virtual TListResult listCurrent(TDirListing &listing) = 0;

    // After openTop(): the scanned folder's file system, mount and inode, and
    // the folder opened again for the threads (nullptr when it is not open).
    virtual quint64 rootDevice() const = 0;
    virtual quint32 rootMountId() const = 0;
    virtual quint64 rootInode() const = 0;
    virtual FolderHandle openTopAgain() const = 0;
};

// The platform's single-threaded enumeration, as the prefetching one follows it.
std::unique_ptr<FollowingEnumerator> createFollowingEnumerator(const TDirEnumeratorOptions &options);

// The prefetching enumeration over the platform's lister.
std::unique_ptr<DirEnumerator> createPrefetchingEnumerator(const TDirEnumeratorOptions &options);

} // namespace Prefetch
} // namespace DiskUsageGlobal
