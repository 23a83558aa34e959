// SPDX-License-Identifier: GPL-3.0-or-later
#include "savedscan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>

#include "savedscan_p.h"

namespace DiskUsageGlobal {

namespace {

constexpr std::size_t kReadBufferBytes = std::size_t(1) << 20;
// Field names longer than any the reader knows are kept only this far.
constexpr std::size_t kMaxKeyLength = 32;
// Text values the reader looks at (excluded, kestrune_state, ...) and the
// metadata's texts are kept only this far; the rest is read past.
constexpr std::size_t kMaxValueLength = 64;
constexpr std::size_t kMaxMetadataLength = 4096;
// Folders of no more children than this have their names' hashes compared
// pair by pair; larger ones sorted.
constexpr std::size_t kPairwiseDuplicateCheck = 32;
// The hashes of a folder larger than this are let go once it is checked.
constexpr std::size_t kKeptKeys = std::size_t(1) << 16;
// How much of a name a message quotes.
constexpr qsizetype kQuotedNameLength = 80;

constexpr quint64 kMaxSize = quint64(std::numeric_limits<qint64>::max());

QString tr(const char *text)
{
    return QCoreApplication::translate("SavedScan", text);
}

QString truncatedMessage()
{
    return tr("The file ends before the scan it describes is complete.");
}

// A name for a message: its text as shown, cut short when long.
QString quotedName(std::string_view bytes)
{
    QString text = decodeFileName(bytes);
    if (text.size() > kQuotedNameLength)
        text = text.left(kQuotedNameLength) + QChar(0x2026);
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A byte that was not expected, for a message: itself when it is printable.
QString describeByte(int c)
{
    if (c > 0x20 && c < 0x7F)
        return QStringLiteral("'%1'").arg(QChar(c));
    return tr("the byte 0x%1").arg(c, 2, 16, QLatin1Char('0'));
}

// The bytes that end a run of plain bytes in a JSON string.
struct StringStops
{
    bool stops[256] = {};
    constexpr StringStops()
    {
        for (int c = 0; c < 0x20; ++c)
            stops[c] = true;
        stops[int('"')] = true;
        stops[int('\\')] = true;
    }
};
constexpr StringStops kStringStops;

// Where an excluded entry was left out, as the format names it.
enum class Exclusion : quint8 { None, Pattern, OtherFileSystem, KernelFileSystem, FolderLink };

// The fields the reader knows.
enum class Field : quint8 {
    Unknown,
    Name,
    ApparentSize,
    DiskSize,
    Device,
    Inode,
    LinkCount,
    HardLinked,
    NotRegular,
    ReadError,
    Excluded,
    Kind,
    State,
    Error,
    AccessTime,
};

Field fieldOf(std::string_view key)
{
    switch (key.size()) {
    case 3:
        if (key == "dev")
            return Field::Device;
        if (key == "ino")
            return Field::Inode;
        break;
    case 4:
        if (key == "name")
            return Field::Name;
        break;
    case 5:
        if (key == "asize")
            return Field::ApparentSize;
        if (key == "dsize")
            return Field::DiskSize;
        if (key == "nlink")
            return Field::LinkCount;
        if (key == "hlnkc")
            return Field::HardLinked;
        break;
    case 6:
        if (key == "notreg")
            return Field::NotRegular;
        break;
    case 8:
        if (key == "excluded")
            return Field::Excluded;
        break;
    case 10:
        if (key == "read_error")
            return Field::ReadError;
        break;
    case 13:
        if (key == "kestrune_kind")
            return Field::Kind;
        break;
    case 14:
        if (key == "kestrune_state")
            return Field::State;
        if (key == "kestrune_error")
            return Field::Error;
        if (key == "kestrune_atime")
            return Field::AccessTime;
        break;
    default:
        break;
    }
    return Field::Unknown;
}

Exclusion exclusionOf(std::string_view value)
{
    if (value == "otherfs" || value == "othfs")
        return Exclusion::OtherFileSystem;
    if (value == "kernfs")
        return Exclusion::KernelFileSystem;
    if (value == "frmlnk")
        return Exclusion::FolderLink;
    // "pattern", and what a later writer may add: left out all the same.
    return Exclusion::Pattern;
}

// What one info object says, as read; the record is made from it once the
// object is complete, since its fields come in any order. A value counts only
// where its flag says the object gave it.
struct ParsedInfo
{
    struct Flags
    {
        bool hasName = false;
        bool nameTooLong = false;
        bool hasDevice = false;
        bool hasInode = false;
        bool hasLinkCount = false;
        bool hardLinked = false;
        bool notRegular = false;
        bool readError = false;
        bool hasKind = false;
        bool hasState = false;
        bool hasError = false;
    };

    // Made ready for the object at offset; cheaper than a new one per entry.
    void reset(qint64 at)
    {
        flags = Flags();
        exclusion = Exclusion::None;
        size = 0;
        sizeOnDisk = 0;
        accessTime = 0;
        offset = at;
    }

    Flags flags;
    Exclusion exclusion = Exclusion::None;
    EntryKind kind = EntryKind::File;
    TFolderState state = TFolderState::Listed;
    int error = 0;
    qint64 offset = 0;        // of the object's '{'
    qint64 nameOffset = 0;    // of the name's opening quote
    quint64 size = 0;
    quint64 sizeOnDisk = 0;
    quint64 device = 0;
    quint64 inode = 0;
    quint32 linkCount = 0;
    TFileTime accessTime = 0;
};

// JSON's number, as far as the reader needs it: its magnitude when it is
// whole and fits, and what else it is.
struct Number
{
    quint64 magnitude = 0;
    bool negative = false;
    bool integral = true;
    bool overflow = false;
};

// Records read but not yet placed: a folder's children go into the tree as
// one block when the folder ends, so that they lie side by side although the
// file gives them interleaved with their descendants. Kept in chunks, so that
// a folder of millions of entries is not copied as it grows, and its chunks
// can be let go as its records move into the tree.
class PendingEntries
{
public:
    static constexpr std::size_t kChunkEntries = std::size_t(1) << 14;

    std::size_t size() const { return m_size; }
    ResultTree::Entry &at(std::size_t index) { return m_chunks[index >> kChunkBits][index & kChunkMask]; }
    void push(const ResultTree::Entry &entry)
    {
        if ((m_size & kChunkMask) == 0) {
            const std::size_t chunk = m_size >> kChunkBits;
            if (chunk == m_chunks.size())
                m_chunks.emplace_back();
            if (!m_chunks[chunk])
                m_chunks[chunk] = std::make_unique<ResultTree::Entry[]>(kChunkEntries);
        }
        at(m_size++) = entry;
    }
    void shrink(std::size_t size) { m_size = size; }
    // Lets go of the chunks that lie wholly in [begin, end), records that are
    // no longer needed (the caller shrinks past them next).
    void release(std::size_t begin, std::size_t end)
    {
        for (std::size_t chunk = (begin + kChunkMask) >> kChunkBits; chunk < end >> kChunkBits; ++chunk)
            m_chunks[chunk].reset();
    }

private:
    static constexpr int kChunkBits = 14;
    static constexpr std::size_t kChunkMask = (std::size_t(1) << kChunkBits) - 1;
    std::vector<std::unique_ptr<ResultTree::Entry[]>> m_chunks;
    std::size_t m_size = 0;
};

// A folder whose array is open.
struct OpenFolder
{
    static constexpr std::size_t kRootRecord = ~std::size_t(0);
    std::size_t record;         // its own record among the pending ones; kRootRecord for the root
    std::size_t firstChild;     // where its children start among the pending records
    quint64 device;             // what its entries' dev is when they give none
    qint64 offset;              // of its '['
    TFolderState state;         // as far as its info says
    bool stateGiven;            // by kestrune_state or its exclusion: its entries do not change it
    bool readError;
    bool childReadError = false;
};

quint32 nameHash(std::string_view name)
{
    // Eight bytes at a time: only equal names must meet, and names that
    // share a hash are sorted by their bytes however many they are.
    const char *p = name.data();
    std::size_t left = name.size();
    quint64 hash = quint64(left) * 0x9E3779B97F4A7C15ull;
    for (; left >= 8; p += 8, left -= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    }
    quint64 word = 0;
    if (left != 0)
        std::memcpy(&word, p, left);
    hash = (hash ^ word) * 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 29;
    return quint32(hash >> 32);
}

class SavedScanReader
{
public:
    SavedScanReader(QIODevice &in, const std::atomic_bool *stop, const std::function<void(qint64)> &progress,
                    std::size_t maxRecords)
        : m_in(in)
        , m_stop(stop)
        , m_progress(progress)
        , m_maxRecords(maxRecords)
        , m_buffer(std::make_unique<char[]>(kReadBufferBytes))
        , m_pos(m_buffer.get())
        , m_end(m_buffer.get())
    {
    }

    std::unique_ptr<ResultTree> read(SavedScanInfo *info, SavedScanError *error)
    {
        SavedScanInfo readInfo;
        const bool complete = readDocument(readInfo);
        if (error)
            *error = complete ? SavedScanError() : m_error;
        if (!complete)
            return nullptr;
        m_tree->scanTime = readInfo.timestamp;
        m_tree->squeeze();
        if (info)
            *info = readInfo;
        return std::move(m_tree);
    }

private:
    // Input.

    qint64 offset() const { return m_base + (m_pos - m_buffer.get()); }
    bool failed() const { return !m_error.isNull(); }

    bool fail(const QString &message, qint64 offset)
    {
        if (!failed()) {
            m_error.message = message;
            m_error.offset = offset;
        }
        return false;
    }

    // Reads the next stretch of the input; false at its end or on a failure
    // (which is then recorded).
    bool refill()
    {
        if (m_atEnd || failed())
            return false;
        m_base += m_end - m_buffer.get();
        m_pos = m_end = m_buffer.get();
        if (m_stop && m_stop->load(std::memory_order_relaxed))
            return fail(tr("Reading the saved scan was stopped."), m_base);
        for (;;) {
            const qint64 count = m_in.read(m_buffer.get(), qint64(kReadBufferBytes));
            if (count > 0) {
                m_end = m_buffer.get() + count;
                if (m_progress)
                    m_progress(m_base + count);
                return true;
            }
            if (count < 0 && !m_in.atEnd())
                return fail(tr("The file could not be read: %1").arg(m_in.errorString()), m_base);
            if (count < 0 || !m_in.isSequential() || !m_in.waitForReadyRead(-1)) {
                m_atEnd = true;
                return false;
            }
        }
    }

    // The next byte, or -1 at the end of the input.
    int peek()
    {
        if (m_pos == m_end && !refill())
            return -1;
        return static_cast<unsigned char>(*m_pos);
    }
    void advance() { ++m_pos; }

    // The next byte that is not white space, or -1.
    int peekToken()
    {
        for (;;) {
            while (m_pos != m_end) {
                const char c = *m_pos;
                if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                    return static_cast<unsigned char>(c);
                ++m_pos;
            }
            if (!refill())
                return -1;
        }
    }

    // Fails for the byte c found where what was expected belongs; at the end
    // of the input, for the file being cut short (unless it already failed).
    bool unexpected(int c, const QString &expected)
    {
        if (c < 0)
            return fail(truncatedMessage(), offset());
        return fail(tr("This is not a saved scan: %1 stands where %2 belongs.").arg(describeByte(c), expected),
                    offset());
    }

    bool expect(char wanted)
    {
        const int c = peekToken();
        if (c != static_cast<unsigned char>(wanted))
            return unexpected(c, QStringLiteral("'%1'").arg(QLatin1Char(wanted)));
        advance();
        return true;
    }

    // Reads a JSON string (at its opening quote) into out, its escapes
    // decoded: \u escapes to UTF-8, a surrogate without its pair to the three
    // bytes it would take alone, so that every name comes back as it went.
    // Keeps at most limit bytes and reads past the rest, setting *tooLong.
    bool readString(std::string &out, std::size_t limit, bool *tooLong)
    {
        out.clear();
        *tooLong = false;
        advance();
        int highSurrogate = -1;   // one waiting for its low half
        // What fits of a run that does not is kept too: the kept text is the
        // first limit bytes, wherever the input's reads happened to cut it.
        const auto append = [&](const char *bytes, std::size_t count) {
            if (*tooLong)
                return;
            if (count > limit - out.size()) {
                out.append(bytes, limit - out.size());
                *tooLong = true;
                return;
            }
            out.append(bytes, count);
        };
        const auto appendCodePoint = [&](quint32 code) {
            char bytes[4];
            std::size_t count;
            if (code < 0x80) {
                bytes[0] = char(code);
                count = 1;
            } else if (code < 0x800) {
                bytes[0] = char(0xC0 | (code >> 6));
                bytes[1] = char(0x80 | (code & 0x3F));
                count = 2;
            } else if (code < 0x10000) {
                bytes[0] = char(0xE0 | (code >> 12));
                bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
                bytes[2] = char(0x80 | (code & 0x3F));
                count = 3;
            } else {
                bytes[0] = char(0xF0 | (code >> 18));
                bytes[1] = char(0x80 | ((code >> 12) & 0x3F));
                bytes[2] = char(0x80 | ((code >> 6) & 0x3F));
                bytes[3] = char(0x80 | (code & 0x3F));
                count = 4;
            }
            append(bytes, count);
        };
        const auto flushSurrogate = [&] {
            if (highSurrogate >= 0)
                appendCodePoint(quint32(highSurrogate));
            highSurrogate = -1;
        };
        for (;;) {
            const char *run = m_pos;
            while (m_pos != m_end && !kStringStops.stops[static_cast<unsigned char>(*m_pos)])
                ++m_pos;
            if (m_pos != run) {
                flushSurrogate();
                append(run, std::size_t(m_pos - run));
            }
            const int c = peek();
            if (c < 0)
                return unexpected(c, QString());
            if (c == '"') {
                flushSurrogate();
                advance();
                return true;
            }
            if (c < 0x20)
                return fail(tr("This is not a saved scan: a text holds a control character (0x%1) that is not "
                               "escaped.")
                                .arg(c, 2, 16, QLatin1Char('0')),
                            offset());
            if (c != '\\')
                continue;   // the run went on past the end of the buffer
            const qint64 escapeOffset = offset();
            advance();
            const int e = peek();
            if (e < 0)
                return unexpected(e, QString());
            advance();
            if (e != 'u') {
                char decoded;
                switch (e) {
                case '"':
                case '\\':
                case '/':
                    decoded = char(e);
                    break;
                case 'b':
                    decoded = '\b';
                    break;
                case 'f':
                    decoded = '\f';
                    break;
                case 'n':
                    decoded = '\n';
                    break;
                case 'r':
                    decoded = '\r';
                    break;
                case 't':
                    decoded = '\t';
                    break;
                default:
                    return fail(tr("This is not a saved scan: a text holds an unknown escape (\\%1).")
                                    .arg(describeByte(e)),
                                escapeOffset);
                }
                flushSurrogate();
                append(&decoded, 1);
                continue;
            }
            quint32 unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int h = peek();
                int digit;
                if (h >= '0' && h <= '9')
                    digit = h - '0';
                else if (h >= 'a' && h <= 'f')
                    digit = h - 'a' + 10;
                else if (h >= 'A' && h <= 'F')
                    digit = h - 'A' + 10;
                else if (h < 0)
                    return unexpected(h, QString());
                else
                    return fail(tr("This is not a saved scan: a text holds a \\u escape without four hex digits."),
                                escapeOffset);
                unit = unit << 4 | quint32(digit);
                advance();
            }
            if (highSurrogate >= 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
                appendCodePoint(0x10000 + ((quint32(highSurrogate) - 0xD800) << 10) + (unit - 0xDC00));
                highSurrogate = -1;
                continue;
            }
            flushSurrogate();
            if (unit >= 0xD800 && unit <= 0xDBFF)
                highSurrogate = int(unit);
            else
                appendCodePoint(unit);
        }
    }

    bool readNumber(Number &number)
    {
        number = Number();
        int c = peek();
        if (c == '-') {
            number.negative = true;
            advance();
            c = peek();
        }
        if (c == '0') {
            advance();
            c = peek();
        } else if (c >= '1' && c <= '9') {
            // Digit by digit within the buffer, across its end when a number goes on.
            constexpr quint64 kMax = std::numeric_limits<quint64>::max();
            quint64 magnitude = 0;
            do {
                while (m_pos != m_end && *m_pos >= '0' && *m_pos <= '9') {
                    const quint64 digit = quint64(*m_pos++ - '0');
                    if (magnitude < kMax / 10 || (magnitude == kMax / 10 && digit <= kMax % 10))
                        magnitude = magnitude * 10 + digit;
                    else
                        number.overflow = true;
                }
                c = peek();
            } while (c >= '0' && c <= '9');
            number.magnitude = magnitude;
        } else {
            return unexpected(c, tr("a digit"));
        }
        if (c == '.') {
            number.integral = false;
            advance();
            c = peek();
            if (c < '0' || c > '9')
                return unexpected(c, tr("a digit"));
            do {
                advance();
                c = peek();
            } while (c >= '0' && c <= '9');
        }
        if (c == 'e' || c == 'E') {
            number.integral = false;
            advance();
            c = peek();
            if (c == '+' || c == '-') {
                advance();
                c = peek();
            }
            if (c < '0' || c > '9')
                return unexpected(c, tr("a digit"));
            do {
                advance();
                c = peek();
            } while (c >= '0' && c <= '9');
        }
        return true;
    }

    bool readLiteral(const char *literal)
    {
        for (const char *p = literal; *p; ++p) {
            const int c = peek();
            if (c != static_cast<unsigned char>(*p))
                return unexpected(c, QStringLiteral("\"%1\"").arg(QLatin1String(literal)));
            advance();
        }
        return true;
    }

    // Reads past one value of any kind, however nested, without recursion:
    // the open arrays and objects are a stack of bytes.
    bool skipValue()
    {
        std::string &open = m_skipStack;
        open.clear();
        for (;;) {
            // A value.
            int c = peekToken();
            if (c == '[' || c == '{') {
                advance();
                const int inner = peekToken();
                if (inner == (c == '[' ? ']' : '}')) {
                    advance();
                } else {
                    open.push_back(char(c));
                    if (c == '{' && !skipKey())
                        return false;
                    continue;
                }
            } else if (c == '"') {
                bool tooLong;
                if (!readString(m_scratch, 0, &tooLong))
                    return false;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                Number number;
                if (!readNumber(number))
                    return false;
            } else if (c == 't') {
                if (!readLiteral("true"))
                    return false;
            } else if (c == 'f') {
                if (!readLiteral("false"))
                    return false;
            } else if (c == 'n') {
                if (!readLiteral("null"))
                    return false;
            } else {
                return unexpected(c, tr("a value"));
            }
            // What follows a value: the next in its array or object, or their end.
            for (;;) {
                if (open.empty())
                    return true;
                c = peekToken();
                const char top = open.back();
                if (c == ',') {
                    advance();
                    if (top == '{' && !skipKey())
                        return false;
                    break;
                }
                if (c == (top == '[' ? ']' : '}')) {
                    advance();
                    open.pop_back();
                    continue;
                }
                return unexpected(c, top == '[' ? tr("',' or ']'") : tr("',' or '}'"));
            }
        }
    }

    // Reads an object's field name and the colon after it.
    bool skipKey()
    {
        const int c = peekToken();
        if (c != '"')
            return unexpected(c, tr("a field name"));
        bool tooLong;
        if (!readString(m_scratch, 0, &tooLong))
            return false;
        return expect(':');
    }

    // Typed values of known fields.

    // The field being read, for a message.
    QString keyText() const { return QString::fromUtf8(m_key.data(), qsizetype(m_key.size())); }

    bool wrongType(const QString &what, qint64 at)
    {
        if (peek() < 0)
            return fail(truncatedMessage(), offset());
        return fail(tr("The field \"%1\" should hold %2.").arg(keyText(), what), at);
    }

    // A whole number from 0 to max.
    bool readUnsigned(quint64 max, quint64 &value)
    {
        const qint64 at = offset();
        const int c = peekToken();
        if (c != '-' && (c < '0' || c > '9'))
            return wrongType(tr("a whole number"), at);
        Number number;
        if (!readNumber(number))
            return false;
        if (!number.integral)
            return fail(tr("The field \"%1\" should hold a whole number, not a fraction.").arg(keyText()), at);
        if (number.negative && number.magnitude != 0)
            return fail(tr("The field \"%1\" holds a negative number, which it cannot.").arg(keyText()), at);
        if (number.overflow || number.magnitude > max)
            return fail(tr("The field \"%1\" holds a number too large for it.").arg(keyText()), at);
        value = number.magnitude;
        return true;
    }

    bool readInt(int &value)
    {
        const qint64 at = offset();
        const int c = peekToken();
        if (c != '-' && (c < '0' || c > '9'))
            return wrongType(tr("a whole number"), at);
        Number number;
        if (!readNumber(number))
            return false;
        if (!number.integral)
            return fail(tr("The field \"%1\" should hold a whole number, not a fraction.").arg(keyText()), at);
        const quint64 limit = number.negative ? quint64(1) << 31 : (quint64(1) << 31) - 1;
        if (number.overflow || number.magnitude > limit)
            return fail(tr("The field \"%1\" holds a number too large for it.").arg(keyText()), at);
        value = number.negative ? int(-qint64(number.magnitude)) : int(number.magnitude);
        return true;
    }

    bool readBool(bool &value)
    {
        const qint64 at = offset();
        const int c = peekToken();
        if (c == 't') {
            value = true;
            return readLiteral("true");
        }
        if (c == 'f') {
            value = false;
            return readLiteral("false");
        }
        return wrongType(tr("true or false"), at);
    }

    bool readText(std::string &value, std::size_t limit)
    {
        const qint64 at = offset();
        if (peekToken() != '"')
            return wrongType(tr("a text in quotes"), at);
        bool tooLong;
        return readString(value, limit, &tooLong);
    }

    // Objects.

    // Reads the fields of an object (at its '{'), calling field(key) with
    // each name in m_key and the input at its value, which field reads.
    template<typename ReadField>
    bool readObject(ReadField field)
    {
        advance();
        int c = peekToken();
        if (c == '}') {
            advance();
            return true;
        }
        for (;;) {
            if (c != '"')
                return unexpected(c, tr("a field name"));
            bool tooLong;
            if (!readString(m_key, kMaxKeyLength, &tooLong))
                return false;
            if (tooLong)
                m_key.clear();   // no field the reader knows
            if (!expect(':'))
                return false;
            peekToken();
            if (!field())
                return false;
            c = peekToken();
            if (c == '}') {
                advance();
                return true;
            }
            if (c != ',')
                return unexpected(c, tr("',' or '}'"));
            advance();
            c = peekToken();
        }
    }

    bool readMetadata(SavedScanInfo &info)
    {
        return readObject([&] {
            if (m_key == "progname" || m_key == "progver") {
                if (peekToken() != '"')
                    return skipValue();
                bool tooLong;
                if (!readString(m_scratch, kMaxMetadataLength, &tooLong))
                    return false;
                (m_key == "progname" ? info.progname : info.progver) =
                    QString::fromUtf8(m_scratch.data(), qsizetype(m_scratch.size()));
                return true;
            }
            if (m_key == "timestamp") {
                const int c = peekToken();
                if (c != '-' && (c < '0' || c > '9'))
                    return skipValue();
                Number number;
                if (!readNumber(number))
                    return false;
                // A time that is not whole seconds or does not fit is no time.
                if (number.integral && !number.overflow && number.magnitude <= kMaxSize)
                    info.timestamp = number.negative ? -qint64(number.magnitude) : qint64(number.magnitude);
                return true;
            }
            return skipValue();
        });
    }

    // Reads an entry's info object (at its '{') into m_info, its name into m_name.
    bool readInfo()
    {
        ParsedInfo &info = m_info;
        info.reset(offset());
        m_name.clear();
        return readObject([&] {
            switch (fieldOf(m_key)) {
            case Field::Name: {
                info.nameOffset = offset();
                if (peekToken() != '"')
                    return wrongType(tr("a text in quotes"), info.nameOffset);
                info.flags.hasName = true;
                return readString(m_name, ResultTree::kMaxNameLength, &info.flags.nameTooLong);
            }
            case Field::ApparentSize:
                return readUnsigned(kMaxSize, info.size);
            case Field::DiskSize:
                return readUnsigned(kMaxSize, info.sizeOnDisk);
            case Field::Device:
                info.flags.hasDevice = true;
                return readUnsigned(std::numeric_limits<quint64>::max(), info.device);
            case Field::Inode:
                info.flags.hasInode = true;
                return readUnsigned(std::numeric_limits<quint64>::max(), info.inode);
            case Field::LinkCount: {
                quint64 count = 0;
                info.flags.hasLinkCount = true;
                if (!readUnsigned(std::numeric_limits<quint32>::max(), count))
                    return false;
                info.linkCount = quint32(count);
                return true;
            }
            case Field::HardLinked:
                return readBool(info.flags.hardLinked);
            case Field::NotRegular:
                return readBool(info.flags.notRegular);
            case Field::ReadError:
                return readBool(info.flags.readError);
            case Field::Excluded:
                if (!readText(m_scratch, kMaxValueLength))
                    return false;
                info.exclusion = exclusionOf(m_scratch);
                return true;
            case Field::Kind:
                if (!readText(m_scratch, kMaxValueLength))
                    return false;
                // A kind this reader does not know leaves the kind to the other fields.
                info.flags.hasKind = true;
                if (m_scratch == kSavedKindFile)
                    info.kind = EntryKind::File;
                else if (m_scratch == kSavedKindLink)
                    info.kind = EntryKind::Link;
                else if (m_scratch == kSavedKindOther)
                    info.kind = EntryKind::Other;
                else
                    info.flags.hasKind = false;
                return true;
            case Field::State:
                if (!readText(m_scratch, kMaxValueLength))
                    return false;
                // Likewise a state it does not know.
                for (int s = 0; s <= int(TFolderState::FolderLink); ++s) {
                    if (m_scratch == savedScanStateName(TFolderState(s))) {
                        info.state = TFolderState(s);
                        info.flags.hasState = true;
                    }
                }
                return true;
            case Field::Error:
                info.flags.hasError = true;
                return readInt(info.error);
            case Field::AccessTime:
                return readUnsigned(std::numeric_limits<quint64>::max(), info.accessTime);
            case Field::Unknown:
                break;
            }
            return skipValue();
        });
    }

    bool checkName(bool root)
    {
        const ParsedInfo &info = m_info;
        if (!info.flags.hasName)
            return fail(root ? tr("The scanned folder has no name.") : tr("An entry has no name."), info.offset);
        if (info.flags.nameTooLong)
            return fail(tr("A name is longer than %1 bytes, the most a name can be.").arg(ResultTree::kMaxNameLength),
                        info.nameOffset);
        if (m_name.find('\0') != std::string::npos)
            return fail(tr("A name holds a NUL character, which no name can hold."), info.nameOffset);
        if (root)
            return true;
        if (m_name.empty())
            return fail(tr("An entry has an empty name."), info.nameOffset);
        if (m_name.size() <= 2 && (m_name == std::string_view(".") || m_name == std::string_view("..")))
            return fail(tr("An entry is named %1, which is not a name of a file or folder.").arg(quotedName(m_name)),
                        info.nameOffset);
#ifdef Q_OS_WIN
        const bool separator = m_name.find_first_of("/\\") != std::string::npos;
#else
        const bool separator = m_name.find('/') != std::string::npos;
#endif
        if (separator)
            return fail(tr("The name %1 holds a path separator, which no name can hold.").arg(quotedName(m_name)),
                        info.nameOffset);
        return true;
    }

    bool nameEntry(ResultTree::Entry &entry)
    {
        if (!m_tree->setName(entry, m_name))
            return fail(tr("The saved scan's names take more room than Kestrune can hold."), m_info.nameOffset);
        return true;
    }

    // Room for one more record.
    bool roomForRecord()
    {
        if (m_tree->size() + m_pending.size() >= m_maxRecords)
            return fail(tr("The saved scan holds more entries than Kestrune can hold (%1 at most).")
                            .arg(QString::number(quint64(m_maxRecords))),
                        m_info.offset);
        return true;
    }

    // The state an entry's own fields give a folder, and whether its entries
    // may still change it.
    void folderState(TFolderState &state, bool &given) const
    {
        const ParsedInfo &info = m_info;
        given = true;
        if (info.flags.hasState) {
            state = info.state;
        } else if (info.exclusion == Exclusion::OtherFileSystem) {
            state = TFolderState::FileSystemMount;
        } else if (info.exclusion == Exclusion::KernelFileSystem) {
            state = TFolderState::KernelFileSystem;
        } else if (info.exclusion == Exclusion::FolderLink) {
            state = TFolderState::FolderLink;
        } else {
            state = TFolderState::Listed;
            given = false;
        }
    }

    void recordError(std::size_t record, const ParsedInfo &info)
    {
        if (info.flags.hasError && info.error != 0)
            m_pendingErrors.emplace_back(record, info.error);
    }

    // A folder's array (at its '['): its info, and the folder opened.
    bool openFolder()
    {
        const qint64 at = offset();
        advance();
        const int c = peekToken();
        if (c != '{') {
            if (c < 0)
                return unexpected(c, QString());
            return fail(tr("A folder's first element should be an object that describes it, but it is not."),
                        offset());
        }
        const bool root = m_open.empty();
        if (!readInfo() || !checkName(root))
            return false;
        const ParsedInfo &info = m_info;
        OpenFolder folder;
        folder.offset = at;
        folder.readError = info.flags.readError;
        folderState(folder.state, folder.stateGiven);
        ResultTree::Entry entry;
        entry.setKind(EntryKind::Folder);
        entry.setLastAccess(info.accessTime);
        entry.setSizeOnDisk(info.sizeOnDisk);
        entry.setExcluded(info.exclusion == Exclusion::Pattern);
        if (!nameEntry(entry))
            return false;
        if (root) {
            folder.record = OpenFolder::kRootRecord;
            folder.device = info.flags.hasDevice ? info.device : 0;
            m_tree->entry(ResultTree::kRoot) = entry;
            if (info.flags.hasError)
                m_tree->setError(ResultTree::kRoot, info.error);
        } else {
            if (!roomForRecord())
                return false;
            const OpenFolder &parent = m_open.back();
            folder.record = m_pending.size();
            folder.device = info.flags.hasDevice ? info.device : parent.device;
            recordError(folder.record, info);
            m_pending.push(entry);
        }
        folder.firstChild = m_pending.size();
        m_open.push_back(folder);
        return true;
    }

    // An entry's object (at its '{'): a file, or a folder left out.
    bool readObjectEntry()
    {
        if (!readInfo() || !checkName(false) || !roomForRecord())
            return false;
        const ParsedInfo &info = m_info;
        OpenFolder &parent = m_open.back();
        ResultTree::Entry entry;
        // ncdu writes what it excluded by name as an object, folder or not:
        // taken for a folder unless Kestrune's own kind says otherwise.
        EntryKind kind = EntryKind::File;
        if (info.flags.hasKind)
            kind = info.kind;
        else if (info.exclusion != Exclusion::None)
            kind = EntryKind::Folder;
        else if (info.flags.notRegular)
            kind = EntryKind::Other;
        entry.setKind(kind);
        entry.setLastAccess(info.accessTime);
        // A size on disk left out is 0, as writers leave out what is 0.
        entry.setSizeOnDisk(info.sizeOnDisk);
        entry.setExcluded(info.exclusion == Exclusion::Pattern);
        if (kind == EntryKind::Folder) {
            TFolderState state;
            bool given;
            folderState(state, given);
            if (!given && info.flags.readError)
                state = TFolderState::Unreadable;
            entry.setState(state);
        } else {
            entry.setSize(info.size);
            if (info.flags.hasState)
                entry.setState(info.state);
            if (info.flags.hasInode && (info.flags.hardLinked || (info.flags.hasLinkCount && info.linkCount > 1))) {
                const quint32 links = info.flags.hasLinkCount ? info.linkCount : 2;
                // Given to the record once it has its place in the tree.
                m_pendingLinks.emplace_back(m_pending.size(),
                                            ResultTree::HardLink{info.flags.hasDevice ? info.device : parent.device,
                                                                 info.inode, links});
            }
            if (info.flags.readError)
                parent.childReadError = true;
        }
        if (!nameEntry(entry))
            return false;
        recordError(m_pending.size(), info);
        m_pending.push(entry);
        return true;
    }

    bool sameName(std::size_t a, std::size_t b) { return pendingName(a) == pendingName(b); }
    std::string_view pendingName(std::size_t index) { return m_tree->name(m_pending.at(index)); }

    bool duplicate(std::size_t record, const OpenFolder &folder)
    {
        return fail(tr("Two entries in one folder are both named %1.").arg(quotedName(pendingName(record))),
                    folder.offset);
    }

    // Fails when two of the folder's children share a name. Names are
    // compared only where their hashes agree: pair by pair in small folders,
    // through the hashes sorted in large ones (a folder of millions of entries
    // needs no set of its names).
    bool checkNames(const OpenFolder &folder, std::size_t count)
    {
        if (count < 2)
            return true;
        const std::size_t first = folder.firstChild;
        m_keys.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            m_keys[i] = quint64(nameHash(pendingName(first + i))) << 32 | quint64(i);
        if (count <= kPairwiseDuplicateCheck) {
            for (std::size_t i = 1; i < count; ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if ((m_keys[i] >> 32) == (m_keys[j] >> 32) && sameName(first + i, first + j))
                        return duplicate(first + i, folder);
                }
            }
            return true;
        }
        std::sort(m_keys.begin(), m_keys.end());
        for (std::size_t begin = 0; begin < count;) {
            std::size_t end = begin + 1;
            while (end < count && (m_keys[end] >> 32) == (m_keys[begin] >> 32))
                ++end;
            if (end - begin == 2) {
                if (sameName(first + quint32(m_keys[begin]), first + quint32(m_keys[begin + 1])))
                    return duplicate(first + quint32(m_keys[begin + 1]), folder);
            } else if (end - begin > 2) {
                // However many names share a hash, sorting them keeps this n log n.
                m_group.clear();
                for (std::size_t k = begin; k < end; ++k)
                    m_group.push_back(quint32(m_keys[k]));
                std::sort(m_group.begin(), m_group.end(),
                          [&](quint32 a, quint32 b) { return pendingName(first + a) < pendingName(first + b); });
                for (std::size_t k = 1; k < m_group.size(); ++k) {
                    if (sameName(first + m_group[k - 1], first + m_group[k]))
                        return duplicate(first + m_group[k], folder);
                }
            }
            begin = end;
        }
        if (count > kKeptKeys)
            std::vector<quint64>().swap(m_keys);   // not held through the rest of the file
        return true;
    }

