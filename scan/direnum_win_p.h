// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Windows enumeration's parts: listing one folder and the rule for
// reparse points, apart from the walk that keeps the current path.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "direnum.h"

namespace DiskUsageGlobal {
namespace WinEnum {

// True for the reparse tags of cloud-file placeholders: such a folder stands
// for its own contents (a synced folder) and is walked like any other. Every
// other tag on a folder (junctions, mount points, symbolic links, and tag 0 for
// links whose tag the system does not report) makes it a link.
bool isPlaceholderTag(quint32 tag);

// True for a listed entry with these attributes and reparse tag that is a
// folder the walk records as empty and never enters.
bool isFolderLink(quint32 attributes, quint32 reparseTag);

// The form FindFirstFileExW takes for a folder path given with either
// separator: absolute, "\\?\"-prefixed ("\\?\UNC\" for shares), no trailing
// separator. "C:" is the drive's root, not its current folder.
std::wstring extendedPath(const std::wstring &path);

// The path CreateFileW opens for the folder at an extended path: a drive's,
// share's or volume's root with its trailing separator (without it the name is
// the volume itself, not its root folder), any other folder as it is.
std::wstring openingPath(const std::wstring &extended);

// True for the errors with which a file system refuses the file-ID listing
// (GetFileInformationByHandleEx's FileIdBothDirectoryInfo) outright, where the
// folder is then listed with FindFirstFileExW.
bool refusesFileIdListing(quint32 error);

// The identity the walk gives the folders it may enter: as links are never
// followed every folder listed is met once, so a number of its own per folder
// entry tells folders apart, whether or not the file system gives file IDs
// (and where it does, a drive reached through the Unix root under Wine may
// hold several file systems, whose IDs repeat). All of them share one device,
// the scanned folder's; links keep 0 and 0, which leaves them to the walk.
// Files carry the volume's serial number and their file ID instead, so that
// hard links of one file share them.
constexpr quint64 kWalkDevice = 1;
constexpr quint64 kTopFolderId = 1;
// Set in the identity of a cloud-file placeholder folder, which is opened
// through its reparse point (see FolderRole::Placeholder).
constexpr quint64 kPlaceholderFolderBit = quint64(1) << 63;

// How a folder to list is reached.
enum class FolderRole {
    Scanned,       // the scanned folder, as its path leads (a link the user picked is followed)
    Subfolder,     // below it: never through a link at its own name; one that has taken
                   // the place of the folder listed is Replaced where the system says so
    Placeholder,   // below it, a synced folder's placeholder: opened through its reparse
                   // point, as FindFirstFileExW opens it, so its sync provider lists it
};
// The role of a subfolder the walk enters, by the identity its listing gave it.
inline FolderRole subfolderRole(quint64 folderId)
{
    return (folderId & kPlaceholderFolderBit) ? FolderRole::Placeholder : FolderRole::Subfolder;
}

// How folders are listed. FileIdListing is the walk's: one call per buffer of
// entries that gives each one's size on disk and file ID, and FindFirstFileExW
// only where the file system refuses it. FindFiles lists every folder with
// FindFirstFileExW, as on such a file system: sizes on disk are then the sizes
// rounded up to whole clusters, and files carry no identity (0 and 0).
enum class ListingCall { FileIdListing, FindFiles };
// For tests: how every enumeration lists from now on, on every thread.
void setListingCall(ListingCall call);
ListingCall listingCall();

// The buffer listFolder() reads entries into, one system call per fill.
constexpr std::size_t kListingBufferBytes = 64 * 1024;

// What the entries of a walk share: every folder the walk enters is on the
// scanned folder's volume (mount points are never entered), so a walk asks
// for each once, when a listing first needs it.
struct VolumeFacts
{
    static constexpr quint64 kUnknown = ~quint64(0);   // not asked for yet
    quint64 serial = kUnknown;         // files' device; 0 when the system does not say
    quint64 clusterBytes = kUnknown;   // 0 when the system does not say
};

// Lists the folder at the extended path folder (no trailing separator) into
// listing (which the caller has cleared), with each entry's size, size on
// disk, last-access time and, for files, identity as the listing reports
// them; buffer is the caller's scratch space, grown as needed, and volume
// what is known of the folder's volume (what it asks for is stored there).
// Folders with a link's reparse tag are folders marked isFolderLink. The
// result is Unreadable, with the system's error code, when the folder cannot
// be listed, PartlyRead when the listing broke off, Replaced when a subfolder
// has become a link; it stops early, as Listed, when stop is set. When
// byteLimit is not 0 and the listing's buffers outgrow it, it stops and sets
// *tooBig.
TListResult listFolder(const std::wstring &folder, FolderRole role, VolumeFacts &volume, TDirListing &listing,
                       std::vector<char> &buffer, const std::atomic_bool *stop, std::size_t byteLimit = 0,
                       bool *tooBig = nullptr);

} // namespace WinEnum
} // namespace DiskUsageGlobal
