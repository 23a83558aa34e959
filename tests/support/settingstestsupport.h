// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The current user's settings store as the tests reset and inspect it.

// Removes everything the program stored for the current user, so a test starts
// from a first run. Returns false when something was left behind.
bool removeSettingsStore();
// True when the program's store exists at all (the file, or the registry key).
bool settingsStoreExists();
