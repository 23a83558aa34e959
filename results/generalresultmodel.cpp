// SPDX-License-Identifier: GPL-3.0-or-later
#include "generalresultmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

#include <algorithm>
#include <array>
#include <cmath>

#include "asciitext.h"
#include <QThread>
#include "diskusageglobal.h"
#include "direnum.h"
#include "folderrow.h"
#include "scanexclusions.h"

namespace DiskUsageGlobal {

namespace {

constexpr int kColumns = column(GeneralColumn::Count);

// The desktop's folder icon of the last result whose lookup succeeded, shared
// by every model of the process: a failed lookup keeps the previous one.
QIcon &sharedFolderIcon()
{
    static QIcon icon;
    return icon;
}

// Appends text, ASCII only, to bytes as it is.
void appendLatin1(QByteArray &bytes, const QString &text)
{
    const qsizetype at = bytes.size();
    bytes.resize(at + text.size());
    char *out = bytes.data() + at;
    for (const QChar c : text)
        *out++ = char(c.unicode());
}

// The cell at column of the row that item heads, or nullptr. A top-level
// item's parent() is nullptr; its row is then in the model's root item.
const QStandardItem *siblingCell(const QStandardItem *item, GeneralColumn column)
{
    const QStandardItem *parent = item->parent();
    if (!parent && item->model())
        parent = item->model()->invisibleRootItem();
    return parent ? parent->child(item->row(), DiskUsageGlobal::column(column)) : nullptr;
}

// A folder row's path as text (native false) or raw bytes (native true): the
// nearest plain Path cell up the tree (the scanned folder's) gives the start,
// each row below it adds the walk's separator and its name. Names hold no
// separator; only the start can end with one (a root).
QVariant composedPath(const FolderPathItem *pathItem, bool native)
{
    // The names from this row's up to the first row below the scanned folder,
    // kept between calls so that a read allocates nothing but its result.
    struct Level
    {
        const FolderPathItem *pathCell;
        QString name;
    };
    thread_local std::vector<Level> chain;
    chain.clear();
    const QStandardItem *cell = pathItem;
    while (cell && cell->type() == FolderPathItem::kType) {
        const QStandardItem *parent = cell->parent();   // the Name cell of the row above
        const QStandardItem *nameCell = parent ? parent->child(cell->row(), 0) : nullptr;
        if (!nameCell)
            break;   // not in a tree: the path starts here
        chain.push_back({static_cast<const FolderPathItem *>(cell), nameCell->text()});
        cell = siblingCell(parent, GeneralColumn::Path);
    }
    const bool started = cell && cell->type() != FolderPathItem::kType;
    QVariant result;
    if (native) {
        QByteArray path;
        if (started) {
            const QVariant raw = cell->QStandardItem::data(NativePathRole);
            path = raw.isValid() ? raw.toByteArray() : encodeFileName(cell->text());
        }
        const char separator = char(kPathSeparator.unicode());
        qsizetype length = path.size();
        for (const Level &level : chain)
            length += 1 + level.name.size() * 3;   // at most three bytes per UTF-16 unit
        path.reserve(length);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!path.endsWith(separator))
                path += separator;
            if (it->pathCell->hasRawName())
                path += it->pathCell->rawNameOr(it->name);
            else if (isAscii(it->name))
                appendLatin1(path, it->name);
            else
                path += encodeFileName(it->name);
        }
        result = path;
    } else {
        QString path = started ? cell->text() : QString();
        qsizetype length = path.size();
        for (const Level &level : chain)
            length += 1 + level.name.size();
        path.reserve(length);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!path.endsWith(kPathSeparator))
                path += kPathSeparator;
            path += it->name;
        }
        result = path;
    }
    chain.clear();
    // A very deep row's read leaves no large scratch behind.
    if (chain.capacity() > 4096)
        std::vector<Level>().swap(chain);
    return result;
}

// The Size cell says why the folder was not read, as the row's other cells
// do, and gives both measures.
QString sizeCellToolTip(const FolderRow &row)
{
    return row.toolTip.isEmpty() ? row.sizesToolTip : row.toolTip + QLatin1Char('\n') + row.sizesToolTip;
}

} // namespace

// A folder row's Name cell: it knows the folder's record, and whether the
// rows of its subfolders have been made.
class GeneralResultModel::NameItem final : public QStandardItem
{
public:
    NameItem(const QString &text, ResultTree::Index record)
        : QStandardItem(text)
        , m_record(record)
    {
    }
    static constexpr int kType = QStandardItem::UserType + 3;
    int type() const override { return kType; }
    QStandardItem *clone() const override { return new NameItem(text(), m_record); }
    QVariant data(int role) const override
    {
        return role == RecordRole ? QVariant(m_record) : QStandardItem::data(role);
    }

