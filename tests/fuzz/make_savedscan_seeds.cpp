// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of the saved-scan fuzzer: little trees saved by
// writeSavedScan, one file each, into the folder given. Every kind, state and
// mark a record can carry appears in one of them, so that the fuzzer starts
// from files that reach every field the reader knows. Into LARGE_DIR, when
// given, go larger trees for runs with a large -max_len: folders that outgrow
// the reader's blocks of pending records in a file larger than its read
// buffer, and a chain 5,000 folders deep.
//
//   make-savedscan-seeds DIR [LARGE_DIR]

#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>

#include "resulttree.h"
#include "savedscan.h"
#include "savedscantrees.h"

using namespace DiskUsageGlobal;

namespace {

using SavedScanTrees::buildTree;
using SavedScanTrees::chain;
using SavedScanTrees::file;
using SavedScanTrees::Node;
using SavedScanTrees::with;

// Folders as a disk gives them: a block of their own.
Node diskFolder(const QByteArray &name, std::vector<Node> children = {})
{
    return with(SavedScanTrees::folder(name, std::move(children)), [](Node &n) { n.sizeOnDisk = 4096; });
}

// An empty folder carrying a state, and an error number where one is given.
Node stated(const QByteArray &name, TFolderState state, int error = 0)
{
    return with(diskFolder(name), [&](Node &n) {
        n.state = state;
        n.error = error;
    });
}

// Each name becomes a file name in writeSeeds(), so it must be unique within its list: a second
// tree of the same name would overwrite the first. Names are kept as bare pointers, so use string
// literals.
std::vector<std::pair<const char *, Node>> seedTrees()
{
    std::vector<std::pair<const char *, Node>> trees;
    trees.emplace_back("empty-root", diskFolder("/"));
    trees.emplace_back("one-file", diskFolder("/home/user", {file("a.txt", 300, 4096)}));
    // "largest" takes both numbers to their ends: the size to the signed 64-bit maximum, the
    // access time to the unsigned one.
    trees.emplace_back("kinds", diskFolder("/k", {
        with(file("plain", 1234, 4096), [](Node &n) { n.lastAccess = 133488327031234567ull; }),
        with(file("link", 3), [](Node &n) { n.kind = EntryKind::Link; }),
        with(file("fifo"), [](Node &n) { n.kind = EntryKind::Other; }),
        with(file("largest", quint64(std::numeric_limits<qint64>::max())),
             [](Node &n) { n.lastAccess = std::numeric_limits<quint64>::max(); }),
    }));
    // Three records share device 65024 and inode 10961332, one of them in a subfolder. Their link
    // counts disagree on purpose of coverage: 2, 2 and 3. "no device" has a link count but zeros
    // for device and inode.
    trees.emplace_back("hard-links", diskFolder("/h", {
        with(file("one", 5000, 8192), [](Node &n) { n.link = ResultTree::HardLink{65024, 10961332, 2}; }),
        with(file("two", 5000, 8192), [](Node &n) { n.link = ResultTree::HardLink{65024, 10961332, 2}; }),
        with(file("no device", 7), [](Node &n) { n.link = ResultTree::HardLink{0, 0, 3}; }),
        diskFolder("sub", {
            with(file("three", 5000), [](Node &n) { n.link = ResultTree::HardLink{65024, 10961332, 3}; }),
        }),
    }));
    // Most states sit on an empty folder; "partly" also has a child, so a state and an error occur
    // together with contents.
    trees.emplace_back("states", diskFolder("/s", {
        stated("unreadable", TFolderState::Unreadable, 13),
        with(diskFolder("partly", {file("x", 1)}), [](Node &n) {
            n.state = TFolderState::PartlyRead;
            n.error = 5;
        }),
        stated("replaced", TFolderState::Replaced, 2),
        stated("mount", TFolderState::FileSystemMount),
        stated("other mount", TFolderState::OtherMount),
        stated("bind", TFolderState::BindMount),
        stated("subvolume", TFolderState::Subvolume),
        stated("cycle", TFolderState::Cycle),
        stated("proc", TFolderState::KernelFileSystem),
        stated("junction", TFolderState::FolderLink),
    }));
    // The mark appears on a folder without children, one with a child, a plain file and an entry
    // of another kind. "error file" is not excluded: it puts an error on a file instead of a
    // folder.
    trees.emplace_back("excluded", diskFolder("/e", {
        with(diskFolder("cache"), [](Node &n) { n.excluded = true; }),
        with(diskFolder("kept", {file("in")}), [](Node &n) { n.excluded = true; }),
        with(file("log", 10), [](Node &n) { n.excluded = true; }),
        with(file("sock"), [](Node &n) {
            n.kind = EntryKind::Other;
            n.excluded = true;
        }),
        with(file("error file"), [](Node &n) { n.error = 2; }),
    }));
    // Covers characters JSON must escape, control bytes, valid two- and four-byte UTF-8, and bytes
    // that are not valid UTF-8, among them an encoded surrogate. The explicit length 6 counts
    // "ctl" and the three bytes after it.
    trees.emplace_back("names", diskFolder("/n \"q\"\\", {
        file("quote\" backslash\\ tab\t"),
        file(QByteArray("ctl\x01\x1f\x7f", 6)),
        file("\xc3\xa9t\xc3\xa9"),
        file("\xff\xfe not utf-8"),
        file("\xed\xa0\x80 lone surrogate"),
        file("\xf0\x9f\x98\x80"),
        file(QByteArray(300, 'x')),
    }));
    // Files follow the subfolders at several levels (g after c, h after b, i after "empty"), so a
    // reader must return to a parent that still has entries to come.
    trees.emplace_back("nested", diskFolder("/d", {
        diskFolder("a", {diskFolder("b", {diskFolder("c", {file("f", 1)}), file("g", 2)}), file("h", 3)}),
        diskFolder("empty"),
        file("i", 4),
    }));
    {
        Node wide = diskFolder("/w");
        for (int i = 0; i < 40; ++i)
            wide.children.push_back(file("f" + QByteArray::number(i), quint64(i)));
        trees.emplace_back("wide", std::move(wide));
    }
    return trees;
}

std::vector<std::pair<const char *, Node>> largeSeedTrees()
{
    // Sizes grow by 4096 from 0 while the size on disk stays 4096, so file 3 has 12288 bytes and
    // 4096 on disk.
    const auto files = [](const QByteArray &prefix, int count) {
        std::vector<Node> children;
        for (int i = 0; i < count; ++i)
            children.push_back(file(prefix + QByteArray::number(i), quint64(i) * 4096, 4096));
        return children;
    };
    std::vector<std::pair<const char *, Node>> trees;
    Node inner = diskFolder("inner", files("g", 17000));
    std::vector<Node> children = files("file number ", 20000);
    // The inner folder goes in the middle, so its 17,000 files arrive when 10,000 records of the
    // outer folder have been read and 10,000 are still to come.
    children.insert(children.begin() + 10000, std::move(inner));
    trees.emplace_back("large-folders", diskFolder("/large", std::move(children)));
    trees.emplace_back("deep", chain(diskFolder("/deep"), 5000, diskFolder("d")));
    return trees;
}

// Makes the folder if needed and stops at the first failure, leaving the files already written in
// place.
bool writeSeeds(const QString &dir, const std::vector<std::pair<const char *, Node>> &trees)
{
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(dir));
        return false;
    }
    // All files share this fixed metadata; with a timestamp from the clock, each run would give
    // different bytes.
    SavedScanInfo info;
    info.progver = QStringLiteral("3.0.0");
    info.timestamp = 1797643759;
    for (const auto &[name, root] : trees) {
        QFile out(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".json"));
        QString error;
        // Opening truncates an older seed of the same name. If it fails, writeSavedScan() is not
        // called and "error" stays empty, so the message below falls back to the device's own
        // error text.
        if (!out.open(QIODevice::WriteOnly) || !writeSavedScan(*buildTree(root), out, info, &error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(out.fileName()),
                         qPrintable(error.isEmpty() ? out.errorString() : error));
            return false;
        }
    }
    return true;
}

} // namespace

// Returns 2 for wrong usage, 1 when a seed could not be written and 0 otherwise. The large trees
// are built only if LARGE_DIR is given and the small ones were written.
int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s DIR [LARGE_DIR]\n", argv[0]);
        return 2;
    }
    if (!writeSeeds(QString::fromLocal8Bit(argv[1]), seedTrees()))
        return 1;
    if (argc == 3 && !writeSeeds(QString::fromLocal8Bit(argv[2]), largeSeedTrees()))
        return 1;
    return 0;
}
