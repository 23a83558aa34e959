// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

#include "savedscan.h"

// What the saved-scan reader and writer share, and what tests reach beyond the
// public functions.
namespace DiskUsageGlobal {

// Reads as readSavedScan does, refusing files of more than maxRecords records
// (readSavedScan takes as many as a tree holds), so that tests can meet that
// refusal without a file of four billion entries.
std::unique_ptr<ResultTree> readSavedScanWithLimit(QIODevice &in, SavedScanInfo *info, SavedScanError *error,
                                                   const std::atomic_bool *stop,
                                                   const std::function<void(qint64)> &progress,
                                                   std::size_t maxRecords);

// The names kestrune_kind gives the kinds of entries that are not folders.
constexpr std::string_view kSavedKindFile = "file";
constexpr std::string_view kSavedKindLink = "link";
constexpr std::string_view kSavedKindOther = "other";

} // namespace DiskUsageGlobal
