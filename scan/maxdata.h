// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include "diskusageglobal.h"

// The MaxData text of a folder row: its largest items, largest first, each
// written as name ":" size ":" kind ";", followed by the folder's child-row count,
// for example "a.txt:2048:0;Docs:1000:1;1". Names on Linux may hold ":" and ";",
// so "%", ":" and ";" in a name are written as "%25", "%3A" and "%3B".
namespace DiskUsageGlobal {

// One item of a folder's breakdown. kind is 1 for a folder; any other value is a file.
struct TMaxDataEntry
{
    QString name;
    qint64 size = 0;
    int kind = 0;
};

// name with "%", ":" and ";" replaced by "%25", "%3A" and "%3B".
QString escapeMaxDataName(const QString &name);
// The inverse of escapeMaxDataName. Hex digits are accepted in either case; a
// "%" that does not start one of the three escapes is kept as it is.
QString unescapeMaxDataName(const QString &text);

// Appends one entry (escaped name, ":", size, ":", kind, ";") to text.
void appendMaxDataEntry(QString &text, const QString &name, qint64 size, int kind);
// The same for a name of ASCII characters only, given as they are (no decoding,
// no temporary string).
void appendMaxDataEntry(QString &text, QLatin1StringView asciiName, qint64 size, int kind);

// Reads the entries of a MaxData text the way the breakdown panel does: entries
// run up to each ";" while that ";" is past the start of what is left; the name
// is the part before the entry's first ":" (the whole entry without one); the
// size is read only when a second ":" follows at a position above 0 of the rest
// (otherwise 0); the kind is the number after it. At most maxEntries entries are
// read (by default one more than a row keeps, as the breakdown panel has rows);
// the child count after the last ";" is not read. Names come back unescaped.
QList<TMaxDataEntry> parseMaxData(const QString &text, int maxEntries = kLargestItems + 1);

} // namespace DiskUsageGlobal
