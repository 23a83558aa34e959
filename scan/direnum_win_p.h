// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Windows enumeration's parts: listing one folder and the rule for
// reparse points, apart from the walk that keeps the current path.

#include <atomic>
#include <string>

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

// The identity the walk gives the folders it may enter: the listing gives no
// file IDs, and as links are never followed every folder listed is met once,
// so a number of its own per folder entry tells folders apart. All of them
// share one device, the scanned folder's; links keep 0 and 0, which leaves
// them to the walk.
constexpr quint64 kWalkDevice = 1;
constexpr quint64 kTopFolderId = 1;

// Lists the folder at the extended path folder (no trailing separator) into
// listing, with each entry's size and last-access time as the listing reports
// them. Folders with a link's reparse tag are folders marked isFolderLink.
// The result is Unreadable, with the system's error code, when the folder
// cannot be listed, PartlyRead when the listing broke off; it stops early, as
// Listed, when stop is set. When byteLimit is not 0 and the listing's buffers
// outgrow it, it stops and sets *tooBig.
TListResult listFolder(const std::wstring &folder, TDirListing &listing, const std::atomic_bool *stop,
                       std::size_t byteLimit = 0, bool *tooBig = nullptr);

} // namespace WinEnum
} // namespace DiskUsageGlobal
