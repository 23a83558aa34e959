// SPDX-License-Identifier: GPL-3.0-or-later
// The user's folders from the Windows shell and the current user's registry.
#include "shellfolders.h"

#include <vector>

#include <windows.h>

#include <shlobj.h>

#include <QDebug>

#include "settingsstore.h"
#include "shelllogging.h"

namespace DiskUsageGlobal {

namespace {

QString specialFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return QString::fromWCharArray(path, qsizetype(::wcsnlen(path, MAX_PATH)));
}

} // namespace

QString documentsFolder() { return specialFolder(CSIDL_PERSONAL); }
QString musicFolder() { return specialFolder(CSIDL_MYMUSIC); }
QString videosFolder() { return specialFolder(CSIDL_MYVIDEO); }
QString picturesFolder() { return specialFolder(CSIDL_MYPICTURES); }
QString profileFolder() { return specialFolder(CSIDL_PROFILE); }

QString downloadsFolder()
{
    // The Downloads folder's known-folder identifier; the value is normally an
    // expandable string such as %USERPROFILE%\Downloads, which the read expands.
    QString path;
    readRegString(RegRoot::CurrentUser,
                  QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"),
                  QStringLiteral("{374DE290-123F-4565-9164-39C4925E467B}"), path);
    return path;
}

QString oneDriveFolder()
{
    // The user's environment block as the OneDrive client stores it, not the
    // process environment.
    QString path;
    readRegString(RegRoot::CurrentUser, QStringLiteral("Environment"), QStringLiteral("OneDrive"), path);
    return path;
}

QString windowsDirectory()
{
    std::vector<wchar_t> buffer(32767, L'\0');
    const UINT length = ::GetWindowsDirectoryW(buffer.data(), UINT(buffer.size()));
    if (length == 0 || length >= buffer.size()) {
        qCDebug(lcShell, "GetWindowsDirectory");
        return {};
    }
    return QString::fromWCharArray(buffer.data(), qsizetype(length));
}

} // namespace DiskUsageGlobal
