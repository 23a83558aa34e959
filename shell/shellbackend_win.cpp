// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows shell: Explorer, ShellExecuteW, the shell's folder picker and
// message boxes.
#include "shellbackend.h"
#include "shellbackend_win.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <QDir>
#include <QProcess>

#include "filenames.h"
#include "filenames_win.h"

namespace DiskUsageGlobal {

namespace {

// The pointer leads into the string's own null-terminated buffer, so it holds only while that
// string lives unchanged. A temporary passed here lasts to the end of the full expression, which
// covers a call that takes the result directly.
const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// Selects the start folder once the dialog is up.
int CALLBACK browseCallback(HWND window, UINT message, LPARAM, LPARAM startPath)
{
    // The last parameter is the lParam of BROWSEINFOW, here the start path; TRUE tells the dialog
    // that it is text and not an item list.
    if (message == BFFM_INITIALIZED)
        ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, startPath);
    return 0;
}

class DesktopShellBackend final : public ShellBackend
{
public:
    void showItem(const QUrl &fileUrl) override
    {
        QProcess::startDetached(QStringLiteral("explorer.exe"), WinShell::explorerSelectArguments(fileUrl));
    }

    void openUrl(const QUrl &url) override
    {
        bool isFolder = false;
        if (url.isLocalFile()) {
            const DWORD attributes = ::GetFileAttributesW(wide(QDir::toNativeSeparators(url.toLocalFile())));
            // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the
            // first test a missing path would count as a folder.
            isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        }
        const WinShell::ShellRequest request = WinShell::shellRequest(url, isFolder);
        // An empty field becomes null, which makes ShellExecuteW use the default verb. The lambda
        // takes a reference to the field of request, so the pointer outlives the lambda.
        const auto text = [](const QString &value) { return value.isEmpty() ? nullptr : wide(value); };
        if (request.verb == QLatin1String("explore")) {
            SHELLEXECUTEINFOW info = {};
            info.cbSize = sizeof(info);
            info.lpVerb = L"explore";
            info.lpFile = wide(request.file);
            info.nShow = request.show;
            ::ShellExecuteExW(&info);
            return;
        }
        ::ShellExecuteW(nullptr, text(request.verb), wide(request.file), nullptr, text(request.directory),
                        request.show);
    }

    QString browseForFolder(const QString &startPath, const QString &title) override
    {
        wchar_t titleBuffer[MAX_PATH] = {};
        wchar_t startBuffer[MAX_PATH] = {};
        // toWCharArray writes no terminating null. The zeroed buffer supplies it, as at most
        // MAX_PATH - 1 = 259 of its 260 characters are filled.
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
        // An item with no file system path leaves the result empty, just as cancelling does. The
        // item list belongs to the caller and is freed in both cases.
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

namespace WinShell {

QStringList explorerSelectArguments(const QUrl &fileUrl)
{
    // Two arguments, so quoting for spaces wraps the path alone: /select, "C:\My Files\a.txt".
    // Joined into one, the switch would end up inside the quotes.
    return {QStringLiteral("/select,"), QDir::toNativeSeparators(fileUrl.toLocalFile())};
}

// Decides from its arguments alone, without looking at the disk; openUrl finds out isFolder
// beforehand and carries out the result.
ShellRequest shellRequest(const QUrl &url, bool isFolder)
{
    if (!url.isLocalFile())
        return {QString(), url.toString(QUrl::FullyEncoded), QString(), SW_SHOW};
    const QString path = QDir::toNativeSeparators(url.toLocalFile());
    if (isFolder)
        return {QStringLiteral("explore"), path, QString(), SW_SHOWNORMAL};
    return {QStringLiteral("open"), path, path, SW_SHOWNORMAL};
}

// Turns C:/a/b into C:\a\b. Windows names cannot hold a slash, so each one is a separator.
std::wstring widePath(const QByteArray &nativePath)
{
    std::wstring path;
    WinNames::appendUtf16(std::string_view(nativePath.constData(), std::size_t(nativePath.size())), path);
    for (wchar_t &c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

} // namespace WinShell

ShellBackend &desktopShellBackend()
{
    static DesktopShellBackend backend;
    return backend;
}

// QFile::encodeName would give the ANSI code page, which cannot hold every
// name; the scan keeps names as UTF-8 that keeps even an unpaired surrogate.
QByteArray encodeNativePath(const QString &path)
{
    return encodeFileName(path);
}

QString decodeNativePath(const QByteArray &nativePath)
{
    return QString::fromUtf8(nativePath);
}

NativeEntryType nativeEntryType(const QByteArray &nativePath)
{
    // A link to a folder counts as the folder.
    const DWORD attributes = ::GetFileAttributesW(WinShell::widePath(nativePath).c_str());
    // Any failed lookup ends here, a denied one as well as a path that does not exist.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return NativeEntryType::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? NativeEntryType::Folder : NativeEntryType::Other;
}

} // namespace DiskUsageGlobal
