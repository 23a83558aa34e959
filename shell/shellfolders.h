// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the user's folders are. Plain look-ups without any user interface, so the
// scan engine can use them from its worker thread.
namespace DiskUsageGlobal {

// Special folders; each returns "" when the lookup fails or the folder does not exist.
QString documentsFolder();
QString downloadsFolder();
QString musicFolder();
QString picturesFolder();
QString videosFolder();
QString profileFolder();
// The folder the OneDrive client syncs, looked up afresh at every call; "" when there is none.
QString oneDriveFolder();
// A system folder that always exists; only used as the source of the generic folder icon.
QString windowsDirectory();

} // namespace DiskUsageGlobal
