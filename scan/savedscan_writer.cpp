// SPDX-License-Identifier: GPL-3.0-or-later
#include "savedscan.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QSaveFile>

#include "savedscan_p.h"

namespace DiskUsageGlobal {

namespace {

// Flushed to the device once it holds this much; an entry's worst case (a
// name of 65,535 control bytes, each six bytes escaped) fits on top of it.
constexpr std::size_t kFlushBytes = std::size_t(1) << 20;
constexpr std::size_t kFixedFieldBytes = 640;   // every field of an entry but its name, at their longest
constexpr std::size_t kEntryBytesMax = kFixedFieldBytes + 6 * ResultTree::kMaxNameLength;
// Entries written between two looks at the stop flag and two progress calls.
constexpr quint64 kEntriesPerCheck = 1 << 16;

QString tr(const char *text)
{
    return QCoreApplication::translate("SavedScan", text);
}

// Bytes a name cannot hold as they are in a JSON string.
struct EscapeTable
{
    bool escaped[256] = {};
    constexpr EscapeTable()
    {
        for (int c = 0; c < 0x20; ++c)
            escaped[c] = true;
        escaped[0x7F] = true;
        escaped[int('"')] = true;
        escaped[int('\\')] = true;
    }
};
constexpr EscapeTable kEscapes;

// The output as it is made: entries go into a buffer with room for the
// largest one, which goes to the device whenever it fills.
class ScanWriter
{
public:
    explicit ScanWriter(QIODevice &out)
        : m_out(out)
        , m_buffer(kFlushBytes + kEntryBytesMax)
        , m_used(0)
    {
    }

    // Makes room for one more entry, writing out what the buffer holds when
    // it is full; false when the device fails.
    bool prepareEntry()
    {
        return m_used <= kFlushBytes || flush();
    }
    bool flush()
    {
        std::size_t done = 0;
        while (done < m_used) {
            const qint64 written = m_out.write(m_buffer.data() + done, qint64(m_used - done));
            if (written <= 0)
                return false;
            done += std::size_t(written);
        }
        m_used = 0;
        return true;
    }

