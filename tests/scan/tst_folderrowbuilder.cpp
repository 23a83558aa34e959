// SPDX-License-Identifier: GPL-3.0-or-later
// The General rows made from the walk's figures on other threads: every row
// under its parent, in the order handed over, with its cells and tool tips,
// across many hand-overs and however many threads make the cells.

#include <QPixmap>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <vector>

#include "direnum.h"
#include "diskusageglobal.h"
#include "folderrowbuilder.h"
#include "maxdata.h"
#include "resultcolumns.h"

using namespace DiskUsageGlobal;

Q_DECLARE_METATYPE(DiskUsageGlobal::TListResult)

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

// The order the walk completes folders in: post-order, subfolders in the
// order they were met. Gives each walked folder its completion number.
std::vector<int> completionOrder(std::vector<Folder> &folders)
{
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
    return completion;
}

// The scanned folder's row as the worker makes it, in model.
QList<QStandardItem *> addTopRow(QStandardItemModel &model)
{
    QList<QStandardItem *> topRow;
    for (int i = 0; i < 7; ++i)
        topRow << new QStandardItem(i == 0 ? QStringLiteral("top") : i == 5 ? QStringLiteral("/t") : QString());
    topRow[5]->setData(QByteArray("/t-raw"), NativePathRole);
    model.invisibleRootItem()->appendRow(topRow);
    return topRow;
}

// The folder a row below the top stands for, by its name; -1 for none.
int folderOf(const QStandardItem *item)
{
    const QString text = item->text();
    qsizetype end = 1;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    bool ok = false;
    const int id = text.startsWith(QLatin1Char('f')) ? text.mid(1, end - 1).toInt(&ok) : -1;
    return ok && text == nameOf(id) ? id : -1;
}

} // namespace

class TestFolderRowBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsInPlace_data();
    void rowsInPlace();
    void stopLetsWaitingRowsGo_data();
    void stopLetsWaitingRowsGo();
    void statusToolTips_data();
    void statusToolTips();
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

    const std::vector<int> completion = completionOrder(folders);

    QStandardItemModel model;
    const QList<QStandardItem *> topRow = addTopRow(model);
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

void TestFolderRowBuilder::stopLetsWaitingRowsGo_data()
{
    QTest::addColumn<int>("handedBeforeStop");
    QTest::addColumn<int>("cellThreads");
    // Fewer rows than one hand-over: none of them reaches a cell thread
    // before the stop, so none is built.
    QTest::newRow("stop-before-the-first-hand-over") << 100 << 2;
    QTest::newRow("stop-after-several-hand-overs") << 2000 << 4;
}

// Rows handed over before a stop are built only as far as the builder got
// before it saw the stop; from then on only the rows of the folders on the
// walk's path are placed, with their partial totals, under their parents.
void TestFolderRowBuilder::stopLetsWaitingRowsGo()
{
    QFETCH(int, handedBeforeStop);
    QFETCH(int, cellThreads);
    std::vector<Folder> folders = makeTree(3000);
    const std::vector<int> completion = completionOrder(folders);
    std::vector<int> position(folders.size(), -1);   // in completion, for the rows handed over before the stop
    for (int i = 0; i < handedBeforeStop; ++i)
        position[std::size_t(completion[std::size_t(i)])] = i;
    // The walk stops right after the last of them: the folders above it are on its path.
    std::vector<int> path;
    for (int id = folders[std::size_t(completion[std::size_t(handedBeforeStop - 1)])].parent; id >= 0;
         id = folders[std::size_t(id)].parent)
        path.push_back(id);
    constexpr quint64 kPartialSize = 7;

    QStandardItemModel model;
    const QList<QStandardItem *> topRow = addTopRow(model);
    std::atomic_bool stop{false};
    {
        FolderRowBuilder builder(topRow, QIcon(), QIcon(), cellThreads, &stop);
        for (int i = 0; i < handedBeforeStop; ++i)
            fillRow(builder.add(), folders, completion[std::size_t(i)]);
        stop = true;
        for (const int id : path) {
            TFolderRow &row = builder.add();
            fillRow(row, folders, id);
            row.afterStop = true;
            row.size = kPartialSize;
        }
        builder.finish();
    }

    // Every row in the model, each under its parent's.
    std::vector<bool> inModel(folders.size(), false);
    std::vector<QStandardItem *> pending{topRow.first()};
    int builtBeforeStop = 0;   // rows handed over before the stop that are in the model
    int lastBuilt = -1;        // the latest of them in completion order
    while (!pending.empty()) {
        QStandardItem *item = pending.back();
        pending.pop_back();
        const int id = item == topRow.first() ? 0 : folderOf(item);
        QVERIFY2(id >= 0, qPrintable(item->text()));
        if (id != 0) {
            QCOMPARE(item->parent() == topRow.first() ? 0 : folderOf(item->parent()), folders[std::size_t(id)].parent);
            const QStandardItem *sizeCell = item->parent()->child(item->row(), 4);
            QVERIFY(sizeCell);
            const bool onPath = position[std::size_t(id)] < 0;
            if (folders[std::size_t(id)].walked)
                QCOMPARE(sizeCell->data(Qt::DisplayRole).toULongLong(), onPath ? kPartialSize : quint64(id + 1) * 1000);
            if (!onPath) {
                ++builtBeforeStop;
                lastBuilt = std::max(lastBuilt, position[std::size_t(id)]);
                // Built before the stop was seen: whole, with every subfolder.
                QCOMPARE(item->rowCount(), int(folders[std::size_t(id)].children.size()));
            }
        }
        inModel[std::size_t(id)] = true;
        for (int i = 0; i < item->rowCount(); ++i)
            pending.push_back(item->child(i, 0));
    }
    for (const int id : path)
        QVERIFY2(inModel[std::size_t(id)], qPrintable(QStringLiteral("folder %1 on the path").arg(id)));
    QCOMPARE(topRow.first()->parent() ? quint64(0) : model.item(0, 4)->data(Qt::DisplayRole).toULongLong(),
             kPartialSize);
    if (handedBeforeStop <= 256)
        QCOMPARE(builtBeforeStop, 0);
    // Once a row was let go, no later one was built: those in the model are
    // the first ones handed over, but for those below a row let go.
    for (int i = 0; i <= lastBuilt; ++i) {
        bool underDropped = false;
        for (int id = completion[std::size_t(i)]; id > 0; id = folders[std::size_t(id)].parent)
            underDropped = underDropped || position[std::size_t(id)] > lastBuilt;
        QCOMPARE(inModel[std::size_t(completion[std::size_t(i)])], !underDropped);
    }
}

