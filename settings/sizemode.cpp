// SPDX-License-Identifier: GPL-3.0-or-later
#include "sizemode.h"

#include "settingsstore.h"

namespace DiskUsageGlobal {

namespace {
const QString kSizeMode = QStringLiteral("SizeMode");
}

SizeMode readSizeMode()
{
    quint32 value = quint32(kDefaultSizeMode);
    // The range check comes before the cast, so a further enumerator also needs this limit raised.
    if (!readRegDword(RegRoot::CurrentUser, kSettingsKey, kSizeMode, value) || value > 1)
        return kDefaultSizeMode;
    return SizeMode(value);
}

bool writeSizeMode(SizeMode mode)
{
    quint32 stored = 0;
    // True needs the value read back to match the one written; a failed write skips the read.
    return writeRegDword(RegRoot::CurrentUser, kSettingsKey, kSizeMode, quint32(mode))
        && readRegDword(RegRoot::CurrentUser, kSettingsKey, kSizeMode, stored) && stored == quint32(mode);
}

} // namespace DiskUsageGlobal
