// SPDX-License-Identifier: GPL-3.0-or-later
// Saved scans: trees saved and opened again, files as ncdu and gdu write them,
// damaged and hostile files, and (on Linux) ncdu and gdu themselves opening
// what Kestrune saves and saving what Kestrune opens.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#ifdef __linux__
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "direnum.h"
#include "resulttree.h"
#include "savedscan.h"
#include "savedscan_p.h"
#include "savedscantrees.h"
#include "scantestsupport.h"

using namespace DiskUsageGlobal;
using namespace SavedScanTrees;

namespace {

// The length is passed on its own because a string_view ends with no NUL and a name may hold any
// byte; the bytes are copied, so the result stays good after the tree it came from is gone.
QByteArray toBytes(std::string_view view)
{
    return QByteArray(view.data(), qsizetype(view.size()));
}

// A name's bytes as a test reads them: printable ASCII as it is, the rest as \xNN.
QString printable(std::string_view name)
{
    // Works byte by byte and decodes nothing, so names that are no valid UTF-8 stay distinct in a
    // failure message and in the expected texts. The backslash is escaped as well, as \x5c: were
    // it copied, a name holding the four characters \x01 would look the same as one holding the
    // byte 1.
    QString text;
    for (const char c : name) {
        // Where char is signed, the byte 0xFF would be -1 without this cast, and the range test
        // and the hex digits would both work on a negative number.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            text += QLatin1Char(char(byte));
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text;
}

// Gives the word that describe() puts after the name, so the expected texts of the tables depend
// on these spellings. The switch has no default, which lets a compiler point out a kind added
// later; the last return is for a value that is none of the four.
const char *kindName(EntryKind kind)
{
    switch (kind) {
    case EntryKind::File:
        return "file";
    case EntryKind::Folder:
        return "folder";
    case EntryKind::Link:
        return "link";
    case EntryKind::Other:
        return "other";
    }
    return "?";
}

// What a test says of one record, all that a saved scan keeps of it.
QString describe(const ResultTree &tree, ResultTree::Index index)
{
    // Each field is added only where it differs from its plain value, which keeps the expected
    // texts short: a file of 300 bytes and nothing else is "f2 file size=300". compareTrees() and
    // dumpTree() see a record only through this text and its children, so a field that is to
    // survive saving must be added here or its loss goes unnoticed.
    const ResultTree::Entry &entry = tree.entry(index);
    QString text = printable(tree.name(entry)) + QLatin1Char(' ') + QLatin1String(kindName(entry.kind()));
    if (entry.size() != 0)
        text += QStringLiteral(" size=%1").arg(entry.size());
    if (entry.sizeOnDisk() != 0)
        text += QStringLiteral(" disk=%1").arg(entry.sizeOnDisk());
    if (entry.lastAccess() != 0)
        text += QStringLiteral(" atime=%1").arg(entry.lastAccess());
    if (entry.state() != TFolderState::Listed)
        text += QStringLiteral(" state=%1").arg(QLatin1String(savedScanStateName(entry.state())));
    // Tested apart from the state, since a folder that was listed may carry an error too:
    // everyKindTree() holds one with error 7 and the state Listed.
    if (tree.error(index) != 0)
        text += QStringLiteral(" error=%1").arg(tree.error(index));
    if (entry.excluded())
        text += QStringLiteral(" excluded");
    // A null pointer means that the record is no hard link. Device, inode and count are printed
    // together, so a link read with device 0 differs from one that took its folder's device.
    if (const ResultTree::HardLink *link = tree.hardLink(index))
        text += QStringLiteral(" link=%1:%2:%3").arg(link->device).arg(link->inode).arg(link->linkCount);
    return text;
}

// Every record, depth first in child order, one line each, indented by depth.
QString dumpTree(const ResultTree &tree)
{
    // Keeps its own stack of record and depth instead of calling itself, so a deeply nested tree
    // does not use up the call stack.
    QStringList lines;
    std::vector<std::pair<ResultTree::Index, int>> stack{{ResultTree::kRoot, 0}};
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        lines << QString(depth * 2, QLatin1Char(' ')) + describe(tree, index);
        const ResultTree::Entry &entry = tree.entry(index);
        // Children go on the stack last to first, so the first is taken off next and its whole
        // subtree is printed before its sibling. With three children, i runs 2, 1, 0; with none,
        // the test fails before anything is pushed.
        for (ResultTree::Index i = entry.childCount(); i-- > 0;)
            stack.emplace_back(entry.firstChild() + i, depth + 1);
    }
    return lines.join(QLatin1Char('\n'));
}

// The first difference between two trees, record by record in child order;
// empty when they hold the same.
QString compareTrees(const ResultTree &expected, const ResultTree &actual)
{
    // The walk below meets only records that hang from the root; comparing the sizes first also
    // catches records that were read but belong to no folder.
    if (expected.size() != actual.size())
        return QStringLiteral("%1 records expected, %2 read").arg(expected.size()).arg(actual.size());
    // Holds pairs of indices, one for each tree, because the same record may lie at different
    // places in the two: the walk pairs records by their position among their folder's children,
    // not by index.
    std::vector<std::pair<ResultTree::Index, ResultTree::Index>> stack{{ResultTree::kRoot, ResultTree::kRoot}};
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        const ResultTree::Entry &x = expected.entry(a);
        const ResultTree::Entry &y = actual.entry(b);
        const QString left = describe(expected, a);
        const QString right = describe(actual, b);
        // Equal child counts are checked before children are paired, so the second tree's indices
        // in the loop below stay within its folder. The texts are cut to 200 characters, as a name
        // may run to tens of thousands of bytes.
        if (left != right || x.childCount() != y.childCount())
            return QStringLiteral("expected \"%1\" with %2 children, read \"%3\" with %4")
                .arg(left.left(200))
                .arg(x.childCount())
                .arg(right.left(200))
                .arg(y.childCount());
        for (ResultTree::Index i = 0; i < x.childCount(); ++i)
            stack.emplace_back(x.firstChild() + i, y.firstChild() + i);
    }
    return {};
}

// A failure is only warned of here, and whatever was written before it is returned; the caller
// notices it when the bytes differ from what it expects or do not read back. Tests of the failures
// themselves call writeSavedScan() directly.
QByteArray writeToBytes(const ResultTree &tree, const SavedScanInfo &info = {})
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (!writeSavedScan(tree, buffer, info, &error))
        qWarning("writing failed: %s", qPrintable(error));
    return buffer.data();
}

// Returns null when the document is refused. error and info may be left out; a caller that wants
// the place of a fault or the metadata passes them in, and they are handed on to the reader as
// they are.
std::unique_ptr<ResultTree> readBytes(const QByteArray &document, SavedScanError *error = nullptr,
                                      SavedScanInfo *info = nullptr)
{
    QBuffer buffer;
    buffer.setData(document);
    buffer.open(QIODevice::ReadOnly);
    return readSavedScan(buffer, info, error);
}

// The trees the round trip writes and reads.

using TreeMaker = std::unique_ptr<ResultTree> (*)();

// Each entry is there for one thing a saved scan must keep, and its name says which. The names
// differ, as two equal ones in a folder would make the reader refuse the file, and
// peersReadKestruneFiles() looks for "largest" by name, so renaming that one leaves its size as it
// is for gdu.
std::unique_ptr<ResultTree> everyKindTree()
{
    Node root = folder("/home/user/scanned", {
        with(file("plain", 1234), [](Node &n) {
            // The size on disk lies above the size here and far below it in the sparse file that
            // follows, so neither can be derived from the other.
            n.sizeOnDisk = 4096;
            n.lastAccess = 133488327031234567ull;
        }),
        with(file("sparse", quint64(1) << 40), [](Node &n) { n.sizeOnDisk = 8192; }),
        file("placeholder, no blocks", 1 << 20),
        file("empty"),
        with(file("link", 3), [](Node &n) { n.kind = EntryKind::Link; }),
        with(file("fifo"), [](Node &n) { n.kind = EntryKind::Other; }),
        with(file("largest", quint64(std::numeric_limits<qint64>::max())),
             [](Node &n) { n.lastAccess = std::numeric_limits<quint64>::max(); }),
        with(file("hard one", 5000), [](Node &n) { n.link = ResultTree::HardLink{65024, 10961332, 2}; }),
        with(file("hard two", 5000), [](Node &n) { n.link = ResultTree::HardLink{65024, 10961332, 2}; }),
        with(file("hard, no device", 7), [](Node &n) { n.link = ResultTree::HardLink{0, 0, 3}; }),
        with(file("hard link of a pipe"), [](Node &n) {
            n.kind = EntryKind::Other;
            // A count of 1 must still come back as a link. A document that gives an inode and
            // "nlink":1 without "hlnkc" reads as a plain file (the row "one link" of
            // readsDocuments_data()), so the mark has to be written along with the count.
            n.link = ResultTree::HardLink{1, 2, 1};
        }),
        with(folder("unreadable"), [](Node &n) {
            n.state = TFolderState::Unreadable;
            n.error = 13;
        }),
        with(folder("partly read", {file("what was read", 10)}), [](Node &n) {
            // Partly read folders come with a child and without any. On "read_error" alone the
            // reader would take the second for unreadable, so this pair checks that the state
            // itself is kept.
            n.state = TFolderState::PartlyRead;
            n.error = 5;
            n.lastAccess = 42;
        }),
        with(folder("partly read, nothing listed"), [](Node &n) { n.state = TFolderState::PartlyRead; }),
        with(folder("replaced"), [](Node &n) {
            n.state = TFolderState::Replaced;
            n.error = 2;
        }),
        with(folder("mount"), [](Node &n) { n.state = TFolderState::FileSystemMount; }),
        with(folder("network"), [](Node &n) { n.state = TFolderState::OtherMount; }),
        with(folder("bind"), [](Node &n) { n.state = TFolderState::BindMount; }),
        with(folder("subvolume"), [](Node &n) { n.state = TFolderState::Subvolume; }),
        with(folder("cycle"), [](Node &n) { n.state = TFolderState::Cycle; }),
        with(folder("proc"), [](Node &n) { n.state = TFolderState::KernelFileSystem; }),
        with(folder("junction"), [](Node &n) { n.state = TFolderState::FolderLink; }),
        with(file("junction listed as a file"), [](Node &n) { n.state = TFolderState::FolderLink; }),
        with(folder("excluded"), [](Node &n) { n.excluded = true; }),
        with(folder("excluded, with what it held", {file("inside", 1)}), [](Node &n) { n.excluded = true; }),
        with(file("excluded file", 99), [](Node &n) { n.excluded = true; }),
        with(file("excluded link", 4), [](Node &n) {
            // An entry that is excluded and says nothing of its kind reads as a folder. This link,
            // the file before it and the pipe after it check that the kind is written for what is
            // excluded.
            n.excluded = true;
            n.kind = EntryKind::Link;
        }),
        with(file("excluded pipe"), [](Node &n) {
            n.excluded = true;
            n.kind = EntryKind::Other;
        }),
        with(folder("listed with an error"), [](Node &n) { n.error = 7; }),
        with(folder("negative error"), [](Node &n) {
            n.state = TFolderState::Unreadable;
            // The lowest error number the reader takes, -2147483648; one less is refused in
            // refusesBadFiles_data().
            n.error = std::numeric_limits<int>::min();
        }),
        folder("empty folder"),
        folder("nested", {folder("deeper", {file("leaf", 1), folder("deepest")}), file("after", 2)}),
    });
    // The scanned folder is a record like the others and must keep its state, error, size on disk
    // and access time too; compareTrees() starts with it.
    root.state = TFolderState::PartlyRead;
    root.error = 1;
    root.sizeOnDisk = 4096;   // a folder's own blocks
    root.lastAccess = 9;
    return buildTree(root);
}

// Names that a file system may hold but that are awkward in JSON or are no valid UTF-8. Each file
// has a size of its own, 1 to 17, so two names that changed places would show in the comparison.
std::unique_ptr<ResultTree> hostileNamesTree()
{
    QByteArray controls;
    // Puts the bytes 0x01 to 0x1F into one name. The loop starts at 1 because the reader refuses a
    // name that holds NUL.
    for (char c = 1; c < 0x20; ++c)
        controls += c;
    controls += '\x7f';
    std::vector<Node> children = {
        file("\xff\xfe not UTF-8", 1),
        file("\x80 lone continuation", 2),
        file("\xc0\xaf overlong slash", 3),
        file("\xed\xa0\x80 lone surrogate", 4),
        file(controls, 5),
        file("quote \" and more", 6),
        file(QByteArray(255, 'n'), 7),
        file("   ", 8),
        file(" ", 9),
        file("\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", 10),
        file("...", 11),
        file(".hidden", 12),
        file("name\"with\"quotes\"", 13),
        folder("\xff folder", {file("\xfe", 14)}),
        file(QByteArray(qsizetype(ResultTree::kMaxNameLength), '\x01'), 15),
    };
#ifndef Q_OS_WIN
    // A name on Linux, a path on Windows.
    children.push_back(file("back\\slash\\", 16));
    // The name holds a backslash, a 'u' and four digits as plain characters. If the writer did not
    // escape the backslash, the name would read back as "A written out".
    children.push_back(file("\\u0041 written out", 17));
#endif
    // Only the scanned folder's name may hold a '/', as it is a path. This one adds a raw 0xFF, a
    // backslash, a quote and a control byte, since it takes the same escaping as the others.
    return buildTree(folder("/r\xff\\\"oot \x01", std::move(children)));
}

