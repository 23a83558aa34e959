// SPDX-License-Identifier: GPL-3.0-or-later
#include "maxdata.h"

#include <charconv>

namespace DiskUsageGlobal {

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit; callers must test for the negative
// before combining two digits.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// A template so that one loop serves both UTF-16 and Latin-1 views. "%" has to be escaped along
// with the two separators, or a name that really contains "%3A" would come back as ":".
template <typename View>
void appendEscaped(QString &out, View name)
{
    // Most names hold none of the three; copy the runs between them whole.
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (c != u'%' && c != u':' && c != u';')
            continue;
        // For "a:b" this copies "a" when i is 1, and the final append after the loop copies "b".
        out.append(name.mid(runStart, i - runStart));
        out += c == u'%' ? QLatin1String("%25") : c == u':' ? QLatin1String("%3A") : QLatin1String("%3B");
        runStart = i + 1;
    }
    out.append(name.mid(runStart));
}

void appendNumbers(QString &text, qint64 size, int kind)
{
    // The numbers go straight into the text: no temporary strings per entry.
    // ":" 20 digits ":" 11 characters ";" fit in 34 characters; each number gets
    // room to spare of its own.
    char digits[64];
    digits[0] = ':';
    // The longest qint64, "-9223372036854775808", takes 20 of the 23 characters given, so the
    // conversion cannot run out of room and ptr is used without looking at the error code.
    char *end = std::to_chars(digits + 1, digits + 24, size).ptr;
    *end++ = ':';
    end = std::to_chars(end, end + 16, kind).ptr;
    *end++ = ';';
    text.append(QLatin1StringView(digits, end - digits));
}

} // namespace

QString escapeMaxDataName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    appendEscaped(out, QStringView(name));
    return out;
}

QString unescapeMaxDataName(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The bound lets an escape end exactly at the end of the text, while a cut-off "%3" is
        // copied as it stands.
        if (text.at(i) == QLatin1Char('%') && i + 2 < text.size()) {
            const int high = hexValue(text.at(i + 1));
            const int low = hexValue(text.at(i + 2));
            const int value = high < 0 || low < 0 ? -1 : high * 16 + low;
            // "%3a" gives 3 * 16 + 10 = 58, which is ":". Another valid code such as "%41" stays
            // as written.
            if (value == '%' || value == ':' || value == ';') {
                out += QChar(value);
                // Skipping both digits keeps decoded text from being read again: "%253A" becomes
                // "%3A", not ":".
                i += 2;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

void appendMaxDataEntry(QString &text, const QString &name, qint64 size, int kind)
{
    appendEscaped(text, QStringView(name));
    appendNumbers(text, size, kind);
}

void appendMaxDataEntry(QString &text, QLatin1StringView asciiName, qint64 size, int kind)
{
    appendEscaped(text, asciiName);
    appendNumbers(text, size, kind);
}

QList<TMaxDataEntry> parseMaxData(const QString &text, int maxEntries)
{
    QList<TMaxDataEntry> entries;
    QStringView rest(text);
    qsizetype end = rest.indexOf(QLatin1Char(';'));
    // An empty entry gives 0 and a missing ";" gives -1, and either one ends the reading. In
    // "Docs:1000:1;1" the last "1" is left over this way.
    while (end > 0 && entries.size() < maxEntries) {
        QStringView entry = rest.left(end);
        const qsizetype firstColon = entry.indexOf(QLatin1Char(':'));
        TMaxDataEntry item;
        item.name = unescapeMaxDataName((firstColon < 0 ? entry : entry.left(firstColon)).toString());
        // Everything up to and including the first ":" goes; without one, nothing does.
        const QStringView afterName = entry.mid(firstColon + 1);
        const qsizetype colon = afterName.indexOf(QLatin1Char(':'));
        if (colon > 0)
            item.size = afterName.left(colon).toLongLong();
        // Without a second colon, colon is -1 and the whole rest is read as the kind: "a:5" gives
        // size 0 and kind 5. Text that is no number gives 0.
        item.kind = afterName.mid(colon + 1).toInt();
        entries.append(item);
        rest = rest.mid(end + 1);
        end = rest.indexOf(QLatin1Char(';'));
    }
    return entries;
}

} // namespace DiskUsageGlobal
