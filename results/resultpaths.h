// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QString>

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

} // namespace DiskUsageGlobal
