// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows shell: Explorer, ShellExecuteW, the shell's folder picker and
// message boxes.
#include "shellbackend.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace DiskUsageGlobal {

namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// Selects the start folder once the dialog is up.
int CALLBACK browseCallback(HWND window, UINT message, LPARAM, LPARAM startPath)
{
    if (message == BFFM_INITIALIZED)
        ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, startPath);
    return 0;
}

class DesktopShellBackend final : public ShellBackend
{
public:
    void showItem(const QUrl &fileUrl) override
    {
        // Two arguments, so a name with a comma, a quote or a leading "-" is
        // never read as more than the one item.
        QProcess::startDetached(QStringLiteral("explorer.exe"),
                                {QStringLiteral("/select,"), QDir::toNativeSeparators(fileUrl.toLocalFile())});
    }

    void openUrl(const QUrl &url) override
    {
        if (!url.isLocalFile()) {
            const QString address = url.toString(QUrl::FullyEncoded);
            ::ShellExecuteW(nullptr, nullptr, wide(address), nullptr, nullptr, SW_SHOW);
            return;
        }
        const QString path = QDir::toNativeSeparators(url.toLocalFile());
        const DWORD attributes = ::GetFileAttributesW(wide(path));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            SHELLEXECUTEINFOW info = {};
            info.cbSize = sizeof(info);
            info.lpVerb = L"explore";
            info.lpFile = wide(path);
            info.nShow = SW_SHOWNORMAL;
            ::ShellExecuteExW(&info);
        } else {
            ::ShellExecuteW(nullptr, L"open", wide(path), nullptr, wide(path), SW_SHOWNORMAL);
        }
    }

    QString browseForFolder(const QString &startPath, const QString &title) override
    {
        wchar_t titleBuffer[MAX_PATH] = {};
        wchar_t startBuffer[MAX_PATH] = {};
        title.left(MAX_PATH - 1).toWCharArray(titleBuffer);
        QDir::toNativeSeparators(startPath).left(MAX_PATH - 1).toWCharArray(startBuffer);
        wchar_t displayName[MAX_PATH] = {};
        BROWSEINFOW info = {};
        info.pszDisplayName = displayName;
        info.lpszTitle = titleBuffer;
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
        info.lpfn = browseCallback;
        info.lParam = reinterpret_cast<LPARAM>(startBuffer);
        PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&info);
        if (!item)
            return {};
        wchar_t path[MAX_PATH] = {};
        QString chosen;
        if (::SHGetPathFromIDListW(item, path))
            chosen = QString::fromWCharArray(path, qsizetype(::wcsnlen(path, MAX_PATH)));
        ::CoTaskMemFree(item);
        return chosen;
    }

    bool askYesNo(const QString &text, const QString &caption) override
    {
        return ::MessageBoxW(nullptr, wide(text), wide(caption), MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
    }
};

} // namespace

ShellBackend &desktopShellBackend()
{
    static DesktopShellBackend backend;
    return backend;
}

NativeEntryType nativeEntryType(const QByteArray &nativePath)
{
    // The native form's bytes decode as the callers encoded them; a link to a
    // folder counts as the folder.
    const QString path = QDir::toNativeSeparators(QFile::decodeName(nativePath));
    const DWORD attributes = ::GetFileAttributesW(wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return NativeEntryType::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? NativeEntryType::Folder : NativeEntryType::Other;
}

} // namespace DiskUsageGlobal
