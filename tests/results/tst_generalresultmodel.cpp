// SPDX-License-Identifier: GPL-3.0-or-later
// The General model against rows made the plain way: every folder's row as
// nine QStandardItems made from folderRow() at once, sorted by
// QStandardItemModel::sort. Both must read the same, cell by cell and role by
// role, whichever sorts came before or after the model's rows were looked into.

#include <QDir>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "filenames.h"
#include "filetypecatalogue.h"
#include "folderrow.h"
#include "generalresultmodel.h"
#include "resultcolumns.h"
#include "resultsummary.h"
#include "resulttree.h"
#include "scanexclusions.h"

using namespace DiskUsageGlobal;

namespace {

// Builds a folder tree in memory, derives its summary, and drives a GeneralResultModel and a plain
// QStandardItemModel through the same scripts of looks and sorts. fillReference() makes the plain
// rows up front, while the tested model starts without nodes and makes them as rowCount() asks, so
// the scripts vary which sorts a row has lived through. firstDifference() then walks both models
// in step. initTestCase() makes the tree and summary once, after the file type catalogue, and each
// data row gets two fresh models. A second test builds its own very deep tree and runs the model
// on a thread with a small stack.
constexpr int kColumns = column(GeneralColumn::Count);
const QString kScanPath = QStringLiteral("/fixture/top");
// Also bounds "look -1", which goes kChainDepth + 10 levels down: the deepest fixture folder is 41
// levels below the top, "chain" itself and its 40 links.
constexpr int kChainDepth = 40;

// A folder of the fixture: its name, its files' sizes, its subfolders, and how
// the walk went there.
struct Folder
{
    // Kept as bytes rather than a QString, so that a name which is not UTF-8 reaches the tree
    // unchanged.
    QByteArray name;
    // Sizes only: fill() names the files f0, f1 and so on by their place here.
    std::vector<quint64> files;
    std::vector<Folder> folders;
    TFolderState state = TFolderState::Listed;
};

void setName(ResultTree &tree, ResultTree::Index record, const QByteArray &name)
{
    tree.setName(tree.entry(record), std::string_view(name.constData(), std::size_t(name.size())));
}

// Gives record the folder's files and subfolders, as a walk appends a listing.
void fill(ResultTree &tree, ResultTree::Index record, const Folder &folder)
{
    // The whole listing is appended as one block before any subfolder is filled, because a
    // folder's children are read as the range from firstChild() over childCount() entries. An
    // empty folder gets a range of length 0. Only indexes are kept across appendEntries(), so
    // nothing here relies on an entry staying at its address.
    const std::size_t count = folder.folders.size() + folder.files.size();
    const ResultTree::Index first = tree.appendEntries(count);
    tree.entry(record).setChildren(first, ResultTree::Index(count));
    ResultTree::Index at = first;
    // Files and folders mixed, as a listing gives them.
    std::size_t file = 0;
    // One file goes before each folder while files last. The top, with two files, comes out as f0,
    // banana, f1, Banana, apple and so on.
    for (const Folder &sub : folder.folders) {
        if (file < folder.files.size()) {
            tree.entry(at).setSize(folder.files[file]);
            setName(tree, at++, "f" + QByteArray::number(qulonglong(file)));
            ++file;
        }
        tree.entry(at).setKind(EntryKind::Folder);
        tree.entry(at).setState(sub.state);
        setName(tree, at++, sub.name);
    }
    // Files left over when there are more files than subfolders: "apple" has two files and no
    // folder, so both are written here.
    for (; file < folder.files.size(); ++file) {
        tree.entry(at).setSize(folder.files[file]);
        setName(tree, at++, "f" + QByteArray::number(qulonglong(file)));
    }
    // A second pass goes down into the subfolders. It pairs the nth folder entry of the block with
    // the nth of folder.folders, which holds because the first pass wrote them in that order.
    at = first;
    for (const Folder &sub : folder.folders) {
        // Needs no end check: the block holds one folder entry for each sub, so there is still one
        // ahead whenever this runs.
        while (!tree.entry(at).isFolder())
            ++at;
        if (sub.state == TFolderState::Unreadable)
            tree.setError(at, 13);
        fill(tree, at++, sub);
    }
}

// Names that sort apart only case-sensitively, numbers as text, names that
// share their first eight or sixteen bytes, names that are not ASCII or not
// even UTF-8, equal sizes, folders the walk could not read or left out, a
// folder in the OneDrive folder, and a chain of kChainDepth folders.
std::shared_ptr<ResultTree> fixtureTree()
{
    // The name stays empty, as fill() names only children; the root gets its path from setRoot()
    // below.
    Folder top;
    top.files = {5, 300};
    // Leaves the state at Listed; the folders that need another state have it set afterwards.
    const auto folder = [](const char *name, std::vector<quint64> files, std::vector<Folder> folders = {}) {
        Folder made;
        made.name = name;
        made.files = std::move(files);
        made.folders = std::move(folders);
        return made;
    };
    // "inner" and "Inner" tie at 50, so after a sort by size only their earlier order decides
    // which comes first.
    top.folders.push_back(folder("banana", {100}, {folder("inner", {50}), folder("Inner", {50}), folder("z", {})}));
    top.folders.push_back(folder("Banana", {100}));
    top.folders.push_back(folder("apple", {100, 1}));
    top.folders.push_back(folder("Zebra", {7}, {folder("b", {1}), folder("a", {1}), folder("B", {2})}));
    // "10" and "9" tie at 40 as well, and as text "10" sorts before "9", which a numeric
    // comparison would turn round.
    top.folders.push_back(folder("10", {40}));
    top.folders.push_back(folder("9", {40}));
    // Plain ASCII names alone, which sort by their bytes.
    std::vector<Folder> ascii;
    // The sizes are the name's length modulo 3, so sixteen folders share the values 0, 1 and 2.
    // Sorting them by size leaves long runs of ties, which show whether the order from earlier
    // sorts was kept.
    for (const char *name : {"long-shared-start-of-name-b", "long-shared-start-of-name-A", "long-shared-start-of-",
                             "sixteen-bytes-00x", "sixteen-bytes-00", "sixteen-bytes-0", "eight-by", "eight-b",
                             "eight-byt", "Eight-by", "b", "B", "10", "9", "_", "~"})
        ascii.push_back(folder(name, {quint64(std::strlen(name) % 3)}));
    top.folders.push_back(folder("ascii", {}, std::move(ascii)));
    top.folders.push_back(folder("\xc3\xa9t\xc3\xa9", {9}));              // été
    top.folders.push_back(folder("\xc3\x84rger", {9}));                    // Ärger
    top.folders.push_back(folder("\xf0\x9f\x98\x80 grin", {9}));          // beyond the basic plane
    // Together with the name before it, this tells UTF-16 order from byte order: the units D83D
    // and FF41 put the other name first, the UTF-8 bytes F0 and EF put this one first.
    top.folders.push_back(folder("\xef\xbd\x81 wide", {9}));              // U+FF41, above a surrogate
    // The child "below" checks that the parent's undecodable bytes are carried on into the native
    // path of the rows beneath it.
    top.folders.push_back(folder("bad\xff\xfe", {11}, {folder("below", {4})}));
    top.folders.push_back(folder("empty", {}));
    // Two levels below OneDrive, so the cloud icon has to reach further than the folder itself.
    top.folders.push_back(folder("OneDrive", {20}, {folder("Photos", {10}, {folder("2024", {5})})}));
    // This folder and the next two sit directly below the top because the icon check at the end of
    // readsAsPlainRows() reads the top's rows only.
    Folder locked = folder("locked", {});
    locked.state = TFolderState::Unreadable;
    top.folders.push_back(locked);
    Folder mount = folder("mnt", {});
    mount.state = TFolderState::OtherMount;
    top.folders.push_back(mount);
    Folder partly = folder("partly", {6}, {folder("seen", {6})});
    partly.state = TFolderState::PartlyRead;
    top.folders.push_back(partly);
    Folder chain = folder("chain", {1});
    Folder *link = &chain;
    for (int level = 0; level < kChainDepth; ++level) {
        link->folders.push_back(folder(level % 2 ? "d" : "D", {quint64(level % 3)}, {}));
        // Every fifth level gets a second folder, whose size equals that of the link's own file,
        // so some levels of the chain have rows to put in order.
        if (level % 5 == 0)
            link->folders.push_back(folder("side", {quint64(level % 3)}));
        // Taken only after both push_back() calls, since adding "side" may move the vector's
        // elements and leave an earlier pointer dangling.
        link = &link->folders.front();
    }
    top.folders.push_back(chain);

    auto tree = std::make_shared<ResultTree>();
    const QByteArray path = encodeFileName(kScanPath);
    // The root's name is the whole path in bytes, which referenceRow() reads back as the start of
    // every native path.
    tree->setRoot(std::string_view(path.constData(), std::size_t(path.size())));
    fill(*tree, ResultTree::kRoot, top);
    return tree;
}

// Call this once per comparison and give the result to both models: icons are compared by
// cacheKey(), and a second call would make equal pictures with other keys.
GeneralResultModel::Icons fixtureIcons()
{
    const auto icon = [](Qt::GlobalColor color) {
        QPixmap pixmap(16, 16);
        pixmap.fill(color);
        return QIcon(pixmap);
    };
    return {icon(Qt::yellow), icon(Qt::blue), icon(Qt::red), icon(Qt::green)};
}

QString oneDrivePath()
{
    return QDir::toNativeSeparators(kScanPath) + kPathSeparator + QStringLiteral("OneDrive");
}

QString sizeCellToolTip(const FolderRow &row)
{
    return row.toolTip.isEmpty() ? row.sizesToolTip : row.toolTip + QLatin1Char('\n') + row.sizesToolTip;
}

// The row of record as nine plain items: the cells folderRow() gives, with
// the full path as text and as bytes, the tool tips and the icon.
QList<QStandardItem *> referenceRow(const ResultTree &tree, const ResultSummary &summary,
                                    const GeneralResultModel::Icons &icons, ResultTree::Index record,
                                    quint64 parentSize, const QString &parentPath, const QByteArray &parentBytes)
{
    // parentSize is what the percentage is taken against; the top row has no parent and is given
    // 0.
    const FolderRow folder = folderRow(tree, summary, record, parentSize);
    const bool top = record == ResultTree::kRoot;
    QList<QStandardItem *> row;
    // The items have no owner until the caller appends the row to a model, which then deletes
    // them.
    for (int c = 0; c < kColumns; ++c)
        row << new QStandardItem;
    const auto cell = [&](GeneralColumn c) { return row.at(column(c)); };
    cell(GeneralColumn::Name)->setText(folder.name);
    // Set on the name cell alone. firstDifference() asks every column for RecordRole, so the model
    // must answer with nothing in the others.
    cell(GeneralColumn::Name)->setData(record, RecordRole);
    QString path = parentPath;
    QByteArray bytes = parentBytes;
    if (top) {
        path = QDir::toNativeSeparators(summary.scanPath);
        const std::string_view raw = tree.name(ResultTree::kRoot);
        bytes = QByteArray(raw.data(), qsizetype(raw.size()));
    } else {
        // A path that already ends in a separator, such as the root directory, must not get a
        // second one.
        if (!path.endsWith(kPathSeparator))
            path += kPathSeparator;
        path += folder.name;
        if (!bytes.endsWith(char(kPathSeparator.unicode())))
            bytes += char(kPathSeparator.unicode());
        // rawName is used when there is one, because encoding the shown text again would not bring
        // back bytes that could not be decoded.
        bytes += folder.rawName.isEmpty() ? encodeFileName(folder.name) : folder.rawName;
    }
    cell(GeneralColumn::Path)->setText(path);
    cell(GeneralColumn::Path)->setData(bytes, NativePathRole);
    cell(GeneralColumn::Percentage)->setData(folder.percentage, Qt::EditRole);
    // Below the top this is always true, as fillReference() leaves out folders without figures;
    // only the top row can reach the placeholder text.
    const bool hasFigures = summary.folder(record) != nullptr;
    if (hasFigures) {
        cell(GeneralColumn::Size)->setData(folder.sizeText, Qt::EditRole);
        cell(GeneralColumn::FileCount)->setData(folder.fileCount, Qt::EditRole);
        cell(GeneralColumn::FolderCount)->setData(folder.folderCount, Qt::EditRole);
        // Stored as a number so that the reference sorts it by value: as text, 10 would come
        // before 9. QStandardItem keeps the edit and display roles as one value, so both roles
        // read it.
        cell(GeneralColumn::RawSize)->setData(qulonglong(folder.size), Qt::EditRole);
        cell(GeneralColumn::MaxData)->setData(folder.maxData, Qt::EditRole);
        cell(GeneralColumn::Index)->setData(folder.index, Qt::EditRole);
        if (!folder.toolTip.isEmpty()) {
            for (GeneralColumn c : {GeneralColumn::Name, GeneralColumn::FileCount, GeneralColumn::FolderCount})
                cell(c)->setToolTip(folder.toolTip);
        }
        cell(GeneralColumn::Size)->setToolTip(sizeCellToolTip(folder));
    } else {
        cell(GeneralColumn::Size)->setText(QStringLiteral("Column 2 Text"));
    }
    QStandardItem *name = cell(GeneralColumn::Name);
    const QIcon &stateIcon = folder.status.unreadable() ? icons.unreadable : icons.notEntered;
    // The order of these tests is the precedence: a folder that was not plainly listed shows its
    // state even inside OneDrive, and a missing state icon falls through to the cloud or folder
    // icon.
    if (hasFigures && folder.status.state != TFolderState::Listed && !stateIcon.isNull())
        name->setIcon(stateIcon);
    else if (isSameOrBelow(top ? summary.scanPath : path, oneDrivePath()))
        name->setIcon(icons.cloud);
    else
        name->setIcon(icons.folder);
    return row;
}

// Every folder row of the result, made at once in walk order (then as a
// stable sort by size, largest first, leaves them when largestFirst).
void fillReference(QStandardItemModel &model, const ResultTree &tree, const ResultSummary &summary,
                   const GeneralResultModel::Icons &icons, bool largestFirst)
{
    model.setColumnCount(kColumns);
    struct Pending
    {
        // The first-column item of the row, which is the one that child rows hang from.
        QStandardItem *name;
        ResultTree::Index record;
    };
    const QList<QStandardItem *> top = referenceRow(tree, summary, icons, ResultTree::kRoot, 0, {}, {});
    model.invisibleRootItem()->appendRow(top);
    std::vector<Pending> pending{{top.first(), ResultTree::kRoot}};
    // The stack visits folders in no particular order, yet rows stay in walk order, because each
    // folder's rows are appended together in record order.
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        // QStandardItem::parent() returns null for a top-level item, so the top row has to be
        // looked up through the invisible root.
        const QStandardItem *parent = at.name->parent() ? at.name->parent() : model.invisibleRootItem();
        const QString path = parent->child(at.name->row(), column(GeneralColumn::Path))->text();
        const QByteArray bytes =
            parent->child(at.name->row(), column(GeneralColumn::Path))->data(NativePathRole).toByteArray();
        const ResultTree::Entry &entry = tree.entry(at.record);
        for (ResultTree::Index child = entry.firstChild(); child < entry.firstChild() + entry.childCount(); ++child) {
            // Files get no row, and neither do folders without figures. That also makes the lookup
            // of the parent's size below valid for each child pushed here.
            if (!tree.entry(child).isFolder() || !summary.folder(child))
                continue;
            const QList<QStandardItem *> row =
                referenceRow(tree, summary, icons, child, summary.folder(at.record)->size, path, bytes);
            at.name->appendRow(row);
            pending.push_back({row.first(), child});
        }
    }
    // The sort is stable at each level: "10" and "9", both of size 40, stay in the order in which
    // the fixture lists them.
    if (largestFirst)
        model.sort(column(GeneralColumn::RawSize), Qt::DescendingOrder);
}