    // The folder's array ended: its children go into the tree as one block.
    bool closeFolder()
    {
        const OpenFolder folder = m_open.back();
        m_open.pop_back();
        const std::size_t count = m_pending.size() - folder.firstChild;
        if (!checkNames(folder, count))
            return false;
        ResultTree::Index first = 0;
        if (count != 0) {
            // A chunk at a time, letting go of what was moved: a folder of
            // millions of entries is not held twice over.
            for (std::size_t moved = 0; moved < count;) {
                const std::size_t step = std::min(count - moved, PendingEntries::kChunkEntries);
                const ResultTree::Index at = m_tree->appendEntries(step);
                if (at == ResultTree::kNoRoom)
                    return fail(tr("The saved scan holds more entries than Kestrune can hold."), folder.offset);
                if (moved == 0)
                    first = at;
                for (std::size_t i = 0; i < step; ++i)
                    m_tree->entry(ResultTree::Index(at + i)) = m_pending.at(folder.firstChild + moved + i);
                moved += step;
                m_pending.release(folder.firstChild, folder.firstChild + moved);
            }
            while (!m_pendingErrors.empty() && m_pendingErrors.back().first >= folder.firstChild) {
                const auto &[record, error] = m_pendingErrors.back();
                m_tree->setError(ResultTree::Index(first + (record - folder.firstChild)), error);
                m_pendingErrors.pop_back();
            }
            // In record order, as the tree keeps them.
            auto links = std::lower_bound(m_pendingLinks.begin(), m_pendingLinks.end(), folder.firstChild,
                                          [](const auto &link, std::size_t record) { return link.first < record; });
            for (auto it = links; it != m_pendingLinks.end(); ++it)
                m_tree->setHardLink(ResultTree::Index(first + (it->first - folder.firstChild)), it->second);
            m_pendingLinks.erase(links, m_pendingLinks.end());
            m_pending.shrink(folder.firstChild);
        }
        TFolderState state = folder.state;
        if (!folder.stateGiven) {
            if (folder.readError)
                state = count != 0 ? TFolderState::PartlyRead : TFolderState::Unreadable;
            else if (folder.childReadError)
                state = TFolderState::PartlyRead;
        }
        ResultTree::Entry &entry = folder.record == OpenFolder::kRootRecord ? m_tree->entry(ResultTree::kRoot)
                                                                             : m_pending.at(folder.record);
        entry.setChildren(first, ResultTree::Index(count));
        entry.setState(state);
        return true;
    }

