// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileopslogging.h"

// Info is the lowest level enabled by default; debug stays off.
Q_LOGGING_CATEGORY(lcFileOps, "kestrune.fileops", QtInfoMsg)
