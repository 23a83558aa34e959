// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <string_view>

// Whether names and texts are plain ASCII: for those, bytes and text are one
// and the same, so the walk can skip decoding, encoding and case folding.
namespace DiskUsageGlobal {

// True when every byte is below 0x80 (true for no bytes at all).
inline bool isAscii(std::string_view bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// True when every UTF-16 unit of text is below 0x80 (true for an empty text).
inline bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace DiskUsageGlobal
