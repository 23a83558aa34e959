// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Windows names are UTF-16 and may hold unpaired surrogates; listings keep them
// as UTF-8 that encodes such a surrogate like any other code point, so a name
// comes back exactly as the system gave it.

#include <cstddef>
#include <string>
#include <string_view>

namespace DiskUsageGlobal {
namespace WinNames {

// Appends the UTF-16 text (length code units) to out in the listings' form.
void appendUtf8(const wchar_t *text, std::size_t length, std::string &out);
// Appends the listings' form of a name to out as UTF-16.
void appendUtf16(std::string_view bytes, std::wstring &out);

} // namespace WinNames
} // namespace DiskUsageGlobal
