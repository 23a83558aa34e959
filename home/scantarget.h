// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace DiskUsageGlobal {

// Why the folder at path cannot be scanned, as a short text for the user ("it
// does not exist", "it is not a folder", "permission denied", or the system's
// own words); "" when it is a folder that can be opened and listed. A folder
// reached through a link counts as the folder: the user chose it.
QString scanTargetProblem(const QString &path);

} // namespace DiskUsageGlobal
