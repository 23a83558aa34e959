// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanlogging.h"

// Debug lines name files and folders of the user; they stay off unless asked for.
Q_LOGGING_CATEGORY(lcScan, "kestrune.scan", QtInfoMsg)
