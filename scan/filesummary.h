// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>

#include "filetypecatalogue.h"

namespace DiskUsageGlobal {

// The text with every code point case-folded on its own, the comparison that
// QString::compare with Qt::CaseInsensitive makes.
QString foldForCompare(QStringView text);

// Which of a catalogue's enabled categories list a file, by the file's key (the
// name from its first dot on). It holds its own copy of what it needs of the
// catalogue, taken when it is made, and never changes after that, so any
// number of threads may look names up while the catalogue's byte totals are
// written.
class FileSummarizer final
{
public:
    explicit FileSummarizer(const QList<TFileTypeCategory> &catalogue);

    // The categories that list name's key (catalogue positions, in catalogue
    // order, each once: the same as comparing the key with every extension in
    // order); nullptr when none does. key is scratch space, reused across
    // calls so that looking up many names allocates once.
    const QList<int> *categoriesOfName(std::string_view name, QString &key) const
    {
        const quint32 *number = lookUp(name, key);
        return number ? &m_categoryLists[*number] : nullptr;
    }

private:
    // The number of the categories that list name's key, made in key; nullptr
    // when none does.
    const quint32 *lookUp(std::string_view name, QString &key) const;

    // The number of the ASCII key of length bytes at lowered (lowered
    // already); nullptr when no category lists it.
    const quint32 *lookUpAscii(const char *lowered, std::size_t length) const;

    // From case-folded key to its number in m_categoryLists.
    QHash<QString, quint32> m_lookup;
    // The keys that are ASCII once folded, by their bytes, in a table of
    // their own: most names' keys are ASCII, and are looked up there without
    // being made a QString first.
    struct AsciiKey
    {
        quint64 hash = 0;
        quint32 offset = 0;   // in m_asciiBytes
        quint32 length = 0;   // 0: an empty slot
        quint32 number = 0;
    };
    std::vector<AsciiKey> m_asciiKeys;   // open addressing, a power of two in size
    std::string m_asciiBytes;
    std::size_t m_longestAsciiKey = 0;
    std::vector<QList<int>> m_categoryLists;
    qsizetype m_longestKey = 0;
};

} // namespace DiskUsageGlobal