// A cell's value for role, as text that tells every difference that matters:
// the type and value, an icon by its picture.
QString shown(const QModelIndex &cell, int role)
{
    const QVariant value = cell.data(role);
    // Kept apart from an empty string, so a cell that answers "" where the reference has no value
    // counts as a difference.
    if (!value.isValid())
        return QStringLiteral("invalid");
    if (role == Qt::DecorationRole) {
        const QIcon icon = qvariant_cast<QIcon>(value);
        return icon.isNull() ? QStringLiteral("null icon") : QStringLiteral("icon %1").arg(icon.cacheKey());
    }
    // Written as hex because toString() decodes the bytes, and different undecodable bytes could
    // then read alike.
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("bytes ") + QString::fromLatin1(value.toByteArray().toHex());
    // The type name keeps an int 5 apart from a qulonglong 5, which would otherwise both read "5".
    return QString::fromLatin1(value.typeName()) + QLatin1Char(' ') + value.toString();
}

// The first difference between the two models, row by row in their order;
// "" when there is none.
QString firstDifference(const QAbstractItemModel &expected, const QAbstractItemModel &actual)
{
    static const int roles[] = {Qt::DisplayRole, Qt::EditRole, Qt::DecorationRole, Qt::ToolTipRole, NativePathRole,
                                RecordRole};
    std::vector<std::pair<QModelIndex, QModelIndex>> pending{{QModelIndex(), QModelIndex()}};
    while (!pending.empty()) {
        // Copied out before pop_back(), as the loop below pushes onto the same vector.
        const auto [want, got] = pending.back();
        pending.pop_back();
        const QString where = want.isValid() ? want.siblingAtColumn(column(GeneralColumn::Path)).data().toString()
                                             : QStringLiteral("the top");
        // Checked before any cell is read, so that each row index used below exists in both
        // models. On the tested model this call also makes the nodes of the level.
        if (expected.rowCount(want) != actual.rowCount(got))
            return QStringLiteral("%1: %2 rows, not %3")
                .arg(where)
                .arg(actual.rowCount(got))
                .arg(expected.rowCount(want));
        if (want.isValid() && expected.hasChildren(want) != actual.hasChildren(got))
            return where + QStringLiteral(": has rows below or not");
        // Pushed from last to first, so row 0 leaves the stack first and its subtree is compared
        // before the next row's.
        for (int row = expected.rowCount(want) - 1; row >= 0; --row) {
            // Comparing cells going down would not notice a wrong way back up, so parent() is
            // checked for each row.
            if (actual.index(row, 0, got).parent() != got)
                return QStringLiteral("%1, row %2: its parent is another row").arg(where).arg(row);
            for (int c = 0; c < kColumns; ++c) {
                for (const int role : roles) {
                    const QString a = shown(expected.index(row, c, want), role);
                    const QString b = shown(actual.index(row, c, got), role);
                    if (a != b)
                        return QStringLiteral("%1, row %2, column %3, role %4: \"%5\", not \"%6\"")
                            .arg(where).arg(row).arg(c).arg(role).arg(b, a);
                }
            }
            pending.emplace_back(expected.index(row, 0, want), actual.index(row, 0, got));
        }
    }
    return {};
}

