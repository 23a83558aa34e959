// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where there is no registry the store is one SQLite file per user.
namespace DiskUsageGlobal {

// The store file: <GenericConfigLocation>/Kestrune/registry.sqlite.
QString settingsStorePath();

} // namespace DiskUsageGlobal
