// SPDX-License-Identifier: GPL-3.0-or-later
// File icons from the Windows shell: the small icon SHGetFileInfoW gives, and
// the extra-large one from the system image list at the icon's index there.
#include "shellservices.h"

#include <windows.h>

#include <shellapi.h>
#include <commctrl.h>
// IID_IImageList is defined here rather than taken from a library.
#include <initguid.h>
#include <commoncontrols.h>

#include <string>

#include <QDir>
#include <QImage>

#include "shellbackend_win.h"

namespace DiskUsageGlobal {

namespace {

// The shell's lookups want COM on the calling thread. The window's thread has
// it already; a thread that has none gets it for the call.
class ComForCall
{
public:
    ComForCall() : result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComForCall()
    {
        // S_FALSE (already on) is balanced too; another apartment's mode is left alone.
        if (SUCCEEDED(result))
            ::CoUninitialize();
    }
    ComForCall(const ComForCall &) = delete;
    ComForCall &operator=(const ComForCall &) = delete;

private:
    HRESULT result;
};

// Takes the icon: converted, then released.
QPixmap pixmapFromIcon(HICON icon)
{
    if (!icon)
        return {};
    QPixmap pixmap = QPixmap::fromImage(QImage::fromHICON(icon));
    ::DestroyIcon(icon);
    return pixmap;
}

// The attributes are not consulted without SHGFI_USEFILEATTRIBUTES: the entry
// itself is examined, so a path that names nothing gets no icon.
bool shellFileInfo(const std::wstring &path, SHFILEINFOW &info)
{
    if (path.empty())
        return false;
    return ::SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                            SHGFI_ICON | SHGFI_SMALLICON)
        != 0;
}

QPixmap smallIcon(const std::wstring &path)
{
    const ComForCall com;
    SHFILEINFOW info = {};
    if (!shellFileInfo(path, info))
        return {};
    return pixmapFromIcon(info.hIcon);
}

QPixmap extraLargeIcon(const std::wstring &path)
{
    const ComForCall com;
    SHFILEINFOW info = {};
    if (!shellFileInfo(path, info))
        return {};
    // Only the index is wanted; the small icon came along.
    if (info.hIcon)
        ::DestroyIcon(info.hIcon);
    IImageList *list = nullptr;
    if (FAILED(::SHGetImageList(SHIL_EXTRALARGE, IID_IImageList, reinterpret_cast<void **>(&list))) || !list)
        return {};
    // The interface is the list's handle as well.
    const HICON icon = ::ImageList_GetIcon(reinterpret_cast<HIMAGELIST>(list), info.iIcon, ILD_NORMAL);
    list->Release();
    return pixmapFromIcon(icon);
}

std::wstring widePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

QPixmap smallShellIcon(const QString &path)
{
    return smallIcon(widePath(path));
}

QPixmap smallShellIcon(const QByteArray &nativePath)
{
    return smallIcon(WinShell::widePath(nativePath));
}

QPixmap extraLargeShellIcon(const QString &path)
{
    return extraLargeIcon(widePath(path));
}

} // namespace DiskUsageGlobal