std::unique_ptr<ResultTree> chainTree()
{
    // ncdu and gdu open this tree as well, in peersReadKestruneFiles(), so its depth must stay one
    // that they can read; how deep the reader itself goes is tested by readsDeepNesting().
    return buildTree(chain(folder("/chain"), 2500, folder("d")));
}

std::unique_ptr<ResultTree> wideFolderTree()
{
    // Built on the result tree directly, without a Node for each file. The records are appended as
    // one run and then given to the root, since a folder knows its children as a first index and a
    // count. The tests of progress, stopping and failing writes use this tree for its length: at
    // 22 bytes or more an entry, it takes over 4 MB.
    auto tree = std::make_unique<ResultTree>();
    tree->setRoot("/wide");
    const ResultTree::Index first = tree->appendEntries(200000);
    tree->entry(ResultTree::kRoot).setChildren(first, 200000);
    for (ResultTree::Index i = 0; i < 200000; ++i) {
        ResultTree::Entry &entry = tree->entry(first + i);
        const QByteArray name = "file" + QByteArray::number(i) + ".txt";
        tree->setName(entry, bytes(name));
        // Gives the files different sizes without any table: file 0 has none, file 1 has 7,919
        // bytes and the last one 1,583,792,081.
        entry.setSize(i * 7919ull);
        // Every third file, from file 0 on, has no access time, so entries with the field and
        // without it alternate in what is written: file 0 gets 0, file 1 gets 133000000000000001.
        entry.setLastAccess(i % 3 == 0 ? 0 : 133000000000000000ull + i);
    }
    return tree;
}

// Folders of tens of thousands of entries beside and inside each other, so
// that the reader's records of one folder are let go while others still wait.
std::unique_ptr<ResultTree> largeFoldersTree()
{
    // The names start again at "f0" in each folder, so the sizes tell the folders apart: "first"
    // counts from 1, "inner" from 100,000, "second" from 200,000 and the scanned folder's own
    // files from 300,000. A record that ended up in the wrong folder would show by its size.
    const auto files = [](int count, quint64 size) {
        std::vector<Node> children;
        for (int i = 0; i < count; ++i)
            children.push_back(file("f" + QByteArray::number(i), size + quint64(i)));
        return children;
    };
    Node first = folder("first", files(30000, 1));
    // "inner" comes after 15,000 files of "first" and before the other 15,000, so a reader has to
    // set the outer folder aside half read, take in 40,000 entries and then go on where it was.
    first.children.insert(first.children.begin() + 15000, folder("inner", files(40000, 100000)));
    Node second = folder("second", files(50000, 200000));
    std::vector<Node> children = files(20000, 300000);
    // "first" lies between the 10,000th and the 10,001st file of the scanned folder, so at "inner"
    // there are two folders waiting half read. The whole tree comes to 140,008 records, its five
    // folders included.
    children.insert(children.begin() + 10000, std::move(first));
    children.push_back(std::move(second));
    children.push_back(folder("last", files(3, 7)));
    return buildTree(folder("/large", std::move(children)));
}

std::unique_ptr<ResultTree> emptyRootTree()
{
    // The smallest tree that can be saved, one record. A tree without even that is refused by the
    // writer, as writeFailureIsReported() checks.
    return buildTree(folder("/empty"));
}

// A scanned folder named by an empty text, as a file may give it.
std::unique_ptr<ResultTree> unnamedRootTree()
{
    // Allowed for the scanned folder alone: an empty name further down is refused, see the row
    // "empty name" of refusesBadFiles_data().
    return buildTree(folder("", {file("f", 1)}));
}

// Sums over a tree, as the peers' totals are compared with it.
struct Totals
{
    // The sum of the files' sizes only. What a folder itself takes is left out, because the
    // programs compared here disagree on it: ncdu writes a size for folders, gdu counts a fixed
    // amount.
    quint64 fileBytes = 0;
    quint64 files = 0;
    quint64 folders = 0;
    std::vector<std::pair<quint64, QByteArray>> biggest;   // the 20 largest files, largest first
    // A set, so that the order in which a program lists the links does not matter; the name is
    // part of the key, so each of the names of one inode counts.
    std::set<std::tuple<QByteArray, quint64, quint64, quint32>> links;   // name, device, inode, links

    bool operator==(const Totals &other) const
    {
        // Every field takes part. One added to the struct must be added here to be compared, and
        // to totalsText() to be seen when the comparison fails.
        return fileBytes == other.fileBytes && files == other.files && folders == other.folders
            && biggest == other.biggest && links == other.links;
    }
};

// excludedFilesAsFolders: counts what was excluded as folders, as a file
// that went through ncdu reads (ncdu keeps no kind for what it excludes).
[[maybe_unused]] Totals totalsOf(const ResultTree &tree, bool excludedFilesAsFolders = false)
{
    // Goes through the records by index, not by folder, as no sum depends on the order. The
    // scanned folder is one of them and counts among the folders.
    Totals totals;
    for (ResultTree::Index i = 0; i < tree.size(); ++i) {
        const ResultTree::Entry &entry = tree.entry(i);
        // What counts as a folder adds nothing else: neither its size nor a link it may have. With
        // excludedFilesAsFolders, an excluded file of 99 bytes raises folders by one and leaves
        // files and fileBytes alone.
        if (entry.isFolder() || (excludedFilesAsFolders && entry.excluded())) {
            ++totals.folders;
            continue;
        }
        ++totals.files;
        totals.fileBytes += entry.size();
        totals.biggest.emplace_back(entry.size(), toBytes(tree.name(entry)));
        if (const ResultTree::HardLink *link = tree.hardLink(i))
            totals.links.emplace(toBytes(tree.name(entry)), link->device, link->inode, link->linkCount);
    }
    std::sort(totals.biggest.begin(), totals.biggest.end(),
              [](const auto &a, const auto &b) {
                  // Equal sizes are ordered by name, since two trees may hold the same files in a
                  // different order. Sizes and names 5 "b", 5 "a", 9 "c" become 9 "c", 5 "a", 5
                  // "b" from either tree.
                  return a.first != b.first ? a.first > b.first : a.second < b.second;
              });
    // The test matters for short lists: resize(20) on three files would add seventeen pairs of
    // size 0 with no name.
    if (totals.biggest.size() > 20)
        totals.biggest.resize(20);
    return totals;
}

// Names pass through printable(), so raw bytes stay readable in the test's output. QTest deletes
// the text it gets from toString(), which is why this returns an array of its own from qstrdup().
char *totalsText(const Totals &totals)
{
    QString text = QStringLiteral("%1 bytes in %2 files, %3 folders; largest:")
                       .arg(totals.fileBytes)
                       .arg(totals.files)
                       .arg(totals.folders);
    for (const auto &[size, name] : totals.biggest)
        text += QStringLiteral(" %1=%2").arg(printable(bytes(name))).arg(size);
    text += QStringLiteral("; links:");
    for (const auto &[name, device, inode, count] : totals.links)
        text += QStringLiteral(" %1=%2:%3:%4").arg(printable(bytes(name))).arg(device).arg(inode).arg(count);
    return qstrdup(qPrintable(text));
}

