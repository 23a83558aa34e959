// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The diagnostics of the scan engine. Quiet unless switched on, for example with
// QT_LOGGING_RULES="kestrune.scan.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcScan)