    void put(char c) { m_buffer[m_used++] = c; }
    void put(std::string_view text)
    {
        // An empty view (an empty name's) may point nowhere, which memcpy must not be given.
        if (text.empty())
            return;
        std::memcpy(m_buffer.data() + m_used, text.data(), text.size());
        m_used += text.size();
    }
    void putUnsigned(quint64 value)
    {
        char digits[20];
        int count = 0;
        do {
            digits[19 - count++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        put(std::string_view(digits + 20 - count, std::size_t(count)));
    }
    void putSigned(qint64 value)
    {
        if (value < 0) {
            put('-');
            putUnsigned(quint64(0) - quint64(value));
        } else {
            putUnsigned(quint64(value));
        }
    }
    // A JSON string holding the bytes as they are (names need not be UTF-8),
    // with quotes, backslashes and control bytes escaped as ncdu escapes them.
    void putString(std::string_view bytes)
    {
        put('"');
        const char *run = bytes.data();
        const char *const end = run + bytes.size();
        for (const char *p = run; p != end; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (!kEscapes.escaped[c])
                continue;
            put(std::string_view(run, std::size_t(p - run)));
            run = p + 1;
            if (c == '"' || c == '\\') {
                put('\\');
                put(char(c));
            } else {
                static constexpr char kHex[] = "0123456789abcdef";
                put("\\u00");
                put(kHex[c >> 4]);
                put(kHex[c & 15]);
            }
        }
        put(std::string_view(run, std::size_t(end - run)));
        put('"');
    }
    // For text the program made (metadata): in UTF-8, escaped the same way.
    void putText(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8().left(qsizetype(ResultTree::kMaxNameLength));
        putString(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }

private:
    QIODevice &m_out;
    std::vector<char> m_buffer;
    std::size_t m_used;
};

const char *excludedValue(const ResultTree::Entry &entry)
{
    if (entry.excluded())
        return "pattern";
    if (!entry.isFolder())
        return nullptr;
    switch (entry.state()) {
    case TFolderState::FileSystemMount:
    case TFolderState::OtherMount:
    case TFolderState::BindMount:
    case TFolderState::Subvolume:
    case TFolderState::Cycle:
        return "otherfs";
    case TFolderState::KernelFileSystem:
        return "kernfs";
    case TFolderState::FolderLink:
        return "frmlnk";
    default:
        return nullptr;
    }
}

// The info object of one record: what the format says of it, then what only
// Kestrune reads. Fields are left out where they hold what a reader assumes.
void writeInfo(ScanWriter &writer, const ResultTree &tree, ResultTree::Index index)
{
    const ResultTree::Entry &entry = tree.entry(index);
    const bool folder = entry.isFolder();
    writer.put("{\"name\":");
    writer.putString(tree.name(entry));
    if (!folder && entry.size() != 0) {
        writer.put(",\"asize\":");
        writer.putUnsigned(entry.size());
    }
    if (entry.sizeOnDisk() != 0) {
        writer.put(",\"dsize\":");
        writer.putUnsigned(entry.sizeOnDisk());
    }
    if (const ResultTree::HardLink *link = folder ? nullptr : tree.hardLink(index)) {
        // ncdu tells links apart by device and inode; a file's own dev is its
        // device (and nothing else's: no folder here carries one to inherit).
        if (link->device != 0) {
            writer.put(",\"dev\":");
            writer.putUnsigned(link->device);
        }
        writer.put(",\"ino\":");
        writer.putUnsigned(link->inode);
        writer.put(",\"nlink\":");
        writer.putUnsigned(link->linkCount);
        writer.put(",\"hlnkc\":true");
    }
    if (entry.kind() == EntryKind::Link || entry.kind() == EntryKind::Other)
        writer.put(",\"notreg\":true");
    const TListResult result = tree.listResult(index);
    if (folder && result.unreadable())
        writer.put(",\"read_error\":true");
    if (const char *excluded = excludedValue(entry)) {
        writer.put(",\"excluded\":\"");
        writer.put(excluded);
        writer.put('"');
    }
    // A reader takes notreg for Other, and an object with excluded for a
    // folder: the kind says where that is not so.
    if (entry.kind() == EntryKind::Link) {
        writer.put(",\"kestrune_kind\":\"");
        writer.put(kSavedKindLink);
        writer.put('"');
    } else if (!folder && entry.excluded()) {
        writer.put(",\"kestrune_kind\":\"");
        writer.put(entry.kind() == EntryKind::Other ? kSavedKindOther : kSavedKindFile);
        writer.put('"');
    }
    if (entry.lastAccess() != 0) {
        writer.put(",\"kestrune_atime\":");
        writer.putUnsigned(entry.lastAccess());
    }
    if (result.state != TFolderState::Listed) {
        writer.put(",\"kestrune_state\":\"");
        writer.put(savedScanStateName(result.state));
        writer.put('"');
    }
    if (result.state != TFolderState::Listed || result.error != 0) {
        writer.put(",\"kestrune_error\":");
        writer.putSigned(result.error);
    }
    writer.put('}');
}

// A folder is an array of its info and its children; an excluded folder
// without children is an object, as ncdu writes what it excluded by name.
bool writtenAsArray(const ResultTree::Entry &entry)
{
    return entry.isFolder() && !(entry.excluded() && entry.childCount() == 0);
}

bool failWith(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

const char *savedScanStateName(TFolderState state)
{
    switch (state) {
    case TFolderState::Listed:
        return "listed";
    case TFolderState::Unreadable:
        return "unreadable";
    case TFolderState::PartlyRead:
        return "partly_read";
    case TFolderState::Replaced:
        return "replaced";
    case TFolderState::FileSystemMount:
        return "filesystem_mount";
    case TFolderState::OtherMount:
        return "other_mount";
    case TFolderState::BindMount:
        return "bind_mount";
    case TFolderState::Subvolume:
        return "subvolume";
    case TFolderState::Cycle:
        return "cycle";
    case TFolderState::KernelFileSystem:
        return "kernel_file_system";
    case TFolderState::FolderLink:
        return "folder_link";
    }
    return "listed";
}

bool writeSavedScan(const ResultTree &tree, QIODevice &out, const SavedScanInfo &info, QString *error,
                    const std::atomic_bool *stop, const std::function<void(quint64)> &progress)
{
    if (tree.isEmpty())
        return failWith(error, tr("There is no scan to save."));
    const auto writeFailed = [&] {
        return failWith(error, tr("The scan could not be written: %1").arg(out.errorString()));
    };

    ScanWriter writer(out);
    writer.put("[1,2,{\"progname\":\"kestrune\",\"progver\":");
    writer.putText(info.progver);
    writer.put(",\"timestamp\":");
    writer.putSigned(info.timestamp);
    writer.put("},\n[");
    if (!writer.prepareEntry())
        return writeFailed();
    writeInfo(writer, tree, ResultTree::kRoot);

    // The folders on the way down, each with the next of its children to write.
    struct Level
    {
        ResultTree::Index next;
        ResultTree::Index end;
    };
    std::vector<Level> path;
    const ResultTree::Entry &root = tree.entry(ResultTree::kRoot);
    path.push_back({root.firstChild(), root.firstChild() + root.childCount()});
    quint64 written = 1;
    while (!path.empty()) {
        Level &level = path.back();
        if (!writer.prepareEntry())
            return writeFailed();
        if (level.next == level.end) {
            writer.put(']');
            path.pop_back();
            continue;
        }
        const ResultTree::Index index = level.next++;
        const ResultTree::Entry &entry = tree.entry(index);
        writer.put(",\n");
        if (writtenAsArray(entry)) {
            writer.put('[');
            writeInfo(writer, tree, index);
            if (entry.childCount() != 0)
                path.push_back({entry.firstChild(), entry.firstChild() + entry.childCount()});
            else
                writer.put(']');
        } else {
            writeInfo(writer, tree, index);
        }
        if (++written % kEntriesPerCheck == 0) {
            if (stop && stop->load(std::memory_order_relaxed))
                return failWith(error, tr("Saving the scan was stopped."));
            if (progress)
                progress(written);
        }
    }
    if (!writer.prepareEntry())
        return writeFailed();
    writer.put("]\n");
    if (!writer.flush())
        return writeFailed();
    if (progress)
        progress(written);
    return true;
}

bool saveScanFile(const ResultTree &tree, const QString &fileName, const SavedScanInfo &info, QString *error,
                  const std::atomic_bool *stop, const std::function<void(quint64)> &progress)
{
    QSaveFile file(fileName);
    const QString shown = QDir::toNativeSeparators(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failWith(error, tr("Cannot save the scan as %1: %2").arg(shown, file.errorString()));
    QString cause;
    if (!writeSavedScan(tree, file, info, &cause, stop, progress)) {
        // Leaves the file that was there alone: the temporary one goes.
        file.cancelWriting();
        return failWith(error, tr("Cannot save the scan as %1: %2").arg(shown, cause));
    }
    if (!file.commit())
        return failWith(error, tr("Cannot save the scan as %1: %2").arg(shown, file.errorString()));
    return true;
}

} // namespace DiskUsageGlobal