// A saved scan of one folder of many files made as it is read, so that a
// test reads millions of entries without a file or a buffer of them.
class GeneratedScan final : public QIODevice
{
public:
    // Keeps only a small stretch of the document in memory. QIODevice asks readData() for bytes,
    // and that makes the next entries when the stretch runs short, so a scan of ten million files
    // needs no buffer of its size. With duplicateAtEnd the last file is named as the first.
    GeneratedScan(quint64 files, bool duplicateAtEnd)
        : m_files(files)
        , m_duplicateAtEnd(duplicateAtEnd)
    {
        // Ends right after the scanned folder's info, so that each entry made later can begin with
        // its comma. readsHugeFolder() works out the offset of the folder from the first line of
        // this text; the two must be changed together.
        m_chunk = "[1,2,{\"progname\":\"generated\"},\n[{\"name\":\"/generated\"}";
        // Unbuffered, so that QIODevice keeps no second copy of the bytes and each read of the
        // scan comes straight to readData().
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A sequential device has neither a size to ask for nor a way back, so the scan must be
    // readable in one pass from start to end.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Goes on until the request can be met in full or the document is complete. m_next equal
        // to m_files still lets the loop run, once, to add the closing brackets.
        while (m_chunk.size() - m_used < maxSize && m_next <= m_files) {
            // Bytes already handed out are dropped before more are added; without this m_chunk
            // would grow to the whole document.
            if (m_used > 0) {
                m_chunk.remove(0, m_used);
                m_used = 0;
            }
            // Makes at most 4,096 entries a turn, which bounds how far m_chunk grows past what was
            // asked for.
            for (int i = 0; i < 4096 && m_next < m_files; ++i, ++m_next) {
                // With ten files and duplicateAtEnd, entry 9 meets 9 + 1 == 10 and is named "f0",
                // while entries 0 to 8 keep their own numbers. The size in the next statement
                // still follows m_next, not the name.
                const quint64 name = m_duplicateAtEnd && m_next + 1 == m_files ? 0 : m_next;
                m_chunk += ",\n{\"name\":\"f" + QByteArray::number(name) + "\",\"asize\":"
                    + QByteArray::number(m_next % 1000) + '}';
            }
            // Adds the end once: the step past m_files makes both this test and the loop's
            // condition false from then on.
            if (m_next == m_files) {
                m_chunk += "]]\n";
                ++m_next;
            }
        }
        // Hands out what is there when less is left than was asked for, and 0 once the end has
        // been given out.
        const qint64 count = std::min<qint64>(maxSize, m_chunk.size() - m_used);
        std::memcpy(data, m_chunk.constData() + m_used, std::size_t(count));
        m_used += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const quint64 m_files;
    const bool m_duplicateAtEnd;
    // The number of the next file to make. m_files means that only the closing brackets are due,
    // m_files + 1 that the document is complete.
    quint64 m_next = 0;
    QByteArray m_chunk;
    // How many bytes at the front of m_chunk were handed out already. Counting them spares moving
    // the rest of the text at each read.
    qint64 m_used = 0;
};

// A device that takes limit bytes and then fails, as a full disk does.
class FailingDevice final : public QIODevice
{
public:
    // Opened unbuffered, so a write reaches writeData() at once and its failure is seen by the
    // call that made it, not at some later flush.
    explicit FailingDevice(qint64 limit)
        : m_limit(limit)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        // A write that would pass the limit is refused whole and takes nothing. With a limit of
        // 100, a write of 60 bytes is taken and a second one of 60 fails; with a limit of 0, the
        // first byte already does.
        if (m_written + size > m_limit) {
            // Set before the failure is returned: writeFailureIsReported() looks for this text in
            // the writer's message, to see that the device's reason gets through.
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        m_written += size;
        return size;
    }

private:
    const qint64 m_limit;
    qint64 m_written = 0;
};

// The start of the documents of the tables: everything up to the folder.
const QByteArray kHead = "[1,2,{\"progname\":\"test\"},";

QByteArray document(const QByteArray &root)
{
    // Adds the comma-ended head before and the outer bracket after: [{"name":"/"}] becomes
    // [1,2,{"progname":"test"},[{"name":"/"}]]. The folder is taken as it is, so the tables may
    // pass in broken ones; offsets in the result are 25 higher than in root.
    return kHead + root + ']';
}

// A saved scan with something of every kind a reader meets, for cutting short.
const QByteArray kRichDocument =
    "[1,2,{\"progname\":\"rich\",\"progver\":\"1\\u00e9\",\"timestamp\":1700000000,\"extra\":{\"a\":[1,-2.5e+3,"
    "true,false,null,\"s\\\"\\\\\",{}],\"b\":[]}},\n"
    "[{\"name\":\"/root \\ud83d\\ude00\",\"asize\":4096,\"dev\":12,\"read_error\":false},\n"
    "{\"name\":\"f\\u0001\",\"asize\":300,\"dsize\":4096,\"mtime\":1.5,\"kestrune_atime\":77},\n"
    "[{\"name\":\"sub\",\"dev\":13,\"kestrune_state\":\"partly_read\",\"kestrune_error\":-3},\n"
    "{\"name\":\"h\",\"ino\":5,\"nlink\":2,\"hlnkc\":true,\"notreg\":true,\"kestrune_kind\":\"link\"},\n"
    "[{\"name\":\"e\",\"excluded\":\"otherfs\"}],\n"
    "{\"name\":\"x\",\"excluded\":\"pattern\"}],\n"
    "[{\"name\":\"empty\"}]],\n"
    "{\"later\":[[[]]]}]";

#ifdef Q_OS_LINUX
// Runs a peer; false when it did not finish in time or failed.
bool runPeer(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    // With output wanted, the two channels are kept apart so that messages do not mix with the
    // text to be parsed. Without it, the program's errors go straight to the test's own and are
    // not there to be read further down.
    process.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // Waits two minutes at most, so a peer that hangs or asks for input fails the test instead of
    // blocking it. A program that could not be started gives false here too.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // A QProcess must not be destroyed while its program runs, so the killed one is waited for
        // before the function returns.
        process.waitForFinished();
        qWarning("%s did not finish in time", qPrintable(program));
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    // Both are checked, since the exit code means something only after a normal exit; a crash
    // shows in the exit status alone.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))),
                 process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Walks a folder with Kestrune's own enumeration into a result tree, each
// folder's listing appended as its children when the walk enters it.
std::unique_ptr<ResultTree> walkTree(const QString &path)
{
    // Walks depth first with a stack of levels, one for each folder that is open. A folder's
    // listing becomes a run of records in the tree as soon as it is entered, and the folders among
    // them are then entered one by one, in listing order.
    auto tree = std::make_unique<ResultTree>();
    tree->setRoot(bytes(QFile::encodeName(path)));
    std::unique_ptr<DirEnumerator> enumerator = createDirEnumerator();
    struct Level
    {
        TDirListing listing;
        ResultTree::Index folder;
        // The entry to look at next. It is kept here so that a level goes on after the folder it
        // has just entered, once the walk is back from it.
        std::size_t next = 0;
    };
    // Each level is an allocation of its own, so a growing stack moves pointers and no listing
    // that the enumerator was given.
    std::vector<std::unique_ptr<Level>> levels;
    levels.push_back(std::make_unique<Level>());
    levels.back()->folder = ResultTree::kRoot;
    // Opens the scanned folder, which has no parent listing to be entered from. Its state and
    // error are set on the root record whether or not it could be read, and its listing is
    // appended after that.
    const TListResult top = enumerator->openTop(QFile::encodeName(path), levels.back()->listing);
    tree->entry(ResultTree::kRoot).setState(top.state);
    tree->setError(ResultTree::kRoot, top.error);
    tree->appendListing(ResultTree::kRoot, levels.back()->listing);
    while (!levels.empty()) {
        Level &level = *levels.back();
        const std::vector<TDirEntry> &entries = level.listing.entries;
        // Files need no visit: their records were made when the listing was appended.
        while (level.next < entries.size() && !entries[level.next].isFolder)
            ++level.next;
        if (level.next == entries.size()) {
            levels.pop_back();
            // leave() matches enter(), and the scanned folder was opened with openTop(), so
            // nothing is left when its level goes.
            if (!levels.empty())
                enumerator->leave();
            continue;
        }
        const std::size_t index = level.next++;
        // Rests on appendListing() having added the records in listing order: entry 3 of a listing
        // whose first record is 10 is record 13. Sorting or filtering the entries in between would
        // set states on the wrong folders.
        const ResultTree::Index record = tree->entry(level.folder).firstChild() + ResultTree::Index(index);
        auto child = std::make_unique<Level>();
        child->folder = record;
        // A level is pushed whatever the result says. One with no folders to enter is taken off in
        // the next round, which also calls leave(), so each enter() has its leave() even when the
        // folder could not be read.
        const TListResult result = enumerator->enter(level.listing, index, child->listing);
        tree->entry(record).setState(result.state);
        tree->setError(record, result.error);
        tree->appendListing(record, child->listing);
        levels.push_back(std::move(child));
    }
    enumerator->endWalk();
    return tree;
}

// What gdu counts for a saved scan: every file's bytes, the links of one
// inode once, and 4,096 bytes for every folder written as an array.
quint64 gduTotal(const ResultTree &tree)
{
    quint64 total = 0;
    std::set<quint64> inodes;
    for (ResultTree::Index i = 0; i < tree.size(); ++i) {
        const ResultTree::Entry &entry = tree.entry(i);
        if (entry.isFolder()) {
            // An excluded folder that holds nothing is written as a plain object, which gdu does
            // not count. One with children is an array and counts, and so does the scanned folder,
            // which is an array in any case.
            if (!entry.excluded() || entry.childCount() != 0 || i == ResultTree::kRoot)
                total += 4096;
            continue;
        }
        const ResultTree::HardLink *link = tree.hardLink(i);
        // insert() tells whether the inode is new, so the second name of an inode adds nothing:
        // two links of 5,000 bytes to one inode make 5,000, not 10,000. The device is left out of
        // the key on purpose of matching gdu, see gduCountsEveryFolderAsAPage_data().
        if (!link || inodes.insert(link->inode).second)
            total += entry.size();
    }
    return total;
}
#endif

} // namespace

namespace QTest {
// QCOMPARE uses this to print both sides when two Totals differ, and QTest frees the returned
// text. It has to stand before the first comparison of Totals, and it is unused where the peers'
// tests are skipped at compile time.
template<>
[[maybe_unused]] char *toString(const Totals &totals)
{
    return totalsText(totals);
}
} // namespace QTest

// Lets a function pointer be kept in a QVariant, which is how a test's table stores its columns
// and QFETCH gets them back.
Q_DECLARE_METATYPE(TreeMaker)

class TestSavedScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest finds the tests among these private slots and runs them in the order of their
    // declaration. One with a slot of the same name ending in _data runs once for each row that
    // this adds.
    void roundTrip_data();
    void roundTrip();
    void writesTheFormat();
    void readsDocuments_data();
    void readsDocuments();
    void readsMetadata_data();
    void readsMetadata();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void refusesEveryTruncation();
    void readsTheSameInPieces_data();
    void readsTheSameInPieces();
    void readsDeepNesting();
    void readsHugeFolder_data();
    void readsHugeFolder();
    void refusesMoreRecordsThanTheLimit();
    void stopsAndReportsProgress();
    void writeFailureIsReported();
    void saveKeepsTheOldFileOnFailure();
    void peerExportMatchesTheWalk_data();
    void peerExportMatchesTheWalk();
    void peerExportOfMountPoints();
    void gduCountsEveryFolderAsAPage_data();
    void gduCountsEveryFolderAsAPage();
    void peersReadKestruneFiles_data();
    void peersReadKestruneFiles();
};

void TestSavedScan::roundTrip_data()
{
    QTest::addColumn<TreeMaker>("makeTree");
    // The rows hold the function and not its tree, so a large tree exists only while its own row
    // runs.
    QTest::newRow("every kind, state and mark") << &everyKindTree;
    QTest::newRow("hostile names") << &hostileNamesTree;
    QTest::newRow("2,500-level chain") << &chainTree;
    QTest::newRow("200,000 files in one folder") << &wideFolderTree;
    QTest::newRow("large folders beside and inside each other") << &largeFoldersTree;
    QTest::newRow("empty root") << &emptyRootTree;
    QTest::newRow("root with an empty name") << &unnamedRootTree;
}

void TestSavedScan::roundTrip()
{
    // Writes the tree, reads it back, compares the two and writes the read one again. The second
    // writing catches what the comparison of records cannot see, such as fields or entries in
    // another order.
    QFETCH(TreeMaker, makeTree);
    const std::unique_ptr<ResultTree> tree = makeTree();
    SavedScanInfo info;
    // The quotes make the metadata pass through the writer's escaping and the reader's decoding as
    // well.
    info.progver = QStringLiteral("1.2 \"test\"");
    info.timestamp = 1797643759;
    const QByteArray written = writeToBytes(*tree, info);
    QVERIFY(!written.isEmpty());

    SavedScanError error;
    SavedScanInfo readInfo;
    const std::unique_ptr<ResultTree> read = readBytes(written, &error, &readInfo);
    QVERIFY2(read, qPrintable(error.text()));
    QVERIFY(error.isNull());
    const QString difference = compareTrees(*tree, *read);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // info.progname was left alone: the writer puts its own name into the file whatever the caller
    // gives, as writesTheFormat() shows with "ignored".
    QCOMPARE(readInfo.progname, QStringLiteral("kestrune"));
    QCOMPARE(readInfo.progver, info.progver);
    QCOMPARE(readInfo.timestamp, info.timestamp);
    QCOMPARE(readInfo.minorVersion, 2);
    QCOMPARE(read->scanTime, info.timestamp);
    // What was read writes the same bytes again.
    QCOMPARE(writeToBytes(*read, info), written);
}

void TestSavedScan::writesTheFormat()
{
    // Pins the exact bytes, which the round trip cannot do: a writer and a reader that both
    // changed in the same way would still agree with each other, but not with ncdu, gdu or files
    // saved before.
    Node root = folder("/r", {
        with(file("f", 10), [](Node &n) { n.lastAccess = 5; }),
        with(file("l", 3), [](Node &n) { n.kind = EntryKind::Link; }),
        with(file("o"), [](Node &n) { n.kind = EntryKind::Other; }),
        with(file("h\"\\\x01\x7f\xff", 7), [](Node &n) { n.link = ResultTree::HardLink{9, 4, 2}; }),
        with(folder("d", {file("x")}), [](Node &n) {
            n.state = TFolderState::PartlyRead;
            n.error = 13;
        }),
        with(folder("m"), [](Node &n) { n.state = TFolderState::FileSystemMount; }),
        with(folder("k"), [](Node &n) { n.state = TFolderState::KernelFileSystem; }),
        with(folder("j"), [](Node &n) { n.state = TFolderState::FolderLink; }),
        with(folder("e"), [](Node &n) { n.excluded = true; }),
    });
    SavedScanInfo info;
    info.progname = QStringLiteral("ignored");
    info.progver = QStringLiteral("1.0");
    info.timestamp = 1700000000;
    // Fields of value 0 are left out, a folder is an array that begins with its info, and folders
    // that were not entered keep ncdu's reason beside Kestrune's finer state. The excluded folder
    // with nothing in it is a plain object. 0x01 and 0x7F are escaped, while 0xFF stays a raw
    // byte.
    const QByteArray expected =
        "[1,2,{\"progname\":\"kestrune\",\"progver\":\"1.0\",\"timestamp\":1700000000},\n"
        "[{\"name\":\"/r\"},\n"
        "{\"name\":\"f\",\"asize\":10,\"kestrune_atime\":5},\n"
        "{\"name\":\"l\",\"asize\":3,\"notreg\":true,\"kestrune_kind\":\"link\"},\n"
        "{\"name\":\"o\",\"notreg\":true},\n"
        "{\"name\":\"h\\\"\\\\\\u0001\\u007f\xff\",\"asize\":7,\"dev\":9,\"ino\":4,\"nlink\":2,\"hlnkc\":true},\n"
        "[{\"name\":\"d\",\"read_error\":true,\"kestrune_state\":\"partly_read\",\"kestrune_error\":13},\n"
        "{\"name\":\"x\"}],\n"
        "[{\"name\":\"m\",\"excluded\":\"otherfs\",\"kestrune_state\":\"filesystem_mount\",\"kestrune_error\":0}],\n"
        "[{\"name\":\"k\",\"excluded\":\"kernfs\",\"kestrune_state\":\"kernel_file_system\",\"kestrune_error\":0}],\n"
        "[{\"name\":\"j\",\"excluded\":\"frmlnk\",\"kestrune_state\":\"folder_link\",\"kestrune_error\":0}],\n"
        "{\"name\":\"e\",\"excluded\":\"pattern\"}]]\n";
    QCOMPARE(writeToBytes(*buildTree(root), info), expected);
}

// A backslash is a name's own on Linux and a path separator on Windows,
// where a name holding one is refused (see the damaged files).
#ifdef Q_OS_WIN
#define kEscapedBackslash ""
#define kReadBackslash ""
#else
// These are macros and not constants because they are joined to the string literals around them.
// The first is two backslashes in the document, JSON's spelling of one; the second is how
// printable() shows that one.
#define kEscapedBackslash "\\\\"
#define kReadBackslash "\\x5c"
#endif