    // The whole document.

    bool readDocument(SavedScanInfo &info)
    {
        // Enough of the start to know compressed and binary files by their signatures.
        while (m_end - m_pos < 8 && !m_atEnd && !failed()) {
            const qint64 count = m_in.read(m_end, qint64(kReadBufferBytes) - (m_end - m_buffer.get()));
            if (count > 0)
                m_end += count;
            else if (count < 0 && !m_in.atEnd())
                return fail(tr("The file could not be read: %1").arg(m_in.errorString()), offset());
            else if (count < 0 || !m_in.isSequential() || !m_in.waitForReadyRead(-1))
                m_atEnd = true;
        }
        if (m_progress && m_end != m_pos)
            m_progress(m_end - m_pos);
        const std::string_view start(m_pos, std::size_t(m_end - m_pos));
        if (start.empty())
            return fail(tr("This is not a saved scan: the file is empty."), 0);
        if (start.substr(0, 4) == std::string_view("\x28\xb5\x2f\xfd", 4))
            return fail(tr("This saved scan is compressed with zstd. Decompress it first (zstd -d FILE) and open the "
                           "file that gives."),
                        0);
        if (start.substr(0, 2) == std::string_view("\x1f\x8b", 2))
            return fail(tr("This file is compressed with gzip. Decompress it first (gunzip FILE) and open the file "
                           "that gives."),
                        0);
        if (start.substr(0, 8) == std::string_view("\xbfncduEX1", 8))
            return fail(tr("This saved scan is in ncdu's binary format, which Kestrune does not read. Convert it to "
                           "JSON first (ncdu -f FILE -o FILE.json) and open that."),
                        0);
        if (peekToken() != '[')
            return fail(tr("This is not a saved scan: it does not start with '['."), offset());
        advance();

        // The format's version.
        const auto readVersion = [&](quint64 &version) {
            const qint64 at = offset();
            const int c = peekToken();
            if (c < 0)
                return unexpected(c, QString());
            Number number;
            if ((c != '-' && (c < '0' || c > '9')) || !readNumber(number) || !number.integral || number.negative)
                return fail(tr("This is not a saved scan: it does not start with the format's version."), at);
            version = number.overflow ? std::numeric_limits<quint64>::max() : number.magnitude;
            return true;
        };
        quint64 major = 0;
        const qint64 majorOffset = offset();
        if (!readVersion(major))
            return false;
        if (major != 1)
            return fail(tr("This saved scan is in version %1 of the format, which Kestrune does not read (it reads "
                           "version 1).")
                            .arg(QString::number(major)),
                        majorOffset);
        quint64 minor = 0;
        if (!expect(',') || !readVersion(minor))
            return false;
        info.minorVersion = int(std::min<quint64>(minor, quint64(std::numeric_limits<int>::max())));

        if (!expect(','))
            return false;
        int c = peekToken();
        if (c != '{') {
            if (c < 0)
                return unexpected(c, QString());
            return fail(tr("This is not a saved scan: its third element should be an object that describes the "
                           "scan, but it is not."),
                        offset());
        }
        if (!readMetadata(info))
            return false;
        c = peekToken();
        if (c == ',') {
            advance();
            c = peekToken();
        } else if (c != ']') {
            return unexpected(c, tr("',' or ']'"));
        }
        if (c != '[') {
            if (c < 0)
                return unexpected(c, QString());
            return fail(tr("This is not a saved scan: its fourth element should be the scanned folder (an array), "
                           "but it is not."),
                        offset());
        }
        m_tree = std::make_unique<ResultTree>();
        m_tree->appendEntries(1);   // the root, filled in as it is read
        if (!openFolder())
            return false;
        while (!m_open.empty()) {
            c = peekToken();
            if (c == ']') {
                advance();
                if (!closeFolder())
                    return false;
                continue;
            }
            if (c != ',')
                return unexpected(c, tr("',' or ']'"));
            advance();
            c = peekToken();
            if (c == '[') {
                if (!openFolder())
                    return false;
            } else if (c == '{') {
                if (!readObjectEntry())
                    return false;
            } else if (c < 0) {
                return unexpected(c, QString());
            } else {
                return fail(tr("Each entry of a folder should be an object (a file) or an array (a folder), but one "
                               "is neither."),
                            offset());
            }
        }

        // Elements a later minor version may add after the folder.
        for (;;) {
            c = peekToken();
            if (c == ']') {
                advance();
                break;
            }
            if (c != ',')
                return unexpected(c, tr("',' or ']'"));
            advance();
            if (!skipValue())
                return false;
        }
        c = peekToken();
        if (c >= 0)
            return fail(tr("There is more in the file after the end of the saved scan."), offset());
        return !failed();
    }

