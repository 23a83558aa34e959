// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The diagnostics of moving to the Trash and deleting: what stopped an
// operation, naming the user's files. Quiet unless switched on, for example
// with QT_LOGGING_RULES="kestrune.fileops.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcFileOps)
