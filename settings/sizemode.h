// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Which of an entry's two sizes every figure counts, as the settings keep it.
namespace DiskUsageGlobal {

enum class SizeMode : quint32 {
    FileSize = 0,     // the bytes a file holds
    SizeOnDisk = 1,   // the blocks it takes on its volume
};

// Linux analysers count what the disk gives away, as du does; Windows users
// compare with Explorer's "Size".
#ifdef Q_OS_WIN
constexpr SizeMode kDefaultSizeMode = SizeMode::FileSize;
#else
constexpr SizeMode kDefaultSizeMode = SizeMode::SizeOnDisk;
#endif

// The stored choice ("SizeMode"); the platform's default when it is missing,
// not a DWORD or neither 0 nor 1.
SizeMode readSizeMode();
// Returns whether it was stored.
bool writeSizeMode(SizeMode mode);

} // namespace DiskUsageGlobal
