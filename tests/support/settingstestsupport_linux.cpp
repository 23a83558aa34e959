// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingstestsupport.h"

#include <QDir>
#include <QFileInfo>

#include "settingsstore_linux.h"

bool removeSettingsStore()
{
    return QDir(QFileInfo(DiskUsageGlobal::settingsStorePath()).absolutePath()).removeRecursively();
}

bool settingsStoreExists()
{
    return QFileInfo::exists(DiskUsageGlobal::settingsStorePath());
}
