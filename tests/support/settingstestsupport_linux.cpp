// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingstestsupport.h"
#include "storelock_linux.h"

#include <cstdio>

#include <unistd.h>

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

#include "settingsstore_linux.h"

// Clears the settings store by deleting the folder that holds it, and keeps its SQLite file locked
// from a helper process.
bool removeSettingsStore()
{
    return QDir(QFileInfo(DiskUsageGlobal::settingsStorePath()).absolutePath()).removeRecursively();
}

bool settingsStoreExists()
{
    return QFileInfo::exists(DiskUsageGlobal::settingsStorePath());
}

int runLockHolder(const char *path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK || sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    char buffer[64];
    // Input is read just to notice its end; closing the database then drops the transaction and
    // its lock.
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    sqlite3_close(db);
    return 0;
}
