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

// True when text names an environment variable (%NAME%) that is not set: the
// expansion left it as it was, so the path leads nowhere meant.
bool namesUnsetVariable(const QString &text)
{
    for (qsizetype start = text.indexOf(QLatin1Char('%')); start >= 0;) {
        const qsizetype end = text.indexOf(QLatin1Char('%'), start + 1);
        if (end < 0)
            return false;
        const QString name = text.mid(start + 1, end - start - 1);
        if (!name.isEmpty()
            && ::GetEnvironmentVariableW(reinterpret_cast<const wchar_t *>(name.utf16()), nullptr, 0) == 0
            && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return true;
        start = text.indexOf(QLatin1Char('%'), end + 1);
    }
    return false;
}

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
    // A reference to a variable that is not set is a failed lookup, not a path.
    return namesUnsetVariable(path) ? QString() : path;
}

QString oneDriveFolder()
{
    // The user's environment block as the OneDrive client stores it, not the
    // process environment.
    QString path;
    readRegString(RegRoot::CurrentUser, QStringLiteral("Environment"), QStringLiteral("OneDrive"), path);
    // A value left behind by a removed client names no folder: there is none.
    if (path.isEmpty() || namesUnsetVariable(path))
        return {};
    const DWORD attributes = ::GetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16()));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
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