    ResultTree::Index record() const { return m_record; }
    bool childRowsMade = false;

private:
    ResultTree::Index m_record;
};

FolderPathItem::FolderPathItem(const QByteArray &rawName)
    : m_rawName(rawName)
{
}

QByteArray FolderPathItem::rawNameOr(const QString &name) const
{
    return m_rawName.isEmpty() ? encodeFileName(name) : m_rawName;
}

QVariant FolderPathItem::data(int role) const
{
    // A value set on the cell wins over the composed one.
    const QVariant own = QStandardItem::data(role);
    if (own.isValid())
        return own;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return composedPath(this, false);
    case NativePathRole:
        return composedPath(this, true);
    default:
        return QStandardItem::data(role);
    }
}

QStandardItem *FolderPathItem::clone() const
{
    return new FolderPathItem(m_rawName);
}

void FolderSizeItem::setData(const QVariant &value, int role)
{
    QStandardItem::setData(value, role);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        m_holdsSize = value.typeId() == QMetaType::ULongLong;
        m_size = value.toULongLong();
    }
}

bool FolderSizeItem::operator<(const QStandardItem &other) const
{
    if (other.type() == kType) {
        const auto &size = static_cast<const FolderSizeItem &>(other);
        const QStandardItemModel *sorting = model();
        if (m_holdsSize && size.m_holdsSize && (!sorting || sorting->sortRole() == Qt::DisplayRole))
            return m_size < size.m_size;
    }
    return QStandardItem::operator<(other);
}

QStandardItem *FolderSizeItem::clone() const
{
    return new FolderSizeItem(*this);
}

GeneralResultModel::GeneralResultModel(QObject *parent)
    : QStandardItemModel(parent)
{
}

GeneralResultModel::~GeneralResultModel()
{
    // Qt deletes a tree from the top in time growing with the square of its depth.
    removeRowsLeavesFirst(this);
}

void GeneralResultModel::setResult(std::shared_ptr<const ResultTree> tree, std::shared_ptr<const ResultSummary> summary,
                                   const Icons &icons, const QString &oneDrivePath, bool largestFirst)
{
    releaseResult();
    m_tree = std::move(tree);
    m_summary = std::move(summary);
    m_icons = icons;
    if (!m_icons.folder.isNull())
        sharedFolderIcon() = m_icons.folder;
    m_rowFolderIcon = sharedFolderIcon();
    m_oneDrivePath = oneDrivePath;
    m_sorts.clear();
    if (largestFirst)
        m_sorts.emplace_back(column(GeneralColumn::RawSize), Qt::DescendingOrder);
    if (!m_tree || m_tree->isEmpty() || !m_summary)
        return;
    writeTopRow();
    if (auto *top = static_cast<NameItem *>(topItem()))
        makeChildRows(top);
}

void GeneralResultModel::releaseResult()
{
    removeRowsLeavesFirst(this);
    setRowCount(0);
    m_tree.reset();
    m_summary.reset();
}

void GeneralResultModel::detachResult()
{
    m_tree.reset();
    m_summary.reset();
}

QStandardItem *GeneralResultModel::topItem() const
{
    QStandardItem *item = invisibleRootItem()->child(0, 0);
    return item && item->type() == NameItem::kType ? item : nullptr;
}

GeneralResultModel::NameItem *GeneralResultModel::nameItem(const QModelIndex &index) const
{
    QStandardItem *item = itemFromIndex(index.siblingAtColumn(0));
    return item && item->type() == NameItem::kType ? static_cast<NameItem *>(item) : nullptr;
}

ResultTree::Index GeneralResultModel::recordOf(const QModelIndex &index) const
{
    const NameItem *item = index.isValid() ? nameItem(index) : nullptr;
    return item ? item->record() : ResultTree::kNoRoom;
}

