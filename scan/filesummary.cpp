// SPDX-License-Identifier: GPL-3.0-or-later
#include "filesummary.h"

#include <algorithm>
#include <cstring>

#include "asciitext.h"
#include "filenames.h"
#include "filetypecatalogue.h"

namespace DiskUsageGlobal {

namespace {

// Turns a catalogue's extension lists into a lookup from a file name's key to the categories that
// list it. The constructor folds the extensions of the enabled categories, numbers each distinct
// list of categories, and copies the ASCII keys into a hash table of their own. lookUp cuts the
// key from a name; an ASCII key goes to lookUpAscii as bytes, another is decoded, folded and
// sought in m_lookup. Both ways lead to the same numbers. The constructor's insertion and
// lookUpAscii's search must keep using the same hash, mask and step.
quint64 hashBytes(const char *bytes, std::size_t length)
{
    // FNV-1a: keys are a few bytes long.
    quint64 hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ull;
    return hash;
}

} // namespace

QString foldForCompare(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        // A surrogate pair is folded as one code point; a surrogate without its partner is taken
        // alone and stays as it is.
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
            // Categories are visited in rising order, so a repeat can only equal the last entry:
            // ".txt" and ".TXT" in category 3 leave a single 3.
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

    std::size_t tableSize = 16;
    // At least half of the slots stay empty, which is what ends the probing loops: 20 keys take
    // the size from 16 to 64. The size must stay a power of two for the mask to reach every slot.
    while (tableSize < std::size_t(m_lookup.size()) * 2)
        tableSize *= 2;
    m_asciiKeys.resize(tableSize);
    for (auto it = m_lookup.cbegin(); it != m_lookup.cend(); ++it) {
        const QString &key = it.key();
        // Length 0 marks a free slot, so an empty key cannot be stored here. Keys that are not
        // ASCII are found through m_lookup alone.
        if (key.isEmpty() || !isAscii(key))
            continue;
        const QByteArray bytes = key.toLatin1();
        AsciiKey slot;
        slot.hash = hashBytes(bytes.constData(), std::size_t(bytes.size()));
        slot.offset = quint32(m_asciiBytes.size());
        slot.length = quint32(bytes.size());
        slot.number = it.value();
        m_asciiBytes.append(bytes.constData(), std::size_t(bytes.size()));
        m_longestAsciiKey = std::max(m_longestAsciiKey, std::size_t(bytes.size()));
        std::size_t at = std::size_t(slot.hash) & (tableSize - 1);
        // The keys of m_lookup are distinct, so a taken slot needs no comparison, just a step to
        // the next; in a table of 16, slot 15 is followed by slot 0.
        while (m_asciiKeys[at].length != 0)
            at = (at + 1) & (tableSize - 1);
        m_asciiKeys[at] = slot;
    }
}

const quint32 *FileSummarizer::lookUpAscii(const char *lowered, std::size_t length) const
{
    const quint64 hash = hashBytes(lowered, length);
    const std::size_t mask = m_asciiKeys.size() - 1;
    // Nothing is ever removed from the table, so the first free slot proves that the key is
    // absent.
    for (std::size_t at = std::size_t(hash) & mask;; at = (at + 1) & mask) {
        const AsciiKey &slot = m_asciiKeys[at];
        if (slot.length == 0)
            return nullptr;
        if (slot.hash == hash && slot.length == length
            && std::memcmp(m_asciiBytes.data() + slot.offset, lowered, length) == 0)
            return &slot.number;
    }
}

const quint32 *FileSummarizer::lookUp(std::string_view name, QString &key) const
{
    if (m_lookup.isEmpty())
        return nullptr;
    // The key is "." and everything after the first "." of the name (the
    // complete suffix); a name without a dot gives "." alone.
    const std::size_t dot = name.find('.');
    // "archive.tar.gz" gives ".tar.gz", not ".gz", and ".profile" is its own key. Every key starts
    // with a dot, so only extensions written with one can match.
    const std::string_view keyBytes = dot == std::string_view::npos ? std::string_view(".", 1) : name.substr(dot);
    if (qsizetype(keyBytes.size()) > m_longestKey * 4)
        return nullptr;   // longer than any extension, even in four-byte characters
    if (isAscii(keyBytes)) {
        // Folding ASCII is lowering its capitals, and it folds to ASCII only:
        // only the ASCII keys can be its equal.
        if (keyBytes.size() > m_longestAsciiKey)
            return nullptr;
        char lowered[256];
        if (keyBytes.size() > sizeof(lowered))
            return nullptr;
        for (std::size_t i = 0; i < keyBytes.size(); ++i) {
            const char c = keyBytes[i];
            lowered[i] = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
        }
        return lookUpAscii(lowered, keyBytes.size());
    }
    // m_lookup holds the ASCII keys too, and they are needed here: the Kelvin sign (U+212A) is not
    // ASCII but folds to "k".
    key = foldForCompare(decodeFileName(keyBytes));
    const auto found = m_lookup.constFind(key);
    return found == m_lookup.cend() ? nullptr : &found.value();
}

} // namespace DiskUsageGlobal