void TestSavedScan::readsDocuments_data()
{
    // The expected text is dumpTree()'s, so it fixes the order and nesting of the records and says
    // by leaving a field out that it is 0 or absent. In the rows, "hlnkc" without "nlink" gives a
    // count of 2, and an inode below no "dev" gets device 0.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("expected");

    // A folder's "asize" is read but not kept, unlike its "dsize". The two links name no device of
    // their own and take 65024 from the scanned folder above them.
    QTest::newRow("ncdu 1.18, the format's own sample")
        << QByteArray("[1, 2, {\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1797643759},\n"
                      " [{\"name\":\"/home/user/t\",\"asize\":4096,\"dsize\":4096,\"dev\":65024},\n"
                      "  [{\"name\":\"a\",\"asize\":4096,\"dsize\":4096},\n"
                      "   [{\"name\":\"b\",\"asize\":4096,\"dsize\":4096},\n"
                      "    {\"name\":\"f2\",\"asize\":300,\"dsize\":4096}],\n"
                      "   {\"name\":\"hl\",\"asize\":5000,\"dsize\":8192,\"ino\":10961332,"
                      "\"hlnkc\":true,\"nlink\":2},\n"
                      "   {\"name\":\"f1\",\"asize\":5000,\"dsize\":8192,\"ino\":10961332,"
                      "\"hlnkc\":true,\"nlink\":2}]]]")
        << QStringLiteral("/home/user/t folder disk=4096\n"
                          "  a folder disk=4096\n"
                          "    b folder disk=4096\n"
                          "      f2 file size=300 disk=4096\n"
                          "    hl file size=5000 disk=8192 link=65024:10961332:2\n"
                          "    f1 file size=5000 disk=8192 link=65024:10961332:2");

    // ncdu 1.9 to 1.12 wrote ino for every entry and hlnkc for the links, no nlink.
    QTest::newRow("minor version 0")
        << QByteArray("[1,0,{\"progname\":\"ncdu\",\"progver\":\"1.10\",\"timestamp\":1400000000},\n"
                      "[{\"name\":\"/srv\",\"asize\":4096,\"dsize\":4096,\"dev\":2049,\"ino\":2},\n"
                      "{\"name\":\"a\",\"asize\":10,\"dsize\":4096,\"ino\":12},\n"
                      "{\"name\":\"b\",\"asize\":20,\"dsize\":4096,\"ino\":13,\"hlnkc\":true},\n"
                      "{\"name\":\"dev\",\"ino\":14,\"notreg\":true},\n"
                      "[{\"name\":\"sub\",\"asize\":4096,\"dev\":2050,\"ino\":3},\n"
                      "{\"name\":\"c\",\"asize\":30,\"ino\":15,\"hlnkc\":true}]]]")
        << QStringLiteral("/srv folder disk=4096\n"
                          "  a file size=10 disk=4096\n"
                          "  b file size=20 disk=4096 link=2049:13:2\n"
                          "  dev other\n"
                          "  sub folder\n"
                          "    c file size=30 link=2050:15:2");

    // "mtime" comes as a whole number, with an exponent and with a fraction. None of them is
    // refused, as the reader keeps nothing of that field, while the same forms in "asize" are
    // errors.
    QTest::newRow("minor version 1, extended")
        << QByteArray("[1,1,{\"progname\":\"ncdu\",\"progver\":\"1.14\",\"timestamp\":1500000000},\n"
                      "[{\"name\":\"/x\",\"asize\":4096,\"uid\":0,\"gid\":0,\"mode\":16877,\"mtime\":1500000000},\n"
                      "{\"name\":\"f\",\"asize\":7,\"uid\":1000,\"gid\":1000,\"mode\":33188,\"mtime\":1.5e9},\n"
                      "{\"name\":\"g\",\"asize\":8,\"mtime\":1500000000.75}]]")
        << QStringLiteral("/x folder\n"
                          "  f file size=7\n"
                          "  g file size=8");

    // As gdu 5.22 writes: folders without sizes, the later links alone marked.
    QTest::newRow("gdu")
        << QByteArray("[1,2,{\"progname\":\"gdu\",\"progver\":\"5.22.0-1+b1\",\"timestamp\":1797648763},\n"
                      "[{\"name\":\"/tmp/t\",\"mtime\":1797648762},\n"
                      "[{\"name\":\"a\",\"mtime\":1797648762},\n"
                      "[{\"name\":\"b\",\"mtime\":1797648762},\n"
                      "{\"name\":\"f2\",\"asize\":300,\"mtime\":1797648762}]],\n"
                      "[{\"name\":\"c\",\"mtime\":1797648762}\n"
                      "],\n"
                      "{\"name\":\"sl\",\"asize\":2,\"mtime\":1797648762,\"notreg\":true},\n"
                      "{\"name\":\"hl\",\"asize\":5000,\"mtime\":1797648762,\"ino\":10953089,\"hlnkc\":true},\n"
                      "{\"name\":\"fifo\",\"mtime\":1797648762},\n"
                      "{\"name\":\"f1\",\"asize\":5000,\"mtime\":1797648762}]]")
        << QStringLiteral("/tmp/t folder\n"
                          "  a folder\n"
                          "    b folder\n"
                          "      f2 file size=300\n"
                          "  c folder\n"
                          "  sl other size=2\n"
                          "  hl file size=5000 link=0:10953089:2\n"
                          "  fifo file\n"
                          "  f1 file size=5000");

    // What is unknown must be skipped as a whole: the "name" and "asize" inside unknown values are
    // not the entry's own, and the "]}" inside a text closes nothing. An escaped NUL passes here
    // although a name may not hold it. Values after the folder are skipped likewise.
    QTest::newRow("unknown fields of every kind")
        << QByteArray("[1,2,{\"progname\":\"x\",\"n\":null,\"o\":{\"deep\":[[{\"k\":[]}],{}]},\"t\":true},\n"
                      "[{\"o\":{\"name\":\"not this\",\"a\":[1,2,{\"b\":\"]}\"}]},\"name\":\"/r\","
                      "\"s\":\"\\\"\\\\\\u0000\","
                      "\"f\":false,\"nl\":null,\"num\":-0.5E-7,\"arr\":[[],[[]],{\"x\":{\"y\":{}}}],\"z\":0},\n"
                      "{\"before\":{\"name\":\"no\"},\"name\":\"f\",\"asize\":1,\"after\":[\"name\",{\"asize\":99}]},\n"
                      "[{\"name\":\"d\",\"flags\":[true,false,null]},{\"name\":\"g\",\"x\":1e+300}]],\n"
                      "{\"after the folder\":[1,{\"a\":[]}]},\"and more\"]")
        << QStringLiteral("/r folder\n"
                          "  f file size=1\n"
                          "  d folder\n"
                          "    g file");

    // A minor version above 2 is read for what is known of it. A reason for exclusion that the
    // reader does not know still excludes, and since the entry names no kind, it becomes a folder
    // and its size is dropped.
    QTest::newRow("a later minor version")
        << QByteArray("[1,7,{\"progname\":\"future\"},[{\"name\":\"/r\",\"newfield\":{\"x\":1}},"
                      "{\"name\":\"f\",\"asize\":3,\"newfield\":[\"y\"],\"excluded\":\"newreason\"}]]")
        << QStringLiteral("/r folder\n"
                          "  f folder excluded");

    // A folder's own "read_error" means partly read when something is listed in it and unreadable
    // when nothing is. An error on a file is kept as its folder's state, partly read, and not on
    // the file. Where "kestrune_state" is given, it stands against both rules: "replaced" stays
    // although a child has an error.
    QTest::newRow("read errors")
        << document("[{\"name\":\"/r\"},"
                    "[{\"name\":\"listed in part\",\"read_error\":true},{\"name\":\"x\",\"asize\":1}],"
                    "[{\"name\":\"not listed\",\"read_error\":true}],"
                    "[{\"name\":\"a file not looked at\"},{\"name\":\"y\",\"asize\":2,\"read_error\":true},"
                    "{\"name\":\"z\"}],"
                    "[{\"name\":\"kept state\",\"kestrune_state\":\"replaced\",\"kestrune_error\":2},"
                    "{\"name\":\"w\",\"read_error\":true}],"
                    "[{\"name\":\"unreadable with children\",\"read_error\":true,\"kestrune_state\":\"unreadable\"},"
                    "{\"name\":\"v\"}],"
                    "{\"name\":\"object folder\",\"excluded\":\"pattern\",\"read_error\":true},"
                    "[{\"name\":\"not read false\",\"read_error\":false}]]")
        << QStringLiteral("/r folder\n"
                          "  listed in part folder state=partly_read\n"
                          "    x file size=1\n"
                          "  not listed folder state=unreadable\n"
                          "  a file not looked at folder state=partly_read\n"
                          "    y file size=2\n"
                          "    z file\n"
                          "  kept state folder state=replaced error=2\n"
                          "    w file\n"
                          "  unreadable with children folder state=unreadable\n"
                          "    v file\n"
                          "  object folder folder state=unreadable excluded\n"
                          "  not read false folder");

    // Reasons that say a folder was not entered become its state; "pattern" and anything unknown,
    // however long, become the excluded mark. "kestrune_state" is finer and decides over the
    // reason, as bind_mount does over otherfs. Unknown values of Kestrune's own fields are passed
    // over: the "socket" falls back on "notreg" and the "teleported" entry stays a plain file.
    QTest::newRow("exclusions")
        << document("[{\"name\":\"/r\"},"
                    "{\"name\":\"by pattern\",\"dev\":0,\"excluded\":\"pattern\"},"
                    "[{\"name\":\"by pattern, array\",\"excluded\":\"pattern\"}],"
                    "[{\"name\":\"pts\",\"dev\":27,\"excluded\":\"othfs\"}],"
                    "{\"name\":\"otherfs object\",\"excluded\":\"otherfs\"},"
                    "[{\"name\":\"sys\",\"excluded\":\"kernfs\"}],"
                    "[{\"name\":\"firmlink\",\"excluded\":\"frmlnk\"}],"
                    "{\"name\":\"unknown reason\",\"excluded\":\"something new\"},"
                    "{\"name\":\"long reason\",\"excluded\":\"" + QByteArray(1000, 'r') + "\"},"
                    "[{\"name\":\"bind\",\"excluded\":\"otherfs\",\"kestrune_state\":\"bind_mount\"}],"
                    "{\"name\":\"file\",\"asize\":5,\"excluded\":\"pattern\",\"kestrune_kind\":\"file\"},"
                    "{\"name\":\"new kind\",\"asize\":5,\"notreg\":true,\"kestrune_kind\":\"socket\"},"
                    "{\"name\":\"new state\",\"kestrune_state\":\"teleported\"}]")
        << QStringLiteral("/r folder\n"
                          "  by pattern folder excluded\n"
                          "  by pattern, array folder excluded\n"
                          "  pts folder state=filesystem_mount\n"
                          "  otherfs object folder state=filesystem_mount\n"
                          "  sys folder state=kernel_file_system\n"
                          "  firmlink folder state=folder_link\n"
                          "  unknown reason folder excluded\n"
                          "  long reason folder excluded\n"
                          "  bind folder state=bind_mount\n"
                          "  file file size=5 excluded\n"
                          "  new kind other size=5\n"
                          "  new state file");

    QTest::newRow("escapes and raw bytes")
        << document("[{\"name\":\"/r\"},"
                    "{\"name\":\"\\u00e9\\u00E9\"},{\"name\":\"\\ud83d\\ude00\"},{\"name\":\"\\ud800\"},"
                    "{\"name\":\"\\ud800\\u0041\"},{\"name\":\"\\udc00\\ud800\"},{\"name\":\"\\ud800\\n\"},"
                    "{\"name\":\"" kEscapedBackslash "\\\"\\b\\f\\n\\r\\t\"},{\"name\":\"\\u0041\\u0020\"},"
                    "{\"name\":\"\xff\xfe\x80\"},{\"name\":\"\\u007f\\u0001\"}]")
        << QStringLiteral("/r folder\n"
                          "  \\xc3\\xa9\\xc3\\xa9 file\n"
                          "  \\xf0\\x9f\\x98\\x80 file\n"
                          "  \\xed\\xa0\\x80 file\n"
                          "  \\xed\\xa0\\x80A file\n"
                          "  \\xed\\xb0\\x80\\xed\\xa0\\x80 file\n"
                          "  \\xed\\xa0\\x80\\x0a file\n"
                          "  " kReadBackslash "\"\\x08\\x0c\\x0a\\x0d\\x09 file\n"
                          "  A  file\n"
                          "  \\xff\\xfe\\x80 file\n"
                          "  \\x7f\\x01 file");

    // A file is a link when it has an inode and either "hlnkc" or an "nlink" above 1. Its device
    // is its own "dev" or that of the nearest folder above that gives one. "back up" checks that
    // the device is 5 again after a folder with device 11 has ended. A folder's inode makes no
    // link.
    QTest::newRow("hard links and devices")
        << document("[{\"name\":\"/r\",\"dev\":5},"
                    "{\"name\":\"two links\",\"asize\":1,\"ino\":7,\"nlink\":2},"
                    "{\"name\":\"one link\",\"asize\":1,\"ino\":8,\"nlink\":1},"
                    "{\"name\":\"inode only\",\"asize\":1,\"ino\":9},"
                    "{\"name\":\"marked, no inode\",\"asize\":1,\"hlnkc\":true},"
                    "{\"name\":\"own device\",\"ino\":10,\"nlink\":3,\"dev\":6},"
                    "[{\"name\":\"other device\",\"dev\":11},{\"name\":\"inherits\",\"ino\":12,\"hlnkc\":true,"
                    "\"nlink\":4},[{\"name\":\"deeper\"},{\"name\":\"still\",\"ino\":13,\"nlink\":2}]],"
                    "{\"name\":\"back up\",\"ino\":14,\"nlink\":2},"
                    "[{\"name\":\"folder inode\",\"ino\":15,\"nlink\":5}]]")
        << QStringLiteral("/r folder\n"
                          "  two links file size=1 link=5:7:2\n"
                          "  one link file size=1\n"
                          "  inode only file size=1\n"
                          "  marked, no inode file size=1\n"
                          "  own device file link=6:10:3\n"
                          "  other device folder\n"
                          "    inherits file link=11:12:4\n"
                          "    deeper folder\n"
                          "      still file link=11:13:2\n"
                          "  back up file link=5:14:2\n"
                          "  folder inode folder");

    // "kestrune_kind" decides over "notreg" in both directions: entry d is a file although marked,
    // c is other although not. The numbers are the ends of their ranges, and an error of 0 shows
    // as none.
    QTest::newRow("kestrune fields")
        << document("[{\"name\":\"/r\",\"kestrune_atime\":1,\"kestrune_state\":\"cycle\",\"kestrune_error\":0},"
                    "{\"name\":\"a\",\"kestrune_atime\":18446744073709551615,\"kestrune_error\":-2147483648},"
                    "{\"name\":\"b\",\"notreg\":true,\"kestrune_kind\":\"link\"},"
                    "{\"name\":\"c\",\"kestrune_kind\":\"other\"},"
                    "{\"name\":\"d\",\"notreg\":true,\"kestrune_kind\":\"file\"},"
                    "[{\"name\":\"e\",\"kestrune_state\":\"subvolume\",\"kestrune_error\":2147483647}]]")
        << QStringLiteral("/r folder atime=1 state=cycle\n"
                          "  a file atime=18446744073709551615 error=-2147483648\n"
                          "  b link\n"
                          "  c other\n"
                          "  d file\n"
                          "  e folder state=subvolume error=2147483647");

    // White space may stand between any two parts, also before the first bracket and after the
    // last. The expected text begins with a blank because the scanned folder's name before it is
    // empty.
    QTest::newRow("empty root name and white space")
        << QByteArray(" \r\n\t[ 1 , 2 , { } , [ { \"name\" : \"\" } , { \"name\" : \"f\" , \"asize\" : 0 } ] ] \n\t ")
        << QStringLiteral(" folder\n"
                          "  f file");
}

