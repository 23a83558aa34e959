// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

#include "asciitext.h"

// The path rules every part of the program shares: how a file's name is kept
// as bytes and shown as text.
namespace DiskUsageGlobal {

// File names as listings hold them: bytes in which ASCII stands for itself, so
// that a dot or a plain name can be found without decoding. Where the system's
// names are bytes they are kept as they are; where they are UTF-16 they are kept
// in UTF-8 (unpaired surrogates included, so every name can be opened again).
// The path of a folder to list, in that form.
QByteArray encodeFileName(const QString &path);
// A name's bytes as the shown text.
QString decodeFileName(std::string_view bytes);

// The separator the walk puts between a folder's path and an entry's name.
extern const QChar kPathSeparator;

// True when decoded, the shown text of bytes, encodes back to them, so the text
// alone still leads to the entry; false for a name that is not valid in the
// file-name encoding, whose text holds replacement characters.
inline bool decodesLosslessly(std::string_view bytes, const QString &decoded)
{
    return isAscii(bytes) || encodeFileName(decoded) == QByteArrayView(bytes.data(), qsizetype(bytes.size()));
}

} // namespace DiskUsageGlobal