// Asks the model for the rows below every row down to depth levels (0: the
// scanned folder's rows only), which makes their nodes.
void lookInto(const GeneralResultModel &model, int depth)
{
    std::vector<std::pair<QModelIndex, int>> pending{{model.topIndex(), 0}};
    while (!pending.empty()) {
        const auto [row, level] = pending.back();
        pending.pop_back();
        // Asked before the depth test, so rows at the last level still have their own children
        // made. With depth 2, rowCount() is called for levels 0, 1 and 2.
        const int rows = model.rowCount(row);
        if (level >= depth)
            continue;
        for (int r = 0; r < rows; ++r)
            pending.emplace_back(model.index(r, 0, row), level + 1);
    }
}

} // namespace

class TestGeneralResultModel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsAsPlainRows_data();
    void readsAsPlainRows();
    void deepChainWithoutRecursion();

private:
    std::shared_ptr<ResultTree> m_tree;
    // Derived from m_tree and looked up by its record indexes, so the two belong together.
    std::shared_ptr<ResultSummary> m_summary;
};

void TestGeneralResultModel::initTestCase()
{
    // Must come before derive(), which is given the catalogue. The deep chain test uses the same
    // global catalogue and relies on this call too.
    buildDefaultCatalogue();
    m_tree = fixtureTree();
    m_summary = std::make_shared<ResultSummary>();
    // A failure here keeps Qt Test from running the test functions, so they need not check the
    // summary again.
    QVERIFY(m_summary->derive(*m_tree, kScanPath, fileTypeCatalogue));
}

