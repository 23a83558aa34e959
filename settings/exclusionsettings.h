// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include "settingsstore.h"

// The excluded folders and the OneDrive switch as the settings store keeps
// them, read without the Options page (a scan started from the command line
// needs them too).
namespace DiskUsageGlobal {

// The most excluded folders kept, stored as "ExludeFolder0" to "ExludeFolder9".
inline constexpr int kMaxExcludeFolders = 10;

// The value name of the number-th excluded folder.
QString excludeFolderValueName(int number);

// Adds path to folders unless the list is full, path is empty (it would be a
// prefix of every folder a scan meets) or the list names that folder already.
// true when it was added.
bool appendExcludeFolder(QList<TExcludeFolder> &folders, bool enable, const QString &path);

// Reads the stored excluded folders into excludeFolderList (emptied first);
// false when the settings key cannot be opened.
bool readStoredExcludeFolders();

// readStoredExcludeFolders(), then excludeOneDrive from "ExcludeOneDriveFolder"
// (0 when missing or not a DWORD).
void readStoredExcludeSettings();

} // namespace DiskUsageGlobal
