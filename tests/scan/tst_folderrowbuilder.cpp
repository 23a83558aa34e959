// SPDX-License-Identifier: GPL-3.0-or-later
// The General rows made from the walk's figures on other threads: every row
// under its parent, in the order handed over, with its cells, across many
// hand-overs and however many threads make the cells.

#include <QPixmap>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTest>

#include <vector>

#include "direnum.h"
#include "diskusageglobal.h"
#include "folderrowbuilder.h"
#include "maxdata.h"
#include "resultcolumns.h"

using namespace DiskUsageGlobal;

namespace {

struct Folder
{
    int parent = -1;
    int depth = 0;
    std::vector<int> children;
    bool walked = true;    // false: the walk stopped before going in
    int index = -1;        // completion number
};

// A tree of count folders, folder 0 at the top: mostly narrow and a few
// levels deep, with one folder of 700 subfolders so that a parent's row
// arrives several hand-overs after its first subfolder's. Some leaves were
// never walked, as after a stop.
std::vector<Folder> makeTree(int count)
{
    QRandomGenerator random(20261218);
    std::vector<Folder> folders(1);
    for (int i = 1; i < count; ++i) {
        int parent = i <= 700 ? 1 : int(random.bounded(i));
        if (i == 1)
            parent = 0;
        while (folders[std::size_t(parent)].depth > 12)
            parent = folders[std::size_t(parent)].parent;
        Folder folder;
        folder.parent = parent;
        folder.depth = folders[std::size_t(parent)].depth + 1;
        folders.push_back(folder);
        folders[std::size_t(parent)].children.push_back(i);
    }
    for (std::size_t i = 1; i < folders.size(); ++i) {
        if (folders[i].children.empty() && i % 17 == 0)
            folders[i].walked = false;
    }
    return folders;
}

QString nameOf(int folder)
{
    // Some names need decoding and escaping in the breakdown text.
    return folder % 5 == 0 ? QStringLiteral("f%1-é:;").arg(folder) : QStringLiteral("f%1").arg(folder);
}

void fillRow(TFolderRow &row, const std::vector<Folder> &folders, int id)
{
    const Folder &folder = folders[std::size_t(id)];
    row.depth = folder.depth;
    row.complete = folder.walked;
    row.icon = id % 3 == 0 ? TFolderRow::Icon::Cloud : TFolderRow::Icon::Folder;
    row.name = nameOf(id);
    // Every fourth name loses its bytes in decoding and keeps them raw.
    row.rawName = id % 4 == 0 ? QByteArray("raw-\xff") + QByteArray::number(id) : QByteArray();
    row.largestCount = 0;
    row.largestNames.clear();
    row.childRows = 0;
    if (!folder.walked)
        return;
    row.size = quint64(id + 1) * 1000;
    row.fileCount = id % 7;
    row.folderCount = int(folder.children.size()) * 2;
    row.index = folder.index;
    row.childRows = int(folder.children.size());
    for (std::size_t i = 0; i < folder.children.size() && i < 10; ++i) {
        const QByteArray name = nameOf(folder.children[i]).toUtf8();
        row.largest[std::size_t(row.largestCount++)] = {qint64(1000 - i), quint32(row.largestNames.size()),
                                                        quint32(name.size()), ItemKind::Folder};
        row.largestNames.append(name.constData(), std::size_t(name.size()));
    }
}

QString expectedMaxData(const std::vector<Folder> &folders, int id)
{
    const Folder &folder = folders[std::size_t(id)];
    QString text;
    for (std::size_t i = 0; i < folder.children.size() && i < 10; ++i)
        appendMaxDataEntry(text, nameOf(folder.children[i]), qint64(1000 - i), 1);
    return text + QString::number(folder.children.size());
}

} // namespace

class TestFolderRowBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsInPlace_data();
    void rowsInPlace();
};

void TestFolderRowBuilder::rowsInPlace_data()
{
    QTest::addColumn<int>("cellThreads");
    QTest::newRow("one-cell-thread") << 1;
    QTest::newRow("four-cell-threads") << 4;
}

