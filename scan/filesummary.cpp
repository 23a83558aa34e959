// SPDX-License-Identifier: GPL-3.0-or-later
#include "filesummary.h"

#include "asciitext.h"
#include "filenames.h"
#include "filetypecatalogue.h"

namespace DiskUsageGlobal {

QString foldForCompare(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const char32_t c = QChar::toCaseFolded(code);
        if (QChar::requiresSurrogates(c)) {
            folded += QChar(QChar::highSurrogate(c));
            folded += QChar(QChar::lowSurrogate(c));
        } else {
            folded += QChar(char16_t(c));
        }
    }
    return folded;
}

FileSummarizer::FileSummarizer(const QList<TFileTypeCategory> &catalogue)
{
    QHash<QString, QList<int>> byKey;
    for (int i = 0; i < catalogue.size(); ++i) {
        const TFileTypeCategory &category = catalogue.at(i);
        if (!category.enabled)
            continue;
        for (const QString &extension : category.extensions) {
            const QString key = foldForCompare(extension);
            QList<int> &categories = byKey[key];
            // Only the first equal extension of a category counts.
            if (categories.isEmpty() || categories.constLast() != i)
                categories.append(i);
            m_longestKey = std::max(m_longestKey, key.size());
        }
    }
    // Keys listed by the same categories share one number.
    QHash<QList<int>, quint32> numbers;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        auto number = numbers.constFind(it.value());
        if (number == numbers.cend()) {
            number = numbers.insert(it.value(), quint32(m_categoryLists.size()));
            m_categoryLists.push_back(it.value());
        }
        m_lookup.insert(it.key(), *number);
    }
}

const quint32 *FileSummarizer::lookUp(std::string_view name, QString &key) const
{
    if (m_lookup.isEmpty())
        return nullptr;
    // The key is "." and everything after the first "." of the name (the
    // complete suffix); a name without a dot gives "." alone.
    const std::size_t dot = name.find('.');
    const std::string_view keyBytes = dot == std::string_view::npos ? std::string_view(".", 1) : name.substr(dot);
    if (qsizetype(keyBytes.size()) > m_longestKey * 4)
        return nullptr;   // longer than any extension, even in four-byte characters
    if (isAscii(keyBytes)) {
        // Folding ASCII is lowering its capitals.
        key.resize(qsizetype(keyBytes.size()));
        QChar *out = key.data();
        for (std::size_t i = 0; i < keyBytes.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(keyBytes[i]);
            out[i] = QChar(char16_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        }
    } else {
        key = foldForCompare(decodeFileName(keyBytes));
    }
    const auto found = m_lookup.constFind(key);
    return found == m_lookup.cend() ? nullptr : &found.value();
}

} // namespace DiskUsageGlobal