    QIODevice &m_in;
    const std::atomic_bool *m_stop;
    const std::function<void(qint64)> &m_progress;
    const std::size_t m_maxRecords;
    std::unique_ptr<char[]> m_buffer;
    char *m_pos;
    char *m_end;
    qint64 m_base = 0;   // the offset of the buffer's first byte
    bool m_atEnd = false;
    SavedScanError m_error;

    std::unique_ptr<ResultTree> m_tree;
    std::vector<OpenFolder> m_open;
    PendingEntries m_pending;
    std::vector<std::pair<std::size_t, int>> m_pendingErrors;   // by pending record, in their order
    std::vector<std::pair<std::size_t, ResultTree::HardLink>> m_pendingLinks;   // the same for hard links
    ParsedInfo m_info;
    std::string m_key;
    std::string m_name;
    std::string m_scratch;
    std::string m_skipStack;
    std::vector<quint64> m_keys;
    std::vector<quint32> m_group;
};

} // namespace

QString SavedScanError::text() const
{
    if (offset < 0)
        return message;
    return QCoreApplication::translate("SavedScan", "%1 (at byte %2)").arg(message, QString::number(offset));
}

std::unique_ptr<ResultTree> readSavedScanWithLimit(QIODevice &in, SavedScanInfo *info, SavedScanError *error,
                                                   const std::atomic_bool *stop,
                                                   const std::function<void(qint64)> &progress,
                                                   std::size_t maxRecords)
{
    SavedScanReader reader(in, stop, progress, maxRecords);
    return reader.read(info, error);
}

std::unique_ptr<ResultTree> readSavedScan(QIODevice &in, SavedScanInfo *info, SavedScanError *error,
                                          const std::atomic_bool *stop, const std::function<void(qint64)> &progress)
{
    return readSavedScanWithLimit(in, info, error, stop, progress, ResultTree::kNoRoom);
}

std::unique_ptr<ResultTree> openScanFile(const QString &fileName, SavedScanInfo *info, SavedScanError *error,
                                         const std::atomic_bool *stop, const std::function<void(qint64)> &progress)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = {tr("Cannot open %1: %2").arg(fileName, file.errorString()), -1};
        return nullptr;
    }
    return readSavedScan(file, info, error, stop, progress);
}

} // namespace DiskUsageGlobal
