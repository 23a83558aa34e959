// SPDX-License-Identifier: GPL-3.0-or-later
#include "filenames_win.h"

#include "filenames.h"

namespace DiskUsageGlobal {

// Converts file names between UTF-16 and the byte form of the listings, and sets the backslash as
// separator. appendUtf8 and appendUtf16 are each other's inverse, and encodeFileName builds on the
// first. decodeFileName uses Qt's decoder instead, as its text is for showing.
const QChar kPathSeparator = QLatin1Char('\\');

namespace WinNames {

void appendUtf8(const wchar_t *text, std::size_t length, std::string &out)
{
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = char16_t(text[i]);
        // A pair becomes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
        // surrogate without its partner keeps its value and takes the three-byte branch below.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            const char32_t low = char16_t(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

void appendUtf16(std::string_view bytes, std::wstring &out)
{
    const auto byteAt = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = byteAt(i);
        std::size_t extra = 0;
        char32_t c = lead;
        // The lead byte tells how many bytes follow; the mask keeps its payload bits.
        if (lead >= 0xF0) {
            extra = 3;
            c = lead & 0x07;
        } else if (lead >= 0xE0) {
            extra = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xC0) {
            extra = 1;
            c = lead & 0x1F;
        }
        // i + extra is the index of the sequence's last byte, so it must lie below the size.
        if (extra && i + extra >= bytes.size()) {
            // Cut short: never produced by appendUtf8; keep what is there.
            out.push_back(wchar_t(0xFFFD));
            break;
        }
        for (std::size_t k = 1; k <= extra; ++k)
            c = (c << 6) | (byteAt(i + k) & 0x3F);
        i += 1 + extra;
        if (c >= 0x10000) {
            // Splits again what appendUtf8 joined: 0x1F600 leaves 0xF600, which gives D83D and
            // DE00.
            c -= 0x10000;
            out.push_back(wchar_t(0xD800 + (c >> 10)));
            out.push_back(wchar_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(wchar_t(c));
        }
    }
}

} // namespace WinNames

QByteArray encodeFileName(const QString &path)
{
    std::string bytes;
    // The cast relies on wchar_t having 16 bits on Windows, like QString's units.
    WinNames::appendUtf8(reinterpret_cast<const wchar_t *>(path.utf16()), std::size_t(path.size()), bytes);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QString decodeFileName(std::string_view bytes)
{
    return QString::fromUtf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

} // namespace DiskUsageGlobal
