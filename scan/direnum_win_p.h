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

// Lists the folder at the extended path folder (no trailing separator) into
// listing, with each entry's size and last-access time as the listing reports
// them. Folders with a link's reparse tag are folders marked isFolderLink.
// The result is Unreadable, with the system's error code, when the folder
// cannot be listed, PartlyRead when the listing broke off; it stops early, as
// Listed, when stop is set.
TListResult listFolder(const std::wstring &folder, TDirListing &listing, const std::atomic_bool *stop);

} // namespace WinEnum
} // namespace DiskUsageGlobal
