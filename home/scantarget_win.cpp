// SPDX-License-Identifier: GPL-3.0-or-later
#include "scantarget.h"

#include <windows.h>

#include <QCoreApplication>

#include "direnum.h"
#include "direnum_win_p.h"
#include "filenames_win.h"

namespace DiskUsageGlobal {

namespace {

QString reasonFor(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_NOT_READY:
        return QCoreApplication::translate("DiskUsageForm", "it does not exist");
    case ERROR_DIRECTORY:
        return QCoreApplication::translate("DiskUsageForm", "it is not a folder");
    case ERROR_ACCESS_DENIED:
        return QCoreApplication::translate("DiskUsageForm", "permission denied");
    default:
        return qt_error_string(int(error));
    }
}

} // namespace

QString scanTargetProblem(const QString &path)
{
    if (path.isEmpty())
        return reasonFor(ERROR_PATH_NOT_FOUND);
    // Looked at the way the scan lists it: the extended path, every entry.
    std::wstring wide;
    const QByteArray bytes = encodeFileName(path);
    WinNames::appendUtf16(std::string_view(bytes.constData(), std::size_t(bytes.size())), wide);
    const std::wstring folder = WinEnum::extendedPath(wide);
    // A drive's root is asked for with its separator ("\\?\\C:" alone is the volume).
    const bool driveRoot = folder.size() == 6 && folder[5] == L':';
    const DWORD attributes = ::GetFileAttributesW((driveRoot ? folder + L"\\" : folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return reasonFor(::GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return reasonFor(ERROR_DIRECTORY);
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // An empty drive root lists nothing at all, not even "." and "..".
        return error == ERROR_FILE_NOT_FOUND ? QString() : reasonFor(error);
    }
    ::FindClose(find);
    return {};
}

} // namespace DiskUsageGlobal