void GeneralResultModel::writeTopRow()
{
    const ResultTree &tree = *m_tree;
    const FolderRow top = folderRow(tree, *m_summary, ResultTree::kRoot, 0);
    auto *nameCell = new NameItem(top.name, ResultTree::kRoot);
    QList<QStandardItem *> row;
    row.reserve(kColumns);
    row << nameCell;
    for (int c = 1; c < kColumns; ++c)
        row << new QStandardItem;
    const auto cell = [&](GeneralColumn c) { return row.at(column(c)); };
    const QString &path = m_summary->scanPath;
    cell(GeneralColumn::Path)->setText(QDir::toNativeSeparators(path));
    const std::string_view rawPath = tree.name(ResultTree::kRoot);
    cell(GeneralColumn::Path)->setData(QByteArray(rawPath.data(), qsizetype(rawPath.size())), NativePathRole);
    cell(GeneralColumn::Percentage)->setData(top.percentage, Qt::EditRole);
    const bool inOneDrive = isSameOrBelow(path, m_oneDrivePath);
    if (!m_icons.folder.isNull())
        nameCell->setIcon(inOneDrive ? m_icons.cloud : m_icons.folder);
    if (m_summary->folder(ResultTree::kRoot)) {
        cell(GeneralColumn::RawSize)->setData(qulonglong(top.size), Qt::EditRole);
        cell(GeneralColumn::Size)->setData(top.sizeText, Qt::EditRole);
        cell(GeneralColumn::FileCount)->setData(top.fileCount, Qt::EditRole);
        cell(GeneralColumn::FolderCount)->setData(top.folderCount, Qt::EditRole);
        cell(GeneralColumn::Index)->setData(top.index, Qt::EditRole);
        cell(GeneralColumn::MaxData)->setData(top.maxData, Qt::EditRole);
        if (!top.toolTip.isEmpty()) {
            for (GeneralColumn c : {GeneralColumn::Name, GeneralColumn::FileCount, GeneralColumn::FolderCount})
                cell(c)->setToolTip(top.toolTip);
        }
        cell(GeneralColumn::Size)->setToolTip(sizeCellToolTip(top));
        if (top.status.state != TFolderState::Listed) {
            const QIcon &icon = top.status.unreadable() ? m_icons.unreadable : m_icons.notEntered;
            if (!icon.isNull())
                nameCell->setIcon(icon);
        }
    } else {
        cell(GeneralColumn::Size)->setText(QStringLiteral("Column 2 Text"));
    }
    invisibleRootItem()->appendRow(row);
}

QList<QStandardItem *> GeneralResultModel::makeRow(ResultTree::Index record, quint64 parentSize,
                                                   const QString *parentPath)
{
    const FolderRow folder = folderRow(*m_tree, *m_summary, record, parentSize);
    QList<QStandardItem *> row;
    row.reserve(kColumns);
    auto *nameCell = new NameItem(folder.name, record);
    row << nameCell;
    const auto add = [&](const QVariant &value) {
        auto *cell = new QStandardItem;
        cell->setData(value, Qt::EditRole);
        row << cell;
        return cell;
    };
    QStandardItem *sizeCell = add(folder.sizeText);
    QStandardItem *fileCell = add(folder.fileCount);
    QStandardItem *folderCell = add(folder.folderCount);
    auto *rawSize = new FolderSizeItem;
    rawSize->setData(qulonglong(folder.size), Qt::EditRole);
    row << rawSize;
    row << new FolderPathItem(folder.rawName);
    add(folder.percentage);
    add(folder.maxData);
    add(folder.index);
    if (!folder.toolTip.isEmpty()) {
        for (QStandardItem *cell : {static_cast<QStandardItem *>(nameCell), fileCell, folderCell})
            cell->setToolTip(folder.toolTip);
    }
    sizeCell->setToolTip(sizeCellToolTip(folder));
    if (folder.status.state != TFolderState::Listed) {
        const QIcon &icon = folder.status.unreadable() ? m_icons.unreadable : m_icons.notEntered;
        if (!icon.isNull()) {
            nameCell->setIcon(icon);
            return row;
        }
    }
    // Whether the folder is in the OneDrive folder shows only from its path,
    // which is composed only when there is such a folder.
    bool inOneDrive = false;
    if (parentPath) {
        QString path = *parentPath;
        if (!path.endsWith(kPathSeparator))
            path += kPathSeparator;
        inOneDrive = isSameOrBelow(path + folder.name, m_oneDrivePath);
    }
    if (inOneDrive)
        nameCell->setIcon(m_icons.cloud);
    else if (!m_rowFolderIcon.isNull())
        nameCell->setIcon(m_rowFolderIcon);
    return row;
}

std::vector<ResultTree::Index> GeneralResultModel::subfoldersWithRows(ResultTree::Index folder) const
{
    const ResultTree &tree = *m_tree;
    const ResultSummary &summary = *m_summary;
    const ResultTree::Entry &entry = tree.entry(folder);
    std::vector<ResultTree::Index> records;
    for (ResultTree::Index record = entry.firstChild(); record < entry.firstChild() + entry.childCount(); ++record) {
        if (tree.entry(record).isFolder() && summary.folder(record))
            records.push_back(record);
    }
    return records;
}

