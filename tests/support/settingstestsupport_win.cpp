// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingstestsupport.h"

#include <windows.h>

#include "settingsstore.h"

// Deletes or probes the program's key under the current user; a key already gone counts as
// removed.
bool removeSettingsStore()
{
    const LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER,
                                            reinterpret_cast<const wchar_t *>(DiskUsageGlobal::kSettingsKey.utf16()));
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool settingsStoreExists()
{
    HKEY key = nullptr;
    // Opening, unlike creating, leaves the registry as it was, so asking does not make the key
    // exist.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t *>(DiskUsageGlobal::kSettingsKey.utf16()),
                        0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}
