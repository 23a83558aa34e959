// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QModelIndex>
#include <QString>

#include "resultcolumns.h"

namespace DiskUsageGlobal {

// A file's full path from the folder that holds it and its name. A folder that
// already ends with a separator (the root "/", a drive root "C:\") is followed
// directly by the name, so the separator is never doubled: a doubled leading
// "//" would name a network host, not the root.
inline QString joinFolderAndName(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QDir::separator() + name;
}

// A path in the native form the shell services take: kept, the bytes the scan
// kept where the shown path would not reach the entry, else shownPath itself.
inline QByteArray nativePathOf(const QByteArray &kept, const QString &shownPath)
{
    return kept.isEmpty() ? QFile::encodeName(QDir::fromNativeSeparators(shownPath)) : kept;
}

// The same for a result item, which keeps such bytes under NativePathRole.
inline QByteArray nativePathOf(const QModelIndex &item, const QString &shownPath)
{
    return nativePathOf(item.data(NativePathRole).toByteArray(), shownPath);
}

} // namespace DiskUsageGlobal
