// SPDX-License-Identifier: GPL-3.0-or-later
// A result tree and its copies share their records and names until one of
// them changes: each change must stay with the tree it was made on.

#include <QTest>

#include <string>
#include <vector>

#include "resulttree.h"

using namespace DiskUsageGlobal;

namespace {

// The name of file N: "fN", then padding 'x's.
std::string fileName(ResultTree::Index n, int padding)
{
    return "f" + std::to_string(n) + std::string(std::size_t(padding), 'x');
}

// A scanned folder of folders folders, each holding files files named
// fileName(N, padding) of N bytes, folder i known as inode 100 + i of device
// 1: several chunks of records and names.
std::unique_ptr<ResultTree> makeTree(ResultTree::Index folders, ResultTree::Index files, int padding = 0)
{
    auto tree = std::make_unique<ResultTree>();
    tree->setRoot("/scanned");
    const ResultTree::Index first = tree->appendEntries(folders);
    tree->entry(ResultTree::kRoot).setChildren(first, folders);
    for (ResultTree::Index i = 0; i < folders; ++i) {
        ResultTree::Entry &folder = tree->entry(first + i);
        folder.setKind(EntryKind::Folder);
        tree->setName(folder, "d" + std::to_string(i));
        tree->setFolderIdentity(first + i, 1, 100 + i);
    }
    for (ResultTree::Index i = 0; i < folders; ++i) {
        const ResultTree::Index firstFile = tree->appendEntries(files);
        tree->entry(first + i).setChildren(firstFile, files);
        for (ResultTree::Index f = 0; f < files; ++f) {
            ResultTree::Entry &file = tree->entry(firstFile + f);
            file.setSize(f);
            tree->setName(file, fileName(f, padding));
        }
    }
    return tree;
}

// Every reachable record of tree as "path size" lines, walk order, a
// folder's with its identity.
std::vector<std::string> contents(const ResultTree &tree)
{
    std::vector<std::string> lines;
    std::vector<std::pair<ResultTree::Index, std::string>> stack{{ResultTree::kRoot, std::string(tree.name(0))}};
    while (!stack.empty()) {
        const auto [folder, path] = stack.back();
        stack.pop_back();
        const ResultTree::Entry &entry = tree.entry(folder);
        for (ResultTree::Index child = entry.firstChild(); child < entry.firstChild() + entry.childCount(); ++child) {
            const std::string childPath = path + "/" + std::string(tree.name(child));
            std::string line = childPath + " " + std::to_string(tree.entry(child).size());
            quint64 device = 0;
            quint64 inode = 0;
            if (tree.folderIdentity(child, device, inode))
                line += " " + std::to_string(device) + ":" + std::to_string(inode);
            lines.push_back(line);
            if (tree.entry(child).isFolder())
                stack.emplace_back(child, childPath);
        }
    }
    return lines;
}

} // namespace

class TestResultTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copiesChangeApart_data();
    void copiesChangeApart();
};

void TestResultTree::copiesChangeApart_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("graftedFiles");
    // 12 folders of 1,000 files: three chunks of records.
    QTest::newRow("three chunks") << 1000 << 0 << 5;
    // Records and names enough for the chunks and blocks after the first
    // few megabytes to be cut from regions, the grafted walk's too.
    QTest::newRow("large trees") << 20000 << 40 << 80000;
}

void TestResultTree::copiesChangeApart()
{
    QFETCH(int, files);
    QFETCH(int, padding);
    QFETCH(int, graftedFiles);
    std::unique_ptr<ResultTree> original = makeTree(12, ResultTree::Index(files), padding);
    const std::vector<std::string> before = contents(*original);

    std::unique_ptr<ResultTree> changed = original->copy();
    QCOMPARE(contents(*changed), before);
    // An identity changed in the copy, where the original's are.
    const ResultTree::Index firstFolder = changed->entry(ResultTree::kRoot).firstChild();
    changed->setFolderIdentity(firstFolder + 2, 5, 5);
    QCOMPARE(contents(*original), before);
    changed->setFolderIdentity(firstFolder + 2, 1, 102);
    // A folder taken out, another one's contents replaced by a walk of its own,
    // a file's size changed in place, a file appended with a new name and a
    // folder's identity changed.
    QVERIFY(changed->removeChild(ResultTree::kRoot, firstFolder + 3));
    // The scanned folder's children have moved: d7 is now the seventh.
    const ResultTree::Index folders = changed->entry(ResultTree::kRoot).firstChild();
    QCOMPARE(changed->name(folders + 6), std::string_view("d7"));
    std::unique_ptr<ResultTree> sub = makeTree(2, ResultTree::Index(graftedFiles), padding);
    QVERIFY(changed->graft(folders + 6, std::move(*sub)));
    QVERIFY(sub->isEmpty());
    // The walk's own scanned folder is left behind: d7 alone holds its children.
    QCOMPARE(changed->parentOf(changed->entry(folders + 6).firstChild()), folders + 6);
    changed->entry(changed->entry(folders).firstChild()).setSize(123456);
    const ResultTree::Index added = changed->appendEntries(1);
    QVERIFY(changed->setName(changed->entry(added), "appended"));
    changed->setFolderIdentity(folders, 2, 7);

    QCOMPARE(contents(*original), before);
    std::vector<std::string> after = contents(*changed);
    QVERIFY(after != before);
    QVERIFY(std::find(after.begin(), after.end(), "/scanned/d7/d1/" + fileName(4, padding) + " 4") != after.end());
    // The walk's folders keep their identities in their new places.
    QVERIFY(std::find(after.begin(), after.end(), "/scanned/d7/d1 0 1:101") != after.end());
    QVERIFY(std::find(after.begin(), after.end(), "/scanned/d0 0 2:7") != after.end());
    QVERIFY(std::find(after.begin(), after.end(), "/scanned/d8 0 1:108") != after.end());
    QVERIFY(std::find(after.begin(), after.end(), "/scanned/d0/" + fileName(0, padding) + " 123456") != after.end());
    QVERIFY(std::none_of(after.begin(), after.end(), [](const std::string &line) {
        return line.rfind("/scanned/d3/", 0) == 0 || line.rfind("/scanned/d7/f", 0) == 0;
    }));
    QCOMPARE(changed->name(added), std::string_view("appended"));

    // The original changed after the copy (and after it gave back what it
    // held beyond its size), names added past its last one included, leaves
    // the copy as it was.
    original->squeeze();
    const ResultTree::Index more = original->appendEntries(1);
    QVERIFY(original->setName(original->entry(more), "another"));
    original->entry(original->entry(firstFolder + 1).firstChild()).setSize(7);
    original->setFolderIdentity(firstFolder + 8, 3, 3);
    QCOMPARE(contents(*changed), after);
    QCOMPARE(changed->name(added), std::string_view("appended"));
    QCOMPARE(original->name(more), std::string_view("another"));

    // What the copy shares outlives the original.
    original.reset();
    changed->squeeze();
    QCOMPARE(contents(*changed), after);
    QCOMPARE(changed->name(added), std::string_view("appended"));
}

QTEST_APPLESS_MAIN(TestResultTree)
#include "tst_resulttree.moc"