void TestFolderRowBuilder::statusToolTips_data()
{
    QTest::addColumn<QString>("folder");   // whose row has the status: top, mid, inner or leaf
    QTest::addColumn<TListResult>("status");
    QTest::addColumn<int>("unreadableBelow");
    QTest::addColumn<bool>("largestFirst");
    QTest::addColumn<QString>("toolTip");

    const TListResult unreadable = TListResult::failed(EACCES);
    const TListResult partlyRead{TFolderState::PartlyRead, EACCES};
    const TListResult kernel = TListResult::skipped(TFolderState::KernelFileSystem);
    const QString one = QStringLiteral("1 folder below could not be read");
    QTest::newRow("leaf-listed") << "leaf" << TListResult() << 0 << false << QString();
    QTest::newRow("leaf-unreadable") << "leaf" << unreadable << 0 << false << folderStateText(unreadable);
    QTest::newRow("inner-one-below") << "inner" << TListResult() << 1 << false << one;
    QTest::newRow("inner-partly-read-two-below")
        << "inner" << partlyRead << 2 << false
        << folderStateText(partlyRead) + QStringLiteral("\n2 folders below could not be read");
    QTest::newRow("direct-subfolder-three-below")
        << "mid" << TListResult() << 3 << false << QStringLiteral("3 folders below could not be read");
    QTest::newRow("direct-subfolder-largest-first")
        << "mid" << TListResult() << 3 << true << QStringLiteral("3 folders below could not be read");
    QTest::newRow("top-one-below") << "top" << TListResult() << 1 << false << one;
    QTest::newRow("top-partly-read-five-below")
        << "top" << partlyRead << 5 << true
        << folderStateText(partlyRead) + QStringLiteral("\n5 folders below could not be read");
    QTest::newRow("top-not-entered") << "top" << kernel << 0 << false << folderStateText(kernel);
}

// A row's tool tip says why its folder was not (completely) read and how many
// folders below it could not be read, on its Name, Size, File Count and
// Folder Count cells, wherever the row is made; other rows have none.
void TestFolderRowBuilder::statusToolTips()
{
    QFETCH(QString, folder);
    QFETCH(TListResult, status);
    QFETCH(int, unreadableBelow);
    QFETCH(bool, largestFirst);
    QFETCH(QString, toolTip);

    // top > mid > {leaf, inner > deepest}, handed over as the walk completes them.
    struct Folder
    {
        const char *name;
        int depth;
        int childRows;
    };
    const Folder order[] = {{"leaf", 2, 0}, {"deepest", 3, 0}, {"inner", 2, 1}, {"mid", 1, 2}, {"top", 0, 1}};
    QStandardItemModel model;
    const QList<QStandardItem *> topRow = addTopRow(model);
    {
        FolderRowBuilder builder(topRow, QIcon(), QIcon(), 2);
        builder.setLargestFirst(largestFirst);
        int index = 0;
        for (const Folder &folderRow : order) {
            TFolderRow &row = builder.add();
            row.depth = folderRow.depth;
            row.complete = true;
            row.afterStop = false;
            row.icon = TFolderRow::Icon::Folder;
            row.name = QLatin1String(folderRow.name);
            row.rawName.clear();
            row.childRows = folderRow.childRows;
            row.size = 100;
            row.fileCount = 1;
            row.folderCount = folderRow.childRows;
            row.index = index++;
            row.largestCount = 0;
            row.largestNames.clear();
            const bool given = folder == QLatin1String(folderRow.name);
            row.status = given ? status : TListResult();
            row.unreadableBelow = given ? unreadableBelow : 0;
        }
        builder.finish();
    }

    QStandardItem *top = topRow.first();
    QCOMPARE(top->rowCount(), 1);
    QStandardItem *mid = top->child(0, 0);
    QCOMPARE(mid->rowCount(), 2);
    QStandardItem *inner = mid->child(0, 0)->text() == QLatin1String("inner") ? mid->child(0, 0) : mid->child(1, 0);
    QStandardItem *leaf = mid->child(0, 0) == inner ? mid->child(1, 0) : mid->child(0, 0);
    QCOMPARE(leaf->text(), QStringLiteral("leaf"));
    QStandardItem *deepest = inner->child(0, 0);
    QVERIFY(deepest);
    for (QStandardItem *item : {top, mid, inner, leaf, deepest}) {
        const QModelIndex name = model.indexFromItem(item);
        const QString expected = item->text() == folder ? toolTip : QString();
        for (const GeneralColumn column :
             {GeneralColumn::Name, GeneralColumn::Size, GeneralColumn::FileCount, GeneralColumn::FolderCount}) {
            QCOMPARE(name.siblingAtColumn(int(column)).data(Qt::ToolTipRole).toString(), expected);
        }
    }
}

QTEST_MAIN(TestFolderRowBuilder)
#include "tst_folderrowbuilder.moc"
