// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>

#include "direnum.h"

#include "filetypecatalogue.h"

namespace DiskUsageGlobal {

// The text with every code point case-folded on its own, the comparison that
// QString::compare with Qt::CaseInsensitive makes.
QString foldForCompare(QStringView text);

// A scan's summaries of its listings' files: their runs with sizes, each
// run's largest files and the files whose key (the name from its first dot on)
// one of the enabled categories lists. It holds its own copy of what it needs
// of the catalogue, taken when it is made, and never changes after that: the
// threads that list folders ahead of the walk use it while the walk writes the
// catalogue's byte totals.
class FileSummarizer final : public ListingSummarizer
{
public:
    explicit FileSummarizer(const QList<TFileTypeCategory> &catalogue);

    void summarize(TDirListing &listing) const override;
    // The listing's summary is this summarizer's and up to date.
    bool madeSummary(const TDirListing &listing) const { return listing.summary.madeBy == this; }
    // A match's categories: catalogue positions, in catalogue order, each once,
    // the same as comparing the file's key with every extension in order.
    const QList<int> &categories(quint32 number) const { return m_categoryLists[number]; }
    // The categories that list name's key (catalogue positions, as categories()
    // gives them); nullptr when none does. key is scratch space, reused across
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

    // From case-folded key to its number in m_categoryLists.
    QHash<QString, quint32> m_lookup;
    std::vector<QList<int>> m_categoryLists;
    qsizetype m_longestKey = 0;
};

} // namespace DiskUsageGlobal