void TestGeneralResultModel::readsAsPlainRows_data()
{
    // Steps: "look N" asks for the rows N levels down (-1: all), "sort C asc"
    // or "sort C desc" sorts both models by column C, "check" compares them
    // there (which looks at every row).
    QTest::addColumn<bool>("largestFirst");
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("largest-first") << true << QStringList{};
    QTest::newRow("walk-order") << false << QStringList{};
    // Rows equal in column 4 must keep the order that the sort by column 0 gave them, so the
    // result depends on both sorts.
    QTest::newRow("name-then-size-all-rows-looked-at")
        << true << QStringList{"look -1", "sort 0 asc", "check", "sort 4 desc"};
    // No node exists when these sorts run, so rows made later must come out as if both had been
    // applied, in this order.
    QTest::newRow("sorts-before-any-row-looked-at") << true << QStringList{"sort 0 desc", "sort 2 asc"};
    // Folders at different depths are made after different numbers of sorts, yet all must end in
    // the same order as the reference.
    QTest::newRow("sorts-between-looks")
        << true << QStringList{"look 0", "sort 1 asc", "look 2", "sort 6 desc", "look 4", "sort 0 asc"};
    // Column 0 is sorted twice. The final order goes by column 2, then column 0 descending, then
    // column 3; the first ascending sort has no say left, as rows that tie in the second tie in
    // the first.
    QTest::newRow("same-column-again")
        << false << QStringList{"sort 0 asc", "look 1", "sort 3 desc", "sort 0 desc", "look 3", "sort 2 desc"};
    // Uses each of the nine columns once.
    QTest::newRow("every-column-in-turn")
        << true << QStringList{"look 1", "sort 5 asc", "sort 7 asc", "look 3", "sort 8 desc", "sort 6 asc",
                               "sort 3 asc", "sort 2 desc", "sort 1 desc", "sort 4 asc", "sort 0 desc"};
    QTest::newRow("checked-along-the-way")
        << false << QStringList{"sort 4 asc", "check", "sort 1 desc", "check", "sort 5 desc"};
}

