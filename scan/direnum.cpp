// SPDX-License-Identifier: GPL-3.0-or-later
#include "direnum.h"

#ifdef Q_OS_WIN
#include <string>
#include <windows.h>

#include "filenames_win.h"
#else
#include <sys/stat.h>
#endif

namespace DiskUsageGlobal {

// Asks the system for a folder's own allocated bytes, gives enumerators a default look that is not
// known, and turns Unix times into 100 ns counts since 1601.
quint64 folderOwnSizeOnDisk(const QByteArray &path)
{
#ifdef Q_OS_WIN
    std::wstring name;
    WinNames::appendUtf16(std::string_view(path.constData(), std::size_t(path.size())), name);
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; sharing everything keeps
    // other programs' access to it working.
    const HANDLE folder = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return 0;
    FILE_STANDARD_INFO info{};
    const bool known = GetFileInformationByHandleEx(folder, FileStandardInfo, &info, sizeof info);
    CloseHandle(folder);
    return known && info.AllocationSize.QuadPart > 0 ? quint64(info.AllocationSize.QuadPart) : 0;
#else
    struct stat status;
    if (::stat(path.constData(), &status) != 0)
        return 0;
    // st_blocks counts units of 512 bytes whatever the volume's block size: 8 give 4096.
    return quint64(status.st_blocks) * 512;
#endif
}

DirEnumerator::~DirEnumerator() = default;

TFolderLook DirEnumerator::lookAtFolder(const TDirListing &, std::size_t)
{
    return {};
}

TFileTime fileTimeFromUnix(qint64 seconds, qint64 nanoseconds)
{
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr qint64 kEpochDifference = 11644473600;
    constexpr qint64 kTicksPerSecond = 10000000;
    if (seconds < -kEpochDifference)
        return 0;
    // The check above keeps this sum from going negative and wrapping. 0 s and 250 ns give
    // 116444736000000000 + 2, the odd 50 ns dropped.
    const quint64 ticks = quint64(seconds + kEpochDifference) * kTicksPerSecond;
    return ticks + quint64(nanoseconds > 0 ? nanoseconds / 100 : 0);
}

} // namespace DiskUsageGlobal