void TestSavedScan::readsDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    SavedScanError error;
    const std::unique_ptr<ResultTree> tree = readBytes(document, &error);
    QVERIFY2(tree, qPrintable(error.text()));
    // The tree is compared as one text, so a record too many, a missing one or one at the wrong
    // depth fails the row as well as a wrong field does.
    QCOMPARE(dumpTree(*tree), expected);
}

void TestSavedScan::readsMetadata_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("progname");
    QTest::addColumn<QString>("progver");
    QTest::addColumn<qint64>("timestamp");
    QTest::addColumn<int>("minor");

    QTest::newRow("ncdu") << QByteArray("[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1797643759},"
                                        "[{\"name\":\"/\"}]]")
                          << "ncdu" << "1.18" << qint64(1797643759) << 2;
    // Missing fields leave an empty text or the timestamp 0; they are no error.
    QTest::newRow("no timestamp") << QByteArray("[1,0,{\"progname\":\"x\"},[{\"name\":\"/\"}]]") << "x" << ""
                                  << qint64(0) << 0;
    QTest::newRow("escaped text") << QByteArray("[1,1,{\"progver\":\"\\u00e9 \\\"q\\\"\"},[{\"name\":\"/\"}]]") << ""
                                  << QStringLiteral("\u00e9 \"q\"") << qint64(0) << 1;
    // In the metadata a known field of the wrong type is passed over, and the scan still opens.
    // The fields of an entry are treated more strictly: refusesBadFiles_data() expects an error
    // for a size given as text.
    QTest::newRow("fields of other types ignored")
        << QByteArray("[1,2,{\"progname\":5,\"progver\":[\"a\"],\"timestamp\":1.5},[{\"name\":\"/\"}]]") << ""
        << "" << qint64(0) << 2;
    // Kept to its first 4,096 bytes, as a reader shows it.
    QTest::newRow("version text longer than kept")
        << QByteArray("[1,2,{\"progname\":\"p\",\"progver\":\"" + QByteArray(5000, 'v') + "\"},[{\"name\":\"/\"}]]")
        << "p" << QString(4096, QLatin1Char('v')) << qint64(0) << 2;
    // A minor version too large for an int is held at the largest one, 2147483647, and not
    // refused. The timestamp is signed, so a time before 1970 is kept.
    QTest::newRow("negative timestamp, large minor")
        << QByteArray("[1,99999999999,{\"timestamp\":-5},[{\"name\":\"/\"}]]") << "" << "" << qint64(-5)
        << std::numeric_limits<int>::max();
}

void TestSavedScan::readsMetadata()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, progname);
    QFETCH(QString, progver);
    QFETCH(qint64, timestamp);
    QFETCH(int, minor);
    SavedScanError error;
    SavedScanInfo info;
    const std::unique_ptr<ResultTree> tree = readBytes(document, &error, &info);
    QVERIFY2(tree, qPrintable(error.text()));
    QCOMPARE(info.progname, progname);
    QCOMPARE(info.progver, progver);
    QCOMPARE(info.timestamp, timestamp);
    QCOMPARE(info.minorVersion, minor);
    QCOMPARE(tree->scanTime, timestamp);
}

void TestSavedScan::refusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("offset");

    // Each row gives the document, a part of the message and where the reader
    // must place the fault: the first byte of what marks it, or its end.
    const auto row = [](const char *name, const QByteArray &document, const char *message, const QByteArray &mark) {
        // A null mark stands for the end of the document; any other is searched from the front,
        // and the first place it occurs counts. In [1,2.5,{},... the mark 2.5 gives offset 3. A
        // mark must therefore be long enough not to occur earlier, or the row expects the wrong
        // byte.
        const qint64 offset = mark.isNull() ? document.size() : document.indexOf(mark);
        QTest::newRow(name) << document << QString::fromUtf8(message) << offset;
    };
    // row() tells this from start by isNull(): a default-constructed QByteArray is null, one made
    // from a literal is not.
    const QByteArray end;   // the fault is the file's end
    const QByteArray start("");

    QTest::newRow("empty file") << QByteArray() << "the file is empty" << qint64(0);
    row("not JSON", "hello", "does not start with '['", "hello");
    row("white space only", " \n", "does not start with '['", end);
    row("an object", "{\"name\":\"/\"}", "does not start with '['", "{");
    // The length is given because the bytes include NULs, at which a plain literal would end. For
    // packed files the message names the tool that unpacks them, so these formats must be told
    // from files that are simply not JSON.
    row("zstd", QByteArray("\x28\xb5\x2f\xfd\x00\x00", 6), "zstd -d", start);
    row("gzip", QByteArray("\x1f\x8b\x08\x00", 4), "gunzip", start);
    row("ncdu binary export", QByteArray("\xbfncduEX1\x00\x00\x00\x10", 12), "binary format", start);
    row("a byte order mark", "\xef\xbb\xbf[1,2,{},[{\"name\":\"/\"}]]", "does not start with '['", "\xef");
    // The first number must be 1. The second may be any whole number from 0 up, since later minor
    // versions are read, but it must be a whole number.
    row("version 2", "[2,0,{},[{\"name\":\"/\"}]]", "version 2 of the format", "2,0");
    row("version 0", "[0,0,{},[{\"name\":\"/\"}]]", "version 0 of the format", "0,0");
    row("version as text", "[\"1\",2,{},[{\"name\":\"/\"}]]", "version", "\"1\"");
    row("fractional minor version", "[1,2.5,{},[{\"name\":\"/\"}]]", "version", "2.5");
    row("negative minor version", "[1,-2,{},[{\"name\":\"/\"}]]", "version", "-2");
    row("no metadata", "[1,2,[{\"name\":\"/\"}]]", "third element", "[{");
    row("metadata a number", "[1,2,3,[{\"name\":\"/\"}]]", "third element", "3,");
    row("metadata not closed", "[1,2,{\"a\":1,[{\"name\":\"/\"}]]", "a field name", "[{");
    row("no folder", "[1,2,{}]", "fourth element", "]");
    row("folder an object", "[1,2,{},{\"name\":\"/\"}]", "fourth element", "{\"name");
    row("folder a text", "[1,2,{},\"/\"]", "fourth element", "\"/\"");
    row("folder without info", "[1,2,{},[]]", "first element should be an object", "]]");
    row("folder info an array", "[1,2,{},[[{\"name\":\"/\"}]]]", "first element should be an object", "[{");
    row("subfolder info a text", document("[{\"name\":\"/\"},[\"a\"]]"), "first element should be an object",
        "\"a\"");
    // A name that is missing has no byte to point at, so the fault is placed at the brace that
    // opens the entry. Where a name is there but wrong, the fault is at its value.
    row("root without name", document("[{\"asize\":1}]"), "The scanned folder has no name", "{\"asize");
    row("root name a number", document("[{\"name\":1}]"), "should hold a text", "1}");
    row("root name holds NUL", document("[{\"name\":\"/a\\u0000\"}]"), "NUL", "\"/a");
    row("entry without name", document("[{\"name\":\"/\"},{\"asize\":1}]"), "An entry has no name", "{\"asize");
    row("folder without name", document("[{\"name\":\"/\"},[{\"dev\":1}]]"), "An entry has no name", "{\"dev");
    row("empty name", document("[{\"name\":\"/\"},{\"name\":\"\"}]"), "empty name", "\"\"}");
    // "." and ".." stand for other folders in a path, so an entry of that name would make paths
    // that lead out of their place in the tree.
    row("dot", document("[{\"name\":\"/\"},{\"name\":\".\"}]"), "named \".\"", "\".\"");
    row("dot dot", document("[{\"name\":\"/\"},[{\"name\":\"..\"}]]"), "named \"..\"", "\"..\"");
    // Such names are refused below the scanned folder only, whose own name is a path. The next row
    // shows that the check is made on the decoded name: \/ is a valid escape for the same
    // separator.
    row("slash", document("[{\"name\":\"/\"},{\"name\":\"a/b\"}]"), "\"a/b\" holds a path separator", "\"a/b\"");
    row("escaped slash", document("[{\"name\":\"/\"},{\"name\":\"a\\/\"}]"), "path separator", "\"a\\/\"");
#ifdef Q_OS_WIN
    row("backslash", document("[{\"name\":\"/\"},{\"name\":\"a\\\\b\"}]"), "path separator", "\"a\\\\b\"");
