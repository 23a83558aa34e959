// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Scans the folder path without a window and saves the result to saveFile, as
// "Save Scan" would: the scan's server-side half, for looking at the result on
// another machine. The categories and exclusions are read from the settings,
// which are never written. Prints a progress line on stderr when it is a
// terminal and quiet is false; errors go to stderr. Returns the exit code: 0
// done, 2 the scan or the save failed. Needs a QCoreApplication.
int exportScan(const QString &path, const QString &saveFile, bool quiet);