void TestFolderRowBuilder::rowsInPlace()
{
    QFETCH(int, cellThreads);
    std::vector<Folder> folders = makeTree(3000);

    // The order the walk completes folders in: post-order, subfolders in the
    // order they were met.
    std::vector<int> completion;
    int nextIndex = 0;
    std::vector<std::pair<int, std::size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        auto &[id, next] = stack.back();
        Folder &folder = folders[std::size_t(id)];
        if (folder.walked && next < folder.children.size()) {
            const int child = folder.children[next++];
            stack.emplace_back(child, 0);
            continue;
        }
        if (folder.walked)
            folder.index = nextIndex++;
        completion.push_back(id);
        stack.pop_back();
    }

    QStandardItemModel model;
    QList<QStandardItem *> topRow;
    for (int i = 0; i < 7; ++i)
        topRow << new QStandardItem(i == 0 ? QStringLiteral("top") : i == 5 ? QStringLiteral("/t") : QString());
    topRow[5]->setData(QByteArray("/t-raw"), NativePathRole);
    model.invisibleRootItem()->appendRow(topRow);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::yellow);
    const QIcon folderIcon(pixmap);
    {
        FolderRowBuilder builder(topRow, folderIcon, QIcon(), cellThreads);
        for (const int id : completion)
            fillRow(builder.add(), folders, id);
        builder.finish();
    }

    // Every folder's row, found through its parent's, in the order met.
    std::vector<QStandardItem *> items(folders.size(), nullptr);
    std::vector<QString> paths(folders.size());
    std::vector<QByteArray> nativePaths(folders.size());
    items[0] = topRow.first();
    paths[0] = QStringLiteral("/t");
    nativePaths[0] = "/t-raw";
    for (std::size_t id = 0; id < folders.size(); ++id) {
        QStandardItem *item = items[id];
        QVERIFY2(item, qPrintable(QStringLiteral("folder %1 has no row").arg(id)));
        const Folder &folder = folders[id];
        QCOMPARE(item->rowCount(), int(folder.children.size()));
        for (std::size_t i = 0; i < folder.children.size(); ++i) {
            const int child = folder.children[i];
            QCOMPARE(item->columnCount(), 9);
            items[std::size_t(child)] = item->child(int(i), 0);
            QVERIFY(items[std::size_t(child)]);
            QCOMPARE(items[std::size_t(child)]->text(), nameOf(child));
        }
        if (id == 0)
            continue;
        QStandardItem *parent = item->parent();
        const auto data = [&](int column) { return parent->child(item->row(), column)->data(Qt::DisplayRole); };
        // The path is the parent's, a separator and the name, as text and raw.
        paths[id] = paths[std::size_t(folder.parent)] + kPathSeparator + nameOf(int(id));
        nativePaths[id] = nativePaths[std::size_t(folder.parent)] + char(kPathSeparator.unicode())
            + (id % 4 == 0 ? QByteArray("raw-\xff") + QByteArray::number(int(id)) : nameOf(int(id)).toUtf8());
        QCOMPARE(data(5).toString(), paths[id]);
        QCOMPARE(parent->child(item->row(), 5)->data(NativePathRole).toByteArray(), nativePaths[id]);

        QCOMPARE(item->icon().isNull(), id % 3 == 0);
        QVERIFY(!data(6).isValid());
        if (!folder.walked) {
            QCOMPARE(data(1).toString(), QStringLiteral("Column 2 Text"));
            for (const int column : {2, 3, 4, 7, 8})
                QVERIFY2(!data(column).isValid(), qPrintable(QString::number(column)));
            continue;
        }
        QCOMPARE(data(4).toULongLong(), quint64(id + 1) * 1000);
        QCOMPARE(data(1).toString(), sizeToText(qint64(id + 1) * 1000));
        QCOMPARE(data(2).toInt(), int(id % 7));
        QCOMPARE(data(3).toInt(), int(folder.children.size()) * 2);
        QCOMPARE(data(8).toInt(), folder.index);
        QCOMPARE(data(7).toString(), expectedMaxData(folders, int(id)));
    }

    // The scanned folder's row is completed where it stands in the model.
    QStandardItem *root = model.invisibleRootItem();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(root->child(0, 4)->data(Qt::DisplayRole).toULongLong(), 1000ull);
    QCOMPARE(root->child(0, 1)->data(Qt::DisplayRole).toString(), sizeToText(1000));
    QCOMPARE(root->child(0, 8)->data(Qt::DisplayRole).toInt(), folders[0].index);
    QCOMPARE(root->child(0, 7)->data(Qt::DisplayRole).toString(), expectedMaxData(folders, 0));
    QCOMPARE(topRow.first()->model(), &model);
    QCOMPARE(items[2999]->model(), &model);
}

QTEST_MAIN(TestFolderRowBuilder)
#include "tst_folderrowbuilder.moc"