#endif
    row("NUL", document("[{\"name\":\"/\"},{\"name\":\"a\\u0000b\"}]"), "NUL", "\"a\\u");
    row("name as a number", document("[{\"name\":\"/\"},{\"name\":5}]"), "\"name\" should hold a text", "5}");
    // One byte more than the longest name, 65,535. The offset is that of the opening quote, not of
    // the byte that was too many.
    row("name of 65,536 bytes", document("[{\"name\":\"/\"},{\"name\":\"" + QByteArray(65536, 'x') + "\"}]"),
        "longer than 65535 bytes", "\"xx");
    row("name of 10 MB", document("[{\"name\":\"/\"},{\"name\":\"" + QByteArray(10 << 20, 'y') + "\"}]"),
        "longer than 65535 bytes", "\"yy");
    // The limit holds for decoded bytes: the escapes take 393,216 bytes in the file and make a
    // name of 65,536. hostileNamesTree() has the other side of it, a name at the limit that is
    // written in escapes.
    row("name of 65,536 escaped bytes",
        document("[{\"name\":\"/\"},{\"name\":\"" + QByteArray("\\u0001").repeated(65536) + "\"}]"),
        "longer than 65535 bytes", "\"\\u");
    row("root name of 10 MB", document("[{\"name\":\"/" + QByteArray(10 << 20, 'z') + "\"}]"),
        "longer than 65535 bytes", "\"/zz");
    row("negative size", document("[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":-1}]"), "\"asize\" holds a negative",
        "-1");
    row("fractional size", document("[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":1.5}]"), "not a fraction", "1.5");
    // 1e3 is a whole number by value, but the fields that are kept must be written in digits only.
    row("size with an exponent", document("[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":1e3}]"), "whole number",
        "1e3");
    // Sizes go up to 2^63 - 1, which everyKindTree() saves and reads. This is the first one past
    // it, and the next row's 2^64 would not even fit 64 unsigned bits, where a careless sum of
    // digits would wrap round to 0.
    row("size 2^63", document("[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":9223372036854775808}]"), "too large",
        "92233");
    row("size 2^64", document("[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":18446744073709551616}]"), "too large",
        "18446");
    row("size as text", document("[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":\"12\"}]"),
        "\"asize\" should hold a whole number", "\"12\"");
    row("size null", document("[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":null}]"), "should hold a whole number",
        "null");
    row("disk size fractional", document("[{\"name\":\"/\"},{\"name\":\"a\",\"dsize\":0.5}]"), "\"dsize\"", "0.5");
    // A folder's size is checked although it is not kept.
    row("folder's size negative", document("[{\"name\":\"/\"},[{\"name\":\"a\",\"asize\":-4096}]]"), "negative",
        "-4096");
    row("inode negative", document("[{\"name\":\"/\"},{\"name\":\"a\",\"ino\":-1}]"), "\"ino\" holds a negative",
        "-1");
    // 4294967296 is 2^32, the first count that 32 bits cannot hold. The rows for errors below do
    // the same at both ends of a 32-bit int.
    row("link count too large", document("[{\"name\":\"/\"},{\"name\":\"a\",\"ino\":1,\"nlink\":4294967296}]"),
        "\"nlink\" holds a number too large", "42949");
    row("error too large", document("[{\"name\":\"/\"},{\"name\":\"a\",\"kestrune_error\":2147483648}]"),
        "too large", "21474");
    row("error too small", document("[{\"name\":\"/\"},{\"name\":\"a\",\"kestrune_error\":-2147483649}]"),
        "too large", "-21474");
    // Nothing is converted: 1 is not taken for true, nor is the text "true" in the next row.
    row("notreg as a number", document("[{\"name\":\"/\"},{\"name\":\"a\",\"notreg\":1}]"), "true or false", "1}");
    row("hlnkc as text", document("[{\"name\":\"/\"},{\"name\":\"a\",\"hlnkc\":\"true\"}]"), "true or false",
        "\"true\"");
    row("excluded as true", document("[{\"name\":\"/\"},{\"name\":\"a\",\"excluded\":true}]"),
        "\"excluded\" should hold a text", "true");
    row("entry a number", document("[{\"name\":\"/\"},5]"), "neither", "5]");
    row("entry a text", document("[{\"name\":\"/\"},\"f\"]"), "neither", "\"f\"]");
    row("entry null", document("[{\"name\":\"/\"},null]"), "neither", "null");
    // After a comma another entry must follow, so the bracket itself is the fault. The row after
    // the next is the same for fields.
    row("comma before the end", document("[{\"name\":\"/\"},]"), "neither", "]]");
    row("two entries without a comma", document("[{\"name\":\"/\"}{\"name\":\"a\"}]"), "',' or ']'",
        "{\"name\":\"a");
    row("comma after the last field", document("[{\"name\":\"/\",}]"), "a field name", "}]");
    row("missing colon", document("[{\"name\" \"/\"}]"), "':'", "\"/\"");
    row("field name not text", document("[{name:\"/\"}]"), "a field name", "name:");
    // Two equal names are reported at the bracket that opens their folder, not at the second name.
    // Whether an entry is a file or a folder makes no difference to the comparison.
    row("duplicate names", document("[{\"name\":\"/\"},{\"name\":\"a\"},[{\"name\":\"a\"}]]"),
        "Two entries in one folder are both named \"a\"", "[{\"name\":\"/");
    row("duplicate names deeper", document("[{\"name\":\"/\"},[{\"name\":\"d\"},{\"name\":\"x\"},{\"name\":\"y\"},"
                                           "{\"name\":\"x\"}]]"),
        "both named \"x\"", "[{\"name\":\"d");
    {
        // Builds 2,000 files and puts a second "file500" after "file999", so the equal names lie
        // far apart and neither is the first or the last of the folder.
        QByteArray files;
        for (int i = 0; i < 2000; ++i) {
            files += ",{\"name\":\"file" + QByteArray::number(i) + "\"}";
            if (i == 999)
                files += ",{\"name\":\"file500\"}";
        }
        row("duplicate names in a large folder", document("[{\"name\":\"/\"},[{\"name\":\"big\"}" + files + "]]"),
            "both named \"file500\"", "[{\"name\":\"big");
    }
    row("duplicate names through escapes",
        document("[{\"name\":\"/\"},{\"name\":\"\\u00e9\"},{\"name\":\"\xc3\xa9\"}]"), "both named", "[{");
    row("unescaped control byte", document("[{\"name\":\"/\"},{\"name\":\"a\tb\"}]"), "control character",
        "\tb");
    row("unescaped NUL byte", document("[{\"name\":\"/\"},{\"name\":\"a" + QByteArray(1, '\0') + "b\"}]"),
        "control character", QByteArray(1, '\0'));
    row("unknown escape", document("[{\"name\":\"/\"},{\"name\":\"a\\x\"}]"), "unknown escape", "\\x");
    row("short \\u escape", document("[{\"name\":\"/\"},{\"name\":\"a\\u12G4\"}]"), "four hex digits", "\\u12");
    // From here on the faults lie in a field that the reader does not know. Skipping a value still
    // means checking its form, as the reader could not tell otherwise where the value ends.
    row("mismatched brackets in a field", document("[{\"name\":\"/\",\"x\":[1}]"), "',' or ']'", "}]");
    row("mismatched braces in a field", document("[{\"name\":\"/\",\"x\":{\"a\":1]}]"), "',' or '}'", "]}]");
    row("bad literal in a field", document("[{\"name\":\"/\",\"x\":tru}]"), "\"true\"", "}]");
    row("bare word in a field", document("[{\"name\":\"/\",\"x\":yes}]"), "a value", "yes");
    // The number is complete after its 0, so the fault is at the 1, where a comma or a brace
    // should follow.
    row("number with a leading zero", document("[{\"name\":\"/\"},{\"name\":\"a\",\"asize\":012}]"), "',' or '}'",
        "12}");
    row("number without digits", document("[{\"name\":\"/\",\"x\":-}]"), "a digit", "}]");
    row("fraction without digits", document("[{\"name\":\"/\",\"x\":1.}]"), "a digit", "}]");
    row("exponent without digits", document("[{\"name\":\"/\",\"x\":1e+}]"), "a digit", "}]");
    const QByteArray smallest = document("[{\"name\":\"/\"}]");
    row("something after the scan", smallest + " x", "more in the file", "x");
    // The offset is given directly because the marks would mislead: the second scan begins with
    // the same bytes as the first, and so row() would find them at 0. The same goes for the extra
    // bracket of the next row.
    QTest::newRow("a second scan after the first") << smallest + smallest << "more in the file"
                                                   << qint64(smallest.size());
    QTest::newRow("one bracket too many") << smallest + "]" << "more in the file" << qint64(smallest.size());
    // Put together from kHead, as document() would add the closing bracket whose absence is
    // tested.
    row("cut short in the folder", kHead + "[{\"name\":\"/\"},{\"name\":\"a\"}", "ends before", end);
    row("cut short after the folder", kHead + "[{\"name\":\"/\"}]", "ends before", end);
    row("cut short in a name", kHead + "[{\"name\":\"/\"},{\"name\":\"ab", "ends before", end);
    row("unclosed in a field", kHead + "[{\"name\":\"/\",\"x\":[[[", "ends before", end);
}

void TestSavedScan::refusesBadFiles()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    QFETCH(qint64, offset);
    SavedScanError error;
    SavedScanInfo info;
    // A value that the reader must leave alone: a refused file may have valid metadata, but a
    // caller's info is not to be filled from it.
    info.progname = QStringLiteral("untouched");
    const std::unique_ptr<ResultTree> tree = readBytes(document, &error, &info);
    QVERIFY(!tree);
    QVERIFY2(error.message.contains(message), qPrintable(error.text()));
    QCOMPARE(error.offset, offset);
    // text() is the message followed by the place, so the message itself must not name the offset
    // again.
    QCOMPARE(error.text(), QStringLiteral("%1 (at byte %2)").arg(error.message).arg(offset));
    QCOMPARE(info.progname, QStringLiteral("untouched"));
}

void TestSavedScan::refusesEveryTruncation()
{
    SavedScanError error;
    const std::unique_ptr<ResultTree> whole = readBytes(kRichDocument, &error);
    QVERIFY2(whole, qPrintable(error.text()));
    // The seven are the scanned folder, f, sub, h, e, x and empty. Knowing that the whole document
    // reads makes the refusals below meaningful.
    QCOMPARE(whole->size(), std::size_t(7));
    // Tries each length from nothing to one byte short of the whole. The document must end with
    // its last bracket: with a newline after it, the longest cut would still be a complete scan
    // and the test would fail.
    for (qsizetype length = 0; length < kRichDocument.size(); ++length) {
        const QByteArray cut = kRichDocument.left(length);
        // Cleared for each cut, so that the error of the one before cannot pass for this one's.
        error = SavedScanError();
        const std::unique_ptr<ResultTree> tree = readBytes(cut, &error);
        QVERIFY2(!tree, qPrintable(QStringLiteral("read a tree from the first %1 bytes").arg(length)));
        QVERIFY2(!error.isNull() && error.offset >= 0 && error.offset <= length,
                 qPrintable(QStringLiteral("%1 bytes: %2").arg(length).arg(error.text())));
    }
}

void TestSavedScan::readsTheSameInPieces_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<QString>("expected");

    // With steps of one byte each token is split, so the reader has to carry its state across
    // reads inside names, escapes, numbers and literals.
    QTest::newRow("every kind, a byte at a time") << kRichDocument << qint64(1)
                                                  << QStringLiteral("/root \\xf0\\x9f\\x98\\x80 folder\n"
                                                                    "  f\\x01 file size=300 disk=4096 atime=77\n"
                                                                    "  sub folder state=partly_read error=-3\n"
                                                                    "    h link link=13:5:2\n"
                                                                    "    e folder state=filesystem_mount\n"
                                                                    "    x folder excluded\n"
                                                                    "  empty folder");
    // A value longer than any the reader knows is none it knows, wherever a
    // read ends: not the known one a read happened to end after.
    const QByteArray longExcluded = document("[{\"name\":\"/\"},{\"name\":\"a\",\"excluded\":\"otherfs"
                                             + QByteArray(100, 'x') + "\"}]");
    // The first read ends right after "otherfs", the 7 being that word's length. A reader that
    // compared what it had by then would make the entry a mounted file system; read whole, the
    // reason is unknown and the entry is excluded.
    QTest::newRow("excluded value longer than kept, a read ending after \"otherfs\"")
        << longExcluded << qint64(longExcluded.indexOf("otherfs") + 7)
        << QStringLiteral("/ folder\n  a folder excluded");
    // The version text is kept as far as it is kept when read whole.
    const QByteArray longVersion = "[1,2,{\"progver\":\"" + QByteArray(5000, 'v') + "\"},[{\"name\":\"/\"}]]";
    // The text of 5,000 bytes spans several reads, and the 4,096th byte, the last one kept, falls
    // inside one of them. The test compares the version text with that of the document read at
    // once.
    QTest::newRow("version text longer than kept, reads of 1,000 bytes")
        << longVersion << qint64(1000) << QStringLiteral("/ folder");
}

void TestSavedScan::readsTheSameInPieces()
{
    QFETCH(QByteArray, document);
    QFETCH(qint64, step);
    QFETCH(QString, expected);
    SavedScanError error;
    SavedScanInfo whole;
    const std::unique_ptr<ResultTree> tree = readBytes(document, &error, &whole);
    QVERIFY2(tree, qPrintable(error.text()));
    QCOMPARE(dumpTree(*tree), expected);

    // The second reading must match the first in everything, the metadata included; the first is
    // also held against the expected text, so that both being wrong in the same way does not pass.
    PiecewiseDevice device(document, step);
    SavedScanInfo inPieces;
    const std::unique_ptr<ResultTree> again = readSavedScan(device, &inPieces, &error);
    QVERIFY2(again, qPrintable(error.text()));
    QCOMPARE(dumpTree(*again), expected);
    QCOMPARE(inPieces.progname, whole.progname);
    QCOMPARE(inPieces.progver, whole.progver);
    QCOMPARE(inPieces.timestamp, whole.timestamp);
    QCOMPARE(inPieces.minorVersion, whole.minorVersion);
}

