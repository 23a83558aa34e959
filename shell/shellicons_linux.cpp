// SPDX-License-Identifier: GPL-3.0-or-later
// File icons without the Windows shell: Qt's icon provider, which follows the
// desktop's icon theme.
#include "shellservices.h"

#include <QFileIconProvider>
#include <QFileInfo>

#include "shellbackend.h"

namespace DiskUsageGlobal {

namespace {

QFileIconProvider &iconProvider()
{
    static QFileIconProvider provider;
    return provider;
}

QPixmap pixmapOf(const QIcon &icon, int size)
{
    return icon.isNull() ? QPixmap() : icon.pixmap(size, size);
}

QPixmap shellIcon(const QString &path, int size)
{
    const QFileInfo info(path);
    // A path that does not exist has no icon of its own; the caller keeps what it shows.
    if (path.isEmpty() || (!info.exists() && !info.isSymLink()))
        return {};
    return pixmapOf(iconProvider().icon(info), size);
}

QPixmap shellIcon(const QByteArray &nativePath, int size)
{
    const QString path = decodeNativePath(nativePath);
    if (encodeNativePath(path) == nativePath)
        return shellIcon(path, size);
    // The text form names no entry (or another one): the bytes say whether the
    // entry exists and is a folder; a file's icon goes by its name's type, which
    // the text form still shows.
    switch (nativeEntryType(nativePath)) {
    case NativeEntryType::Missing:
        return {};
    case NativeEntryType::Folder:
        return pixmapOf(iconProvider().icon(QAbstractFileIconProvider::Folder), size);
    case NativeEntryType::Other:
        break;
    }
    QPixmap pixmap = pixmapOf(iconProvider().icon(QFileInfo(path)), size);
    return pixmap.isNull() ? pixmapOf(iconProvider().icon(QAbstractFileIconProvider::File), size) : pixmap;
}

} // namespace

QPixmap smallShellIcon(const QString &path)
{
    return shellIcon(path, 16);
}

QPixmap smallShellIcon(const QByteArray &nativePath)
{
    return shellIcon(nativePath, 16);
}

QPixmap extraLargeShellIcon(const QString &path)
{
    return shellIcon(path, 48);
}

} // namespace DiskUsageGlobal