bool GeneralResultModel::makeChildRows(NameItem *item)
{
    if (item->childRowsMade || !m_tree || !m_summary)
        return false;
    item->childRowsMade = true;
    const FolderFigures *figures = m_summary->folder(item->record());
    if (!figures || figures->subfolderRows == 0)
        return false;
    const std::vector<ResultTree::Index> records = subfoldersWithRows(item->record());
    QString parentPath;
    if (!m_oneDrivePath.isEmpty()) {
        const QStandardItem *parent = item->parent() ? item->parent() : invisibleRootItem();
        if (const QStandardItem *pathCell = parent->child(item->row(), column(GeneralColumn::Path)))
            parentPath = pathCell->text();
    }
    std::vector<QList<QStandardItem *>> rows;
    rows.reserve(records.size());
    for (const ResultTree::Index record : records)
        rows.push_back(makeRow(record, figures->size, m_oneDrivePath.isEmpty() ? nullptr : &parentPath));
    // The rows go in in the order the sorts so far would have left them,
    // each a stable sort of the previous one's order, the walk's at first.
    for (const auto &[sortColumn, order] : m_sorts) {
        const auto less = [c = sortColumn](const QList<QStandardItem *> &a, const QList<QStandardItem *> &b) {
            return *a.at(c) < *b.at(c);
        };
        if (order == Qt::AscendingOrder)
            std::stable_sort(rows.begin(), rows.end(), less);
        else
            std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) { return less(b, a); });
    }
    // The rows go in with one notice for all of them: a view told of each
    // row in turn would lay itself out again for every one.
    const int count = int(rows.size());
    item->setColumnCount(kColumns);
    item->insertRows(0, count);
    {
        const QSignalBlocker quiet(this);
        for (int r = 0; r < count; ++r) {
            for (int c = 0; c < kColumns; ++c)
                item->setChild(r, c, rows[std::size_t(r)].at(c));
        }
    }
    const QModelIndex parent = item->index();
    Q_EMIT dataChanged(index(0, 0, parent), index(count - 1, kColumns - 1, parent));
    return true;
}

bool GeneralResultModel::hasChildren(const QModelIndex &parent) const
{
    if (const NameItem *item = parent.isValid() && parent.column() == 0 ? nameItem(parent) : nullptr) {
        if (!item->childRowsMade && m_summary) {
            const FolderFigures *figures = m_summary->folder(item->record());
            return figures && figures->subfolderRows > 0;
        }
    }
    return QStandardItemModel::hasChildren(parent);
}

bool GeneralResultModel::canFetchMore(const QModelIndex &parent) const
{
    const NameItem *item = parent.isValid() && parent.column() == 0 ? nameItem(parent) : nullptr;
    if (!item || item->childRowsMade || !m_summary)
        return false;
    const FolderFigures *figures = m_summary->folder(item->record());
    return figures && figures->subfolderRows > 0;
}

void GeneralResultModel::fetchMore(const QModelIndex &parent)
{
    if (NameItem *item = parent.isValid() && parent.column() == 0 ? nameItem(parent) : nullptr)
        makeChildRows(item);
}

void GeneralResultModel::fetchAll()
{
    QStandardItem *top = topItem();
    if (!top)
        return;
    std::vector<std::pair<QStandardItem *, int>> stack{{top, 0}};
    makeChildRows(static_cast<NameItem *>(top));
    while (!stack.empty()) {
        auto &[item, next] = stack.back();
        if (next >= item->rowCount()) {
            stack.pop_back();
            continue;
        }
        QStandardItem *child = item->child(next++, 0);
        if (child && child->type() == NameItem::kType) {
            makeChildRows(static_cast<NameItem *>(child));
            if (child->rowCount() > 0)
                stack.emplace_back(child, 0);
        }
    }
}

void GeneralResultModel::sort(int sortColumn, Qt::SortOrder order)
{
    m_sorts.erase(std::remove_if(m_sorts.begin(), m_sorts.end(), [&](const auto &s) { return s.first == sortColumn; }),
                  m_sorts.end());
    m_sorts.emplace_back(sortColumn, order);
    if (rowCount() == 0)
        return;   // nothing to sort, no new layout
    sortOnDeepStack(this, sortColumn, order, m_summary ? m_summary->levels : -1);
}