void TestGeneralResultModel::readsAsPlainRows()
{
    QFETCH(bool, largestFirst);
    QFETCH(QStringList, steps);
    const GeneralResultModel::Icons icons = fixtureIcons();

    QStandardItemModel expected;
    fillReference(expected, *m_tree, *m_summary, icons, largestFirst);
    GeneralResultModel model;
    model.setResult(m_tree, m_summary, icons, oneDrivePath(), largestFirst);
    // Setting a result must make no nodes at all; they come only when rows are asked for.
    QCOMPARE(model.nodeCount(), std::size_t(0));

    // Rows looked at keep their place through every sort: their persistent
    // indexes follow them, with the view's expanded rows and selection.
    std::vector<std::pair<QPersistentModelIndex, ResultTree::Index>> followed;
    for (const QString &step : std::as_const(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.at(0) == QLatin1String("look")) {
            lookInto(model, words.at(1).toInt() < 0 ? kChainDepth + 10 : words.at(1).toInt());
            // Every third row is followed, with varying columns: rows 0, 3, 6 and 9 use columns 0,
            // 3, 6 and 0. Steps add to the list, so indexes taken before several sorts are checked
            // after each one.
            for (int row = 0; row < model.rowCount(model.topIndex()); row += 3) {
                const QModelIndex index = model.index(row, row % kColumns, model.topIndex());
                followed.emplace_back(index, model.recordOf(index));
            }
        } else if (words.at(0) == QLatin1String("sort")) {
            const Qt::SortOrder order = words.at(2) == QLatin1String("asc") ? Qt::AscendingOrder : Qt::DescendingOrder;
            const std::size_t nodes = model.nodeCount();
            expected.sort(words.at(1).toInt(), order);
            model.sort(words.at(1).toInt(), order);
            QCOMPARE(model.nodeCount(), nodes);   // a sort makes no node
            for (const auto &[index, record] : followed) {
                QVERIFY2(index.isValid(), qPrintable(step));
                // The row number may change in a sort; the record must not.
                QCOMPARE(model.recordOf(index), record);
                QCOMPARE(index.parent(), model.topIndex());
            }
        } else {
            const QString difference = firstDifference(expected, model);
            QVERIFY2(difference.isEmpty(), qPrintable(step + QStringLiteral(": ") + difference));
        }
    }
    // Runs after every script, so an empty list of steps still compares the order that setResult()
    // gave.
    const QString difference = firstDifference(expected, model);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // The fixture is what it means to be: every kind of icon shows somewhere.
    QSet<qint64> iconsShown;
    for (int row = 0; row < model.rowCount(model.topIndex()); ++row) {
        const QModelIndex index = model.index(row, 0, model.topIndex());
        iconsShown.insert(qvariant_cast<QIcon>(index.data(Qt::DecorationRole)).cacheKey());
    }
    // Equality of the sets also means that no fifth icon turns up among these rows.
    QCOMPARE(iconsShown, (QSet<qint64>{icons.folder.cacheKey(), icons.cloud.cacheKey(), icons.unreadable.cacheKey(),
                                      icons.notEntered.cacheKey()}));
}