void TestSavedScan::readsDeepNesting()
{
    // Far deeper than ncdu 1.18 itself reads (it overflows its stack at 200,000).
    constexpr int kDepth = 100000;
    // Each level adds a file "f" and a folder "d" that is left open. For a depth of 1 the entries
    // are f and [d], and the brackets at the end close d, the scanned folder and the document.
    QByteArray deep = kHead + "[{\"name\":\"/deep\"}";
    for (int i = 0; i < kDepth; ++i)
        deep += ",{\"name\":\"f\",\"asize\":1},[{\"name\":\"d\"}";
    deep += QByteArray(kDepth, ']') + "]]";
    SavedScanError error;
    const std::unique_ptr<ResultTree> tree = readBytes(deep, &error);
    QVERIFY2(tree, qPrintable(error.text()));
    QCOMPARE(tree->size(), std::size_t(1 + 2 * kDepth));
    int depth = 0;
    quint64 bytes = 0;
    // Goes down by hand because the nesting is too deep for recursion. The second child is always
    // the folder, and the walk ends at the last one, which is empty.
    for (ResultTree::Index folder = ResultTree::kRoot; tree->entry(folder).childCount() != 0; ++depth) {
        const ResultTree::Entry &entry = tree->entry(folder);
        QCOMPARE(entry.childCount(), ResultTree::Index(2));
        QCOMPARE(tree->name(entry.firstChild()), std::string_view("f"));
        QCOMPARE(tree->name(entry.firstChild() + 1), std::string_view("d"));
        bytes += tree->entry(entry.firstChild()).size();
        folder = entry.firstChild() + 1;
    }
    QCOMPARE(depth, kDepth);
    // Each level's file has one byte, so the sum counts the files that were really met.
    QCOMPARE(bytes, quint64(kDepth));

    // The writer goes as deep: what it writes reads back the same.
    const std::unique_ptr<ResultTree> again = readBytes(writeToBytes(*tree), &error);
    QVERIFY2(again, qPrintable(error.text()));
    const QString difference = compareTrees(*tree, *again);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSavedScan::readsHugeFolder_data()
{
    QTest::addColumn<bool>("duplicateAtEnd");
    QTest::newRow("10,000,000 files") << false;
    QTest::newRow("10,000,000 files, the last named as the first") << true;
}

void TestSavedScan::readsHugeFolder()
{
    QFETCH(bool, duplicateAtEnd);
    constexpr quint64 kFiles = 10000000;
    GeneratedScan scan(kFiles, duplicateAtEnd);
    SavedScanError error;
    const std::unique_ptr<ResultTree> tree = readSavedScan(scan, nullptr, &error);
    if (duplicateAtEnd) {
        QVERIFY(!tree);
        QVERIFY2(error.message.contains(QStringLiteral("both named \"f0\"")), qPrintable(error.text()));
        // The fault of equal names is placed at their folder, here the scanned one, which begins
        // right after the first line that GeneratedScan makes.
        QCOMPARE(error.offset, qint64(QByteArray("[1,2,{\"progname\":\"generated\"},\n").size()));
        return;
    }
    QVERIFY2(tree, qPrintable(error.text()));
    QCOMPARE(tree->size(), std::size_t(kFiles + 1));
    const ResultTree::Entry &root = tree->entry(ResultTree::kRoot);
    QCOMPARE(root.childCount(), ResultTree::Index(kFiles));
    quint64 bytes = 0;
    for (ResultTree::Index i = 0; i < root.childCount(); ++i)
        bytes += tree->entry(root.firstChild() + i).size();
    // The sizes repeat 0 to 999, which add up to 499,500, ten thousand times over: 4,995,000,000
    // bytes. That is more than 32 bits hold, so the sum is kept in 64.
    QCOMPARE(bytes, quint64(kFiles / 1000 * (999 * 1000 / 2)));
    QCOMPARE(tree->name(root.firstChild() + ResultTree::Index(kFiles - 1)), std::string_view("f9999999"));
}

void TestSavedScan::refusesMoreRecordsThanTheLimit()
{
    // Four records with the scanned folder counted in, so a limit of 4 is just enough and one of 3
    // is passed at "c".
    const QByteArray four = document("[{\"name\":\"/\"},{\"name\":\"a\"},[{\"name\":\"b\"},{\"name\":\"c\"}]]");
    QBuffer buffer;
    buffer.setData(four);
    buffer.open(QIODevice::ReadOnly);
    SavedScanError error;
    std::unique_ptr<ResultTree> tree = readSavedScanWithLimit(buffer, nullptr, &error, nullptr, {}, 4);
    QVERIFY2(tree, qPrintable(error.text()));
    QCOMPARE(tree->size(), std::size_t(4));

    // The first reading left the buffer at its end; the second needs it back at the start.
    buffer.seek(0);
    tree = readSavedScanWithLimit(buffer, nullptr, &error, nullptr, {}, 3);
    QVERIFY(!tree);
    QVERIFY2(error.message.contains(QStringLiteral("more entries than Kestrune can hold (3 at most)")),
             qPrintable(error.text()));
    // The place is that of the entry that did not fit.
    QCOMPARE(error.offset, qint64(four.indexOf("{\"name\":\"c")));
}

void TestSavedScan::stopsAndReportsProgress()
{
    const std::unique_ptr<ResultTree> tree = wideFolderTree();
    // Filled by the first block and used by the others, as the length that a stopped writing must
    // stay below and as the file that is read.
    QByteArray written;
    {
        QBuffer buffer(&written);
        buffer.open(QIODevice::WriteOnly);
        std::vector<quint64> counts;
        QString error;
        QVERIFY2(writeSavedScan(*tree, buffer, {}, &error, nullptr, [&](quint64 n) { counts.push_back(n); }),
                 qPrintable(error));
        // Progress must come more than once, never go back and end at the full number of records;
        // a bar that follows it would otherwise stand still, jump or stay short of its end.
        QVERIFY(counts.size() > 1);
        QVERIFY(std::is_sorted(counts.begin(), counts.end()));
        QCOMPARE(counts.back(), quint64(tree->size()));
    }
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // Set from the progress report, which the writer makes from within its own loop, so the
        // stop comes at a known point and needs no second thread or timing.
        std::atomic_bool stop{false};
        QString error;
        // Stopped once it is under way, as a user stops it.
        const bool done = writeSavedScan(*tree, buffer, {}, &error, &stop, [&](quint64) { stop = true; });
        QVERIFY(!done);
        QVERIFY2(error.contains(QStringLiteral("stopped")), qPrintable(error));
        QVERIFY(buffer.data().size() < written.size());
    }
    {
        QBuffer buffer;
        buffer.setData(written);
        buffer.open(QIODevice::ReadOnly);
        std::vector<qint64> offsets;
        SavedScanError error;
        QVERIFY(readSavedScan(buffer, nullptr, &error, nullptr, [&](qint64 n) { offsets.push_back(n); }));
        QVERIFY(offsets.size() > 1);
        QVERIFY(std::is_sorted(offsets.begin(), offsets.end()));
        // The last report is the length of the file, so reading counts bytes where writing counts
        // records.
        QCOMPARE(offsets.back(), qint64(written.size()));
    }
    {
        QBuffer buffer;
        buffer.setData(written);
        buffer.open(QIODevice::ReadOnly);
        std::atomic_bool stop{false};
        SavedScanError error;
        QVERIFY(!readSavedScan(buffer, nullptr, &error, &stop, [&](qint64) { stop = true; }));
        QVERIFY2(error.message.contains(QStringLiteral("stopped")), qPrintable(error.text()));
        // Stopping is reported like an error, with the place the reader had come to: past the
        // start, before the end.
        QVERIFY(error.offset > 0 && error.offset < written.size());
    }
}

void TestSavedScan::writeFailureIsReported()
{
    const std::unique_ptr<ResultTree> tree = wideFolderTree();
    // The limits make the device fail at the very first write, early on and after 3 MiB. The tree
    // takes more than 4 MB, so the last one fails in the middle of the entries.
    for (const qint64 limit : {qint64(0), qint64(100), qint64(3 << 20)}) {
        FailingDevice device(limit);
        QString error;
        QVERIFY(!writeSavedScan(*tree, device, {}, &error));
        QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
    }
    // A tree without even a root record. There is nothing to write, and the error must say so
    // instead of leaving a file that no reader takes.
    ResultTree empty;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(!writeSavedScan(empty, buffer, {}, &error));
    QVERIFY2(error.contains(QStringLiteral("no scan")), qPrintable(error));
}

void TestSavedScan::saveKeepsTheOldFileOnFailure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("scan.json"));
    const QByteArray old = "the file that was there";
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }
    const auto fileHolds = [&](const QByteArray &expected) {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) && file.readAll() == expected;
    };
    // Hidden entries are listed too, so a temporary file left behind by a failed save would be
    // found.
    const auto onlyTheFile = [&] {
        return QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
            == QStringList{QStringLiteral("scan.json")};
    };
    const std::unique_ptr<ResultTree> tree = wideFolderTree();

    std::atomic_bool stop{false};
    QString error;
    // Stops the save while it is under way. The old file must still hold its bytes, which means
    // that the new scan may not be written over it before it is complete.
    QVERIFY(!saveScanFile(*tree, fileName, {}, &error, &stop, [&](quint64) { stop = true; }));
    QVERIFY2(error.contains(QDir::toNativeSeparators(fileName)) && error.contains(QStringLiteral("stopped")),
             qPrintable(error));
    QVERIFY(fileHolds(old));
    QVERIFY(onlyTheFile());

    const QString nowhere = dir.filePath(QStringLiteral("no such folder/scan.json"));
    QVERIFY(!saveScanFile(*tree, nowhere, {}, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(nowhere)), qPrintable(error));
    QVERIFY(!QFile::exists(nowhere));

#ifdef Q_OS_LINUX
    {
        // A disk that fills up: writes past 64 KiB fail (EFBIG) as writes to a full disk do.
        struct rlimit before;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // By default SIGXFSZ ends the process when a file passes its limit. Ignored, it lets the
        // write fail with EFBIG, which the save can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        // Only the soft limit is lowered; a process may raise that again up to its hard limit,
        // which is how it is restored after the save.
        small.rlim_cur = 64 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved = saveScanFile(*tree, fileName, {}, &error);
        ::setrlimit(RLIMIT_FSIZE, &before);
        // Limit and handler are put back before the result is checked: a QVERIFY that fails
        // returns at once and would leave the tests after it unable to write larger files.
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!saved);
        QVERIFY2(error.contains(QDir::toNativeSeparators(fileName)) && error.contains(qt_error_string(EFBIG)),
                 qPrintable(error));
        QVERIFY(fileHolds(old));
        QVERIFY(onlyTheFile());
    }
#endif

    // The same call that failed before now succeeds and replaces the old file, again with nothing
    // else left in the folder.
    QVERIFY2(saveScanFile(*tree, fileName, {}, &error), qPrintable(error));
    QVERIFY(onlyTheFile());
    SavedScanError readError;
    const std::unique_ptr<ResultTree> read = openScanFile(fileName, nullptr, &readError);
    QVERIFY2(read, qPrintable(readError.text()));
    const QString difference = compareTrees(*tree, *read);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    QVERIFY(!openScanFile(nowhere, nullptr, &readError));
    QVERIFY2(readError.message.contains(nowhere), qPrintable(readError.message));
    // There is no byte to point at when the file could not be opened, so the offset is -1.
    QCOMPARE(readError.offset, qint64(-1));
}

void TestSavedScan::peerExportMatchesTheWalk_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QStringList>("arguments");   // before the file and the folder
    QTest::addColumn<bool>("marksEveryLink");
    QTest::newRow("ncdu") << "ncdu" << QStringList{QStringLiteral("-0"), QStringLiteral("-o")} << true;
    // gdu marks a file's later links only, and writes names that are not
    // UTF-8 as U+FFFD (none of them is among the largest files here).
    QTest::newRow("gdu") << "gdu" << QStringList{QStringLiteral("-n"), QStringLiteral("-p"), QStringLiteral("-o")}
                         << false;
}