namespace {

// Sorting a model recurses once per folder level, a few hundred bytes each:
// 8 MiB serve about 20,000 levels, this about 180,000. The stack is address
// space only until it is touched.
constexpr uint kSortStackSize = 64u * 1024 * 1024;
// A level's share of the sort's stack, with room to spare.
constexpr quint64 kSortStackPerLevel = 1024;

// Levels that any thread's stack serves for a sort (a plain thread has at least 1 MiB).
constexpr int kLevelsOnAnyStack = 256;

uint stackBytesForLevels(int levels)
{
    const quint64 needed = quint64(levels) * kSortStackPerLevel + (8u << 20);
    return uint(std::clamp<quint64>(needed, kSortStackSize, 0xF0000000u));
}

// The number of levels of model's tree, without recursion.
int treeDepth(const QStandardItemModel *model)
{
    int deepest = 0;
    std::vector<std::pair<const QStandardItem *, int>> stack{{model->invisibleRootItem(), 0}};
    while (!stack.empty()) {
        const auto [item, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (int row = 0; row < item->rowCount(); ++row) {
            const QStandardItem *child = item->child(row, 0);
            if (child && child->rowCount() > 0)
                stack.emplace_back(child, depth + 1);
            else if (child)
                deepest = std::max(deepest, depth + 1);
        }
    }
    return deepest;
}

} // namespace

uint GeneralResultModel::sortStackBytes(const QStandardItemModel *model, int levels)
{
    return stackBytesForLevels(levels >= 0 ? levels : treeDepth(model));
}

void GeneralResultModel::sortBelow(QStandardItem *item, int levels, int column, Qt::SortOrder order)
{
    if (levels <= kLevelsOnAnyStack) {
        item->sortChildren(column, order);
        return;
    }
    QThread *thread = QThread::create([item, column, order] { item->sortChildren(column, order); });
    thread->setStackSize(stackBytesForLevels(levels));
    thread->start();
    thread->wait();
    delete thread;
}

void GeneralResultModel::sortOnDeepStack(QStandardItemModel *model, int column, Qt::SortOrder order,
                                               int levels)
{
    Q_EMIT model->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The sort's own signals would come from the sorting thread.
    const bool blocked = model->blockSignals(true);
    // The model's sort is its root item's.
    sortBelow(model->invisibleRootItem(), levels >= 0 ? levels : treeDepth(model), column, order);
    model->blockSignals(blocked);
    Q_EMIT model->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void GeneralResultModel::removeRowsLeavesFirst(QStandardItemModel *model)
{
    removeRowsLeavesFirst(model->invisibleRootItem());
}

void GeneralResultModel::removeRowsLeavesFirst(QStandardItem *root)
{
    std::vector<std::pair<QStandardItem *, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto &[item, next] = stack.back();
        if (next >= item->rowCount()) {
            item->removeRows(0, item->rowCount());
            stack.pop_back();
            continue;
        }
        QStandardItem *child = item->child(next++, 0);
        if (child && child->rowCount() > 0)
            stack.emplace_back(child, 0);
    }
}

void fillDataFilesModel(QStandardItemModel &model, const ResultSummary &summary,
                        const QList<TFileTypeCategory> &catalogue, const QList<QIcon> &categoryIcons)
{
    QStandardItem *root = model.invisibleRootItem();
    for (const TFileTypeCategory &category : catalogue)
        root->appendRow({new QStandardItem(category.name), new QStandardItem, new QStandardItem,
                         new QStandardItem(QString())});
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        if (!catalogue.at(i).enabled) {
            // The category keeps its row, without a name.
            delete root->takeChild(int(i), 0);
            continue;
        }
        root->child(int(i), 0)->setIcon(i < categoryIcons.size() ? categoryIcons.at(i) : QIcon());
        const qint64 total =
            std::size_t(i) < summary.categoryTotals.size() ? qint64(summary.categoryTotals[std::size_t(i)]) : 0;
        const auto set = [&](int c, const QVariant &value) {
            QStandardItem *cell = root->child(int(i), c);
            if (!cell) {
                cell = new QStandardItem;
                root->setChild(int(i), c, cell);
            }
            cell->setData(value, Qt::EditRole);
        };
        set(column(DataFilesColumn::TotalSize), sizeToText(total));
        set(column(DataFilesColumn::RawSize), double(total) / (1024.0 * 1024.0));
        set(column(DataFilesColumn::Index), int(i));
    }
}

} // namespace DiskUsageGlobal
