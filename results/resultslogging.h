// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The diagnostics of the results pages. Quiet unless switched on, for example with
// QT_LOGGING_RULES="kestrune.results.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcResults)