void TestSavedScan::peerExportMatchesTheWalk()
{
#ifndef Q_OS_LINUX
    QSKIP("ncdu and gdu run on Linux");
#else
    QFETCH(QString, peer);
    QFETCH(QStringList, arguments);
    QFETCH(bool, marksEveryLink);
    const QString program = QStandardPaths::findExecutable(peer);
    if (program.isEmpty())
        QSKIP("the peer is not installed (scripts/setup.sh installs ncdu and gdu)");
    FixtureTree fixture;
    QVERIFY(fixture.isValid());
    // The sizes are chosen so that the 20 largest files are clear: the seven named ones of 4,321
    // bytes and more, then thirteen of those in "many", down to 1,629 bytes.
    QVERIFY(fixture.addFile("big.iso", 700000001));
    QVERIFY(fixture.addFile("docs/report.pdf", 1234567));
    QVERIFY(fixture.addFile("docs/notes.txt", 4321));
    QVERIFY(fixture.addFile("docs/old/letter.odt", 98765));
    QVERIFY(fixture.addFile("docs/old/empty", 0));
    QVERIFY(fixture.addFile("media/a.mkv", 50000003));
    QVERIFY(fixture.addFile("media/b.mkv", 50000005));
    QVERIFY(fixture.addFileRaw("media/\xff\xfe raw name", 777));
    QVERIFY(fixture.addFile("media/tab\there", 778));
    QVERIFY(fixture.addFolder("empty folder"));
    for (int i = 0; i < 30; ++i)
        QVERIFY(fixture.addFile(QStringLiteral("many/file%1").arg(i), 1000 + i * 37));
    QVERIFY(fixture.addSymlink("link to docs", "docs"));
    // A second name for the inode of docs/notes.txt, in another folder. Both names count as files
    // and both as links, which makes the two links expected below.
    QVERIFY(::link(QFile::encodeName(fixture.pathOf("docs/notes.txt")).constData(),
                   QFile::encodeName(fixture.pathOf("media/notes hard link")).constData())
            == 0);
    QVERIFY(::mkfifo(QFile::encodeName(fixture.pathOf("docs/pipe")).constData(), 0644) == 0);

    const std::unique_ptr<ResultTree> walked = walkTree(fixture.path());
    Totals expected = totalsOf(*walked);
    // Checks the walk against the fixture before a peer is compared with it. The folders are the
    // scanned one, docs, docs/old, media, "empty folder" and many; the files are nine named ones,
    // thirty in many, the symbolic link, the second hard link and the pipe.
    QCOMPARE(expected.folders, quint64(6));
    QCOMPARE(expected.files, quint64(42));
    QCOMPARE(expected.links.size(), std::size_t(2));

    QTemporaryDir out;
    const QString exported = out.filePath(QStringLiteral("export.json"));
    QVERIFY(runPeer(program, arguments + QStringList{exported, fixture.path()}));
    SavedScanError error;
    SavedScanInfo info;
    const std::unique_ptr<ResultTree> read = openScanFile(exported, &info, &error);
    QVERIFY2(read, qPrintable(error.text()));
    QCOMPARE(info.progname, peer);
    QCOMPARE(toBytes(read->name(ResultTree::kRoot)), QFile::encodeName(fixture.path()));
    Totals fromPeer = totalsOf(*read);
    // A peer that marks later links only must still have marked one of the two. Which one depends
    // on its order, so the links are then dropped on both sides and everything else is compared.
    if (!marksEveryLink) {
        QCOMPARE(fromPeer.links.size(), std::size_t(1));
        fromPeer.links.clear();
        expected.links.clear();
    }
    QCOMPARE(fromPeer, expected);
#endif
}

void TestSavedScan::peerExportOfMountPoints()
{
#ifndef Q_OS_LINUX
    QSKIP("ncdu runs on Linux");
#else
    const QString ncdu = QStandardPaths::findExecutable(QStringLiteral("ncdu"));
    if (ncdu.isEmpty())
        QSKIP("ncdu is not installed (scripts/setup.sh installs it)");
    // The file systems mounted straight below /dev (pts, shm, mqueue, ...).
    QSet<QByteArray> mounts;
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    QVERIFY(mountInfo.open(QIODevice::ReadOnly));
    struct stat dev;
    QCOMPARE(::stat("/dev", &dev), 0);
    for (const QByteArray &line : mountInfo.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        struct stat point;
        // The fifth field is the mount point. Two slashes mean that it lies straight below /dev:
        // /dev/pts counts, /dev/a/b does not. Only folders on another device are taken, since -x
        // goes by the device and would enter a mount of the same one.
        if (fields.size() > 4 && fields.at(4).startsWith("/dev/") && fields.at(4).count('/') == 2
            && ::stat(fields.at(4).constData(), &point) == 0 && S_ISDIR(point.st_mode) && point.st_dev != dev.st_dev)
            mounts.insert(fields.at(4).mid(5));
    }
    if (mounts.isEmpty())
        QSKIP("no file system is mounted below /dev here");

    // ncdu -x writes each as an array of its info alone, excluded "othfs".
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("dev.json"));
    QVERIFY(runPeer(ncdu, {QStringLiteral("-0"), QStringLiteral("-x"), QStringLiteral("-o"), exported,
                           QStringLiteral("/dev")}));
    SavedScanError error;
    const std::unique_ptr<ResultTree> tree = openScanFile(exported, nullptr, &error);
    QVERIFY2(tree, qPrintable(error.text()));
    QSet<QByteArray> notEntered;
    const ResultTree::Entry &root = tree->entry(ResultTree::kRoot);
    for (ResultTree::Index i = root.firstChild(); i < root.firstChild() + root.childCount(); ++i) {
        const ResultTree::Entry &entry = tree->entry(i);
        if (entry.state() == TFolderState::FileSystemMount) {
            // The file says "excluded" of these, but the tree must show them as mounts that were
            // not entered, not as entries that the user left out.
            QVERIFY(entry.isFolder() && !entry.excluded());
            QCOMPARE(entry.childCount(), ResultTree::Index(0));
            notEntered.insert(toBytes(tree->name(entry)));
        }
    }
    // Compares whole sets, so a mount that was missed fails the test as well as a folder wrongly
    // taken for one.
    QCOMPARE(notEntered, mounts);
#endif
}

void TestSavedScan::gduCountsEveryFolderAsAPage_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<qint64>("total");
    // Two folders make 2 x 4,096 = 8,192. The rows with "asize" 0 and 100 expect the same, which
    // shows that the field plays no part.
    QTest::newRow("folder without asize") << document("[{\"name\":\"/r\"},[{\"name\":\"a\"}]]") << qint64(8192);
    QTest::newRow("folder with asize 0")
        << document("[{\"name\":\"/r\",\"asize\":0},[{\"name\":\"a\",\"asize\":0}]]") << qint64(8192);
    QTest::newRow("folder with asize 100")
        << document("[{\"name\":\"/r\",\"asize\":100},[{\"name\":\"a\",\"asize\":100}]]") << qint64(8192);
    // Only the scanned folder counts; the excluded entry is an object and adds nothing.
    QTest::newRow("excluded object")
        << document("[{\"name\":\"/r\"},{\"name\":\"a\",\"excluded\":\"pattern\"}]") << qint64(4096);
    // 4,096 for the folder and 5 for the two links together, although their devices 1 and 2
    // differ.
    QTest::newRow("links of one inode")
        << document("[{\"name\":\"/r\"},{\"name\":\"a\",\"asize\":5,\"ino\":1,\"hlnkc\":true,\"dev\":1},"
                    "{\"name\":\"b\",\"asize\":5,\"ino\":1,\"hlnkc\":true,\"dev\":2}]")
        << qint64(4101);
}

// What the saved scans' test of gdu rests on: gdu 5.22 takes every folder for
// 4,096 bytes whatever its asize says (so Kestrune writes none), and the
// links of one inode once, whatever their devices.
void TestSavedScan::gduCountsEveryFolderAsAPage()
{
#ifndef Q_OS_LINUX
    QSKIP("gdu runs on Linux");
#else
    QFETCH(QByteArray, document);
    QFETCH(qint64, total);
    const QString gdu = QStandardPaths::findExecutable(QStringLiteral("gdu"));
    if (gdu.isEmpty())
        QSKIP("gdu is not installed (scripts/setup.sh installs it)");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("scan.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(document), document.size());
    // Closed before gdu starts, so that all of the document is in the file and not in QFile's
    // buffer.
    file.close();
    QByteArray output;
    QVERIFY(runPeer(gdu, {QStringLiteral("-f"), file.fileName(), QStringLiteral("-n"), QStringLiteral("-p"),
                          QStringLiteral("-s"), QStringLiteral("-a"), QStringLiteral("--no-prefix")},
                    &output));
    // The total is the first word of the output. Text that is no number gives 0, which is no row's
    // total, so it fails as well.
    QCOMPARE(output.simplified().split(' ').value(0).toLongLong(), total);
#endif
}

void TestSavedScan::peersReadKestruneFiles_data()
{
    // Names instead of functions, as the walked tree needs a folder on disk that lives as long as
    // the test does.
    QTest::addColumn<QString>("shape");
    QTest::newRow("a walked folder") << QStringLiteral("walked");
    QTest::newRow("every kind and state") << QStringLiteral("kinds");
    QTest::newRow("hostile names") << QStringLiteral("names");
    QTest::newRow("2,500-level chain") << QStringLiteral("chain");
}

void TestSavedScan::peersReadKestruneFiles()
{
#ifndef Q_OS_LINUX
    QSKIP("ncdu and gdu run on Linux");
#else
    QFETCH(QString, shape);
    const QString ncdu = QStandardPaths::findExecutable(QStringLiteral("ncdu"));
    const QString gdu = QStandardPaths::findExecutable(QStringLiteral("gdu"));
    // Both are needed, since each row takes its file through ncdu first and then through gdu.
    if (ncdu.isEmpty() || gdu.isEmpty())
        QSKIP("ncdu or gdu is not installed (scripts/setup.sh installs them)");

    FixtureTree fixture;
    std::unique_ptr<ResultTree> tree;
    if (shape == QLatin1String("walked")) {
        QVERIFY(fixture.addFile("a/one", 1000001));
        QVERIFY(fixture.addFile("a/b/two", 2002));
        QVERIFY(fixture.addFile("three", 30003));
        QVERIFY(fixture.addFolder("a/empty"));
        QVERIFY(fixture.addSymlink("link", "a"));
        QVERIFY(::link(QFile::encodeName(fixture.pathOf("three")).constData(),
                       QFile::encodeName(fixture.pathOf("a/three again")).constData())
                == 0);
        tree = walkTree(fixture.path());
    } else if (shape == QLatin1String("kinds")) {
        tree = everyKindTree();
        // gdu adds sizes up in 63 bits: the largest size a file can have would overflow it.
        ResultTree::Entry &root = tree->entry(ResultTree::kRoot);
        for (ResultTree::Index i = root.firstChild(); i < root.firstChild() + root.childCount(); ++i) {
            // Done before saving and in the tree itself, so the totals expected of both programs
            // are worked out with the smaller size.
            if (tree->name(i) == "largest")
                tree->entry(i).setSize(quint64(1) << 40);
        }
    } else if (shape == QLatin1String("names")) {
        tree = hostileNamesTree();
        // ncdu 1.18 reads no text longer than 32,766 bytes (and then writes
        // what it read so far and exits with 0): the longest name is cut.
        ResultTree::Entry &root = tree->entry(ResultTree::kRoot);
        for (ResultTree::Index i = root.firstChild(); i < root.firstChild() + root.childCount(); ++i) {
            // setName() may refuse a name, so its result is checked; otherwise the long one would
            // stay and ncdu would cut the scan short without an error.
            if (tree->name(i).size() == ResultTree::kMaxNameLength)
                QVERIFY(tree->setName(tree->entry(i), std::string(30000, '\x01')));
        }
    } else {
        tree = chainTree();
    }
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("kestrune.json"));
    QString error;
    QVERIFY2(saveScanFile(*tree, saved, {}, &error), qPrintable(error));

    // ncdu opens it and saves it again; what it saves holds the same.
    const QString resaved = dir.filePath(QStringLiteral("ncdu.json"));
    QVERIFY(runPeer(ncdu, {QStringLiteral("-0"), QStringLiteral("-f"), saved, QStringLiteral("-o"), resaved}));
    SavedScanError readError;
    const std::unique_ptr<ResultTree> read = openScanFile(resaved, nullptr, &readError);
    QVERIFY2(read, qPrintable(readError.text()));
    // ncdu keeps no kind for what it excludes, so excluded files come back as folders. The flag
    // counts them that way in the tree that was saved; the one read back already has them so.
    QCOMPARE(totalsOf(*read), totalsOf(*tree, true));

    // gdu counts every folder as 4,096 bytes whatever its asize says (0 too),
    // and the links of one inode once.
    QByteArray output;
    QVERIFY(runPeer(gdu, {QStringLiteral("-f"), saved, QStringLiteral("-n"), QStringLiteral("-p"),
                          QStringLiteral("-s"), QStringLiteral("-a"), QStringLiteral("--no-prefix")},
                    &output));
    const QList<QByteArray> words = output.simplified().split(' ');
    bool isNumber = false;
    // isNumber tells an output that is no number, such as a message, from a total of 0, and the
    // check after it prints what gdu said.
    const quint64 total = words.value(0).toULongLong(&isNumber);
    QVERIFY2(isNumber, output.constData());
    QCOMPARE(total, gduTotal(*tree));
#endif
}

// Runs the tests with a QCoreApplication and no GUI, so they need no display. The moc file is
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSavedScan)
#include "tst_savedscan.moc"