// A chain of 100,000 folders, each looked into, sorted and let go on a thread
// whose stack would not hold one frame per level.
void TestGeneralResultModel::deepChainWithoutRecursion()
{
    constexpr int kDepth = 100000;
    auto tree = std::make_shared<ResultTree>();
    tree->setRoot("/deep");
    ResultTree::Index folder = ResultTree::kRoot;
    // Each level holds a file "f" of size 1 and a folder "d", which becomes the next level. After
    // the loop, folder is the deepest record and has no children.
    for (int level = 0; level < kDepth; ++level) {
        const ResultTree::Index first = tree->appendEntries(2);
        tree->entry(folder).setChildren(first, 2);
        tree->entry(first).setSize(1);
        tree->setName(tree->entry(first), "f");
        tree->entry(first + 1).setKind(EntryKind::Folder);
        tree->setName(tree->entry(first + 1), "d");
        folder = first + 1;
    }
    auto summary = std::make_shared<ResultSummary>();
    // Done on the test's own thread, so the small stack below limits the model's work alone.
    QVERIFY(summary->derive(*tree, QStringLiteral("/deep"), fileTypeCatalogue));

    // Starts at -1, so that a thread which never got through its first walk cannot pass for a
    // depth.
    std::atomic_int levels{-1};
    std::atomic_bool wholeAfterSorts{false};
    QByteArray deepestPath;
    std::atomic_bool released{false};
    QThread *thread = QThread::create([&] {
        // Created inside the thread, so that it belongs there and its destructor also runs on the
        // small stack.
        GeneralResultModel model;
        model.setResult(tree, summary, {}, QString(), true);
        int depth = 0;
        QModelIndex row = model.topIndex();
        // Each rowCount() makes one more level, and the walk ends at the empty folder with depth
        // equal to kDepth.
        for (; model.rowCount(row) > 0; ++depth)
            row = model.index(0, 0, row);
        levels = depth;
        // The chain is now fully made, so these sorts have all 100,000 levels of nodes to deal
        // with.
        model.sort(column(GeneralColumn::Name), Qt::AscendingOrder);
        model.sort(column(GeneralColumn::FileCount), Qt::DescendingOrder);
        model.sort(column(GeneralColumn::Path), Qt::DescendingOrder);
        QModelIndex down = model.topIndex();
        int after = 0;
        for (; model.rowCount(down) == 1; ++after)
            down = model.index(0, 0, down);
        // The deepest folder holds nothing, the one above it a file.
        const auto size = [](const QModelIndex &row) {
            return row.siblingAtColumn(column(GeneralColumn::RawSize)).data().toULongLong();
        };
        // Sizes include everything below: the last folder has 0, its parent 1 for its one file,
        // and the top 100,000.
        wholeAfterSorts = after == kDepth && model.recordOf(down) == folder && size(down) == 0
            && size(down.parent()) == 1 && size(model.topIndex()) == quint64(kDepth);
        // Puts together a path of 200,005 bytes, five for "/deep" and two for each level, so
        // building it must not recurse either.
        deepestPath = down.siblingAtColumn(column(GeneralColumn::Path)).data(NativePathRole).toByteArray();
        model.releaseResult();
        released = model.nodeCount() == 0 && model.rowCount() == 0;
    });
    // Far less than one frame per level would need.
    thread->setStackSize(256 * 1024);
    // The stack size counts only if set before this call. 262,144 bytes over 100,000 levels leave
    // less than 3 bytes a level.
    thread->start();
    // deepestPath is not atomic; it may be read below because wait() has returned true and the
    // thread is done.
    QVERIFY(thread->wait(120000));
    // A QThread must not be deleted while it runs, so this comes after the successful wait.
    delete thread;
    QCOMPARE(levels.load(), kDepth);
    QVERIFY(wholeAfterSorts);
    QByteArray expectedPath("/deep");
    for (int level = 0; level < kDepth; ++level)
        expectedPath.append(char(kPathSeparator.unicode())).append('d');
    QCOMPARE(deepestPath, expectedPath);
    QVERIFY(released);
}

// The icons need a GUI application object for their pixmaps, which this macro creates before the
// tests run.
QTEST_MAIN(TestGeneralResultModel)
#include "tst_generalresultmodel.moc"
