// SPDX-License-Identifier: GPL-3.0-or-later
#include "generalresultmodel.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardItem>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

#include "asciitext.h"
#include "diskusageglobal.h"
#include "filenames.h"
#include "scanexclusions.h"

namespace DiskUsageGlobal {

namespace {

constexpr int kColumns = column(GeneralColumn::Count);
// Rows read whole kept for the next reads: more than a window shows.
constexpr std::size_t kCachedRows = 128;

// The desktop's folder icon of the last result whose lookup succeeded, shared
// by every model of the process: a failed lookup keeps the previous one.
QIcon &sharedFolderIcon()
{
    static QIcon icon;
    return icon;
}

// The Size cell says why the folder was not read, as the row's other cells
// do, and gives both measures.
QString sizeCellToolTip(const FolderRow &row)
{
    return row.toolTip.isEmpty() ? row.sizesToolTip : row.toolTip + QLatin1Char('\n') + row.sizesToolTip;
}

QString shownName(std::string_view name)
{
    return isAscii(name) ? QString::fromLatin1(name.data(), qsizetype(name.size())) : decodeFileName(name);
}

// A folder's share of its parent's size, as folderRow() works it out.
double shareOf(quint64 size, quint64 parentSize)
{
    if (size == 0 || parentSize == 0)
        return 0;
    const double p = double(size * 100u) / double(parentSize);
    return std::trunc(p * 100.0) / 100.0;
}

// An ASCII name as a sort key: its first sixteen bytes as two numbers decide
// most comparisons without a look at the name's bytes, wherever they are.
// Names hold no NUL, so the padding puts a name before every longer one it
// starts.
struct AsciiKey
{
    static constexpr std::size_t kHeld = 16;
    AsciiKey() = default;
    explicit AsciiKey(std::string_view text)
        : name(text)
    {
        for (std::size_t i = 0; i < kHeld; ++i) {
            quint64 &word = i < 8 ? high : low;
            word = (word << 8) | (i < text.size() ? quint8(text[i]) : 0u);
        }
    }
    friend bool operator<(const AsciiKey &a, const AsciiKey &b)
    {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return a.name.substr(std::min(kHeld, a.name.size())) < b.name.substr(std::min(kHeld, b.name.size()));
    }
    quint64 high = 0;
    quint64 low = 0;
    std::string_view name;
};

// Orders positions (into keys) by their keys, stably, as QStandardItemModel
// sorts: ascending by less, descending by less with the operands swapped.
template <typename Key, typename Less>
void stableOrder(std::vector<quint32> &order, const std::vector<Key> &keys, Qt::SortOrder sortOrder, Less less)
{
    if (sortOrder == Qt::AscendingOrder)
        std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return less(keys[a], keys[b]); });
    else
        std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return less(keys[b], keys[a]); });
}

template <typename Key>
void stableOrder(std::vector<quint32> &order, const std::vector<Key> &keys, Qt::SortOrder sortOrder)
{
    stableOrder(order, keys, sortOrder, [](const Key &a, const Key &b) { return a < b; });
}

} // namespace

// What sorting a node's rows needs, kept from one node to the next: a sort
// of many small nodes then allocates next to nothing.
struct GeneralResultModel::SortScratch
{
    std::vector<quint32> order;
    std::vector<quint32> byRecord;
    std::vector<quint32> places;
    std::vector<quint64> records;
    std::vector<Row> sorted;
    std::vector<AsciiKey> names;
    std::vector<QString> texts;
    std::vector<quint64> sizes;
    std::vector<int> numbers;
    std::vector<double> shares;
};

GeneralResultModel::GeneralResultModel(QObject *parent)
    : QAbstractItemModel(parent)
    , m_headers(kColumns)
{
    m_nodes.push_back({nullptr, ResultTree::kNoRoom, 0, nullptr, {}});
    m_rowCache.resize(kCachedRows);
}

GeneralResultModel::~GeneralResultModel() = default;

void GeneralResultModel::setResult(std::shared_ptr<const ResultTree> tree, std::shared_ptr<const ResultSummary> summary,
                                   const Icons &icons, const QString &oneDrivePath, bool largestFirst)
{
    beginResetModel();
    m_nodes.clear();
    m_nodes.push_back({nullptr, ResultTree::kNoRoom, 0, nullptr, {}});
    for (CachedRow &cached : m_rowCache)
        cached.record = ResultTree::kNoRoom;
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
    if (m_tree && !m_tree->isEmpty() && m_summary)
        m_nodes.front().rows.push_back(makeRow(m_summary->folder(ResultTree::kRoot), ResultTree::kRoot));
    endResetModel();
}

void GeneralResultModel::releaseResult()
{
    beginResetModel();
    // Nodes hold no other nodes: they go one after the other, however deep.
    std::deque<Node>().swap(m_nodes);
    m_nodes.push_back({nullptr, ResultTree::kNoRoom, 0, nullptr, {}});
    for (CachedRow &cached : m_rowCache)
        cached = CachedRow();
    m_tree.reset();
    m_summary.reset();
    endResetModel();
}

QModelIndex GeneralResultModel::topIndex() const
{
    return m_nodes.front().rows.empty() ? QModelIndex() : createIndex(0, 0, &m_nodes.front());
}

GeneralResultModel::Node *GeneralResultModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this ? static_cast<Node *>(index.internalPointer()) : nullptr;
}

const GeneralResultModel::Row *GeneralResultModel::rowAt(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node && std::size_t(index.row()) < node->rows.size() ? &node->rows[std::size_t(index.row())] : nullptr;
}

ResultTree::Index GeneralResultModel::recordOf(const QModelIndex &index) const
{
    const Row *row = rowAt(index);
    return row ? row->record : ResultTree::kNoRoom;
}

GeneralResultModel::Node *GeneralResultModel::childNode(const Node &parent, int row) const
{
    // Nodes are only ever reached through the model's own (mutable) deque.
    Node &owner = const_cast<Node &>(parent);
    Row &of = owner.rows[std::size_t(row)];
    if (of.node != kNoNode)
        return &m_nodes[of.node];
    std::vector<Row> rows;
    if (m_tree && m_summary && of.figures && of.figures->subfolderRows > 0) {
        const ResultTree &tree = *m_tree;
        const ResultTree::Entry &entry = tree.entry(of.record);
        rows.reserve(of.figures->subfolderRows);
        const ResultTree::Index end = entry.firstChild() + entry.childCount();
        for (ResultTree::Index record = entry.firstChild(); record < end; ++record) {
            if (!tree.entry(record).isFolder())
                continue;
            if (const FolderFigures *folder = m_summary->folder(record))
                rows.push_back(makeRow(folder, record));
        }
    }
    of.node = quint32(m_nodes.size());
    m_nodes.push_back({of.figures, of.record, row, &owner, std::move(rows)});
    Node &made = m_nodes.back();
    // The rows come in the order the sorts so far would have left them, each
    // a stable sort of the previous one's order, the walk's at first.
    SortScratch scratch;
    for (const auto &[sortColumn, order] : m_sorts)
        sortRows(made, sortColumn, order, nullptr, scratch);
    return &made;
}

void GeneralResultModel::orderByRecord(const Node &node, SortScratch &scratch) const
{
    const std::size_t count = node.rows.size();
    std::vector<quint32> &rows = scratch.byRecord;
    rows.clear();
    // A few rows are read in any order as fast.
    if (count < 32) {
        rows.resize(count);
        std::iota(rows.begin(), rows.end(), 0u);
        return;
    }
    // A node's rows are some of its folder's children, whose records are
    // one run: a table over the run orders them, unless it is far longer.
    const ResultTree::Entry &folder = m_tree->entry(node.record);
    const ResultTree::Index first = folder.firstChild();
    if (folder.childCount() <= 16 * count) {
        constexpr quint32 kNone = ~quint32(0);
        scratch.places.assign(folder.childCount(), kNone);
        for (std::size_t row = 0; row < count; ++row)
            scratch.places[node.rows[row].record - first] = quint32(row);
        for (const quint32 row : scratch.places) {
            if (row != kNone)
                rows.push_back(row);
        }
        return;
    }
    scratch.records.resize(count);
    for (std::size_t row = 0; row < count; ++row)
        scratch.records[row] = (quint64(node.rows[row].record) << 32) | row;
    std::sort(scratch.records.begin(), scratch.records.end());
    for (const quint64 record : scratch.records)
        rows.push_back(quint32(record));
}

void GeneralResultModel::sortRows(Node &node, int sortColumn, Qt::SortOrder sortOrder, int *newRowOf,
                                  SortScratch &scratch) const
{
    const std::size_t count = node.rows.size();
    if (count < 2 || !m_tree || !m_summary)
        return;
    const ResultTree &tree = *m_tree;
    std::vector<quint32> &order = scratch.order;
    order.resize(count);
    std::iota(order.begin(), order.end(), 0u);
    orderByRecord(node, scratch);
    // Each row's key, the rows visited in the order of their records: the
    // tree and the summary are then read front to back, not all over.
    const auto keys = [&](auto &values, auto key) -> const auto & {
        values.resize(count);
        for (const quint32 row : scratch.byRecord)
            values[row] = key(node.rows[row]);
        return values;
    };
    switch (GeneralColumn(sortColumn)) {
    case GeneralColumn::Name:
    case GeneralColumn::Path: {
        // Siblings' paths differ only after their parent's: names decide.
        // ASCII names compare as their bytes, as their text would.
        std::vector<AsciiKey> &ascii = scratch.names;
        ascii.resize(count);
        bool allAscii = true;
        for (const quint32 row : scratch.byRecord) {
            const std::string_view name = tree.name(node.rows[row].record);
            allAscii = isAscii(name);
            if (!allAscii)
                break;
            ascii[row] = AsciiKey(name);
        }
        if (allAscii)
            stableOrder(order, ascii, sortOrder);
        else
            stableOrder(order,
                        keys(scratch.texts, [&](const Row &row) { return decodeFileName(tree.name(row.record)); }),
                        sortOrder);
        break;
    }
    case GeneralColumn::Size:
        stableOrder(order, keys(scratch.texts, [](const Row &row) { return sizeToText(qint64(sizeOf(row.figures))); }),
                    sortOrder);
        break;
    case GeneralColumn::FileCount:
        stableOrder(order, keys(scratch.numbers, [](const Row &row) { return int(row.figures->fileCount); }),
                    sortOrder);
        break;
    case GeneralColumn::FolderCount:
        stableOrder(order, keys(scratch.numbers, [](const Row &row) { return int(row.figures->folderCount); }),
                    sortOrder);
        break;
    case GeneralColumn::RawSize:
        stableOrder(order, keys(scratch.sizes, [](const Row &row) { return sizeOf(row.figures); }), sortOrder);
        break;
    case GeneralColumn::Percentage: {
        const quint64 total = sizeOf(node.figures);
        stableOrder(order, keys(scratch.shares, [&](const Row &row) { return shareOf(sizeOf(row.figures), total); }),
                    sortOrder);
        break;
    }
    case GeneralColumn::MaxData: {
        const quint64 total = sizeOf(node.figures);
        stableOrder(order,
                    keys(scratch.texts,
                         [&](const Row &row) { return folderRow(tree, *m_summary, row.record, total).maxData; }),
                    sortOrder);
        break;
    }
    case GeneralColumn::Index:
        stableOrder(order, keys(scratch.numbers, [](const Row &row) { return int(row.figures->index); }), sortOrder);
        break;
    case GeneralColumn::Count:
        return;
    }
    std::vector<Row> &sorted = scratch.sorted;
    sorted.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        sorted[i] = node.rows[order[i]];
        if (sorted[i].node != kNoNode)
            m_nodes[sorted[i].node].row = int(i);
    }
    std::copy(sorted.begin(), sorted.end(), node.rows.begin());
    if (newRowOf) {
        for (std::size_t i = 0; i < count; ++i)
            newRowOf[order[i]] = int(i);
    }
}

void GeneralResultModel::sort(int sortColumn, Qt::SortOrder order)
{
    if (sortColumn < 0 || sortColumn >= kColumns)
        return;
    m_sorts.erase(std::remove_if(m_sorts.begin(), m_sorts.end(), [&](const auto &s) { return s.first == sortColumn; }),
                  m_sorts.end());
    m_sorts.emplace_back(sortColumn, order);
    if (m_nodes.front().rows.empty())
        return;   // nothing to sort, no new layout
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The nodes holding persistent indexes (the view's expanded rows, its
    // current one, the selection) note where each of their rows goes, all in
    // one table: a node's place in m_nodes is in its parent's row.
    const QModelIndexList from = persistentIndexList();
    constexpr quint32 kNone = ~quint32(0);
    std::vector<quint32> movedAt(from.isEmpty() ? 0 : m_nodes.size(), kNone);
    std::size_t moves = 0;
    for (const QModelIndex &index : from) {
        const Node *node = nodeOf(index);
        const quint32 id = node->parent ? quint32(node->parent->rows[std::size_t(node->row)].node) : 0;
        if (movedAt[id] == kNone) {
            movedAt[id] = quint32(moves);
            moves += node->rows.size();
        }
    }
    std::vector<int> newRows(moves, -1);
    SortScratch scratch;
    for (std::size_t id = 0; id < m_nodes.size(); ++id) {
        int *moved = !movedAt.empty() && movedAt[id] != kNone ? newRows.data() + movedAt[id] : nullptr;
        sortRows(m_nodes[id], sortColumn, order, moved, scratch);
    }
    // Only the indexes whose row changed are told.
    QModelIndexList changedFrom;
    QModelIndexList changedTo;
    changedFrom.reserve(from.size());
    changedTo.reserve(from.size());
    for (const QModelIndex &index : from) {
        Node *node = nodeOf(index);
        const quint32 id = node->parent ? quint32(node->parent->rows[std::size_t(node->row)].node) : 0;
        const int row = newRows[movedAt[id] + std::size_t(index.row())];
        if (row >= 0 && row != index.row()) {
            changedFrom.append(index);
            changedTo.append(createIndex(row, index.column(), node));
        }
    }
    changePersistentIndexList(changedFrom, changedTo);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QModelIndex GeneralResultModel::childOfRecord(const QModelIndex &parent, ResultTree::Index record) const
{
    const Node *of = nodeOf(parent);
    if (!of || parent.column() != 0 || std::size_t(parent.row()) >= of->rows.size())
        return {};
    const Node *node = childNode(*of, parent.row());
    for (std::size_t row = 0; row < node->rows.size(); ++row) {
        if (node->rows[row].record == record)
            return createIndex(int(row), 0, node);
    }
    return {};
}

std::size_t GeneralResultModel::memoryBytes() const
{
    std::size_t bytes = 0;
    for (const Node &node : m_nodes)
        bytes += sizeof(Node) + node.rows.capacity() * sizeof(Row);
    return bytes;
}

void GeneralResultModel::setHorizontalHeaderLabels(const QStringList &labels)
{
    for (int section = 0; section < kColumns && section < labels.size(); ++section)
        m_headers[section] = labels.at(section);
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

QVariant GeneralResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole) && section >= 0
        && section < kColumns && m_headers.at(section).isValid())
        return m_headers.at(section);
    return QAbstractItemModel::headerData(section, orientation, role);
}

bool GeneralResultModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0
        || section >= kColumns)
        return false;
    m_headers[section] = value;
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

QModelIndex GeneralResultModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= kColumns)
        return {};
    const Node *node = &m_nodes.front();
    if (parent.isValid()) {
        const Node *of = nodeOf(parent);
        if (!of || parent.column() != 0 || std::size_t(parent.row()) >= of->rows.size())
            return {};
        node = childNode(*of, parent.row());
    }
    return std::size_t(row) < node->rows.size() ? createIndex(row, column, node) : QModelIndex();
}

QModelIndex GeneralResultModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    if (!node || !node->parent)
        return {};
    return createIndex(node->row, 0, node->parent);
}

QModelIndex GeneralResultModel::sibling(int row, int column, const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    if (!node || row < 0 || std::size_t(row) >= node->rows.size() || column < 0 || column >= kColumns)
        return {};
    return createIndex(row, column, node);
}

int GeneralResultModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_nodes.front().rows.size());
    const Node *of = nodeOf(parent);
    if (!of || parent.column() != 0 || std::size_t(parent.row()) >= of->rows.size())
        return 0;
    return int(childNode(*of, parent.row())->rows.size());
}

int GeneralResultModel::columnCount(const QModelIndex &parent) const
{
    return !parent.isValid() || parent.column() == 0 ? kColumns : 0;
}

bool GeneralResultModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return !m_nodes.front().rows.empty();
    const Row *row = parent.column() == 0 ? rowAt(parent) : nullptr;
    if (!row)
        return false;
    if (row->node != kNoNode)
        return !m_nodes[row->node].rows.empty();
    // Without making the node: the view asks this of every row it lays out.
    return row->hasRows;
}

Qt::ItemFlags GeneralResultModel::flags(const QModelIndex &index) const
{
    const Row *row = rowAt(index);
    if (!row)
        return Qt::NoItemFlags;
    // Rows never come or go but with a new result: the view need not ask
    // again whether a row without any has rows below.
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return row->hasRows && index.column() == 0 ? flags : flags | Qt::ItemNeverHasChildren;
}

const FolderRow &GeneralResultModel::folderRowOf(const Node &parent, const Row &row) const
{
    CachedRow &cached = m_rowCache[row.record % kCachedRows];
    if (cached.record != row.record) {
        cached.row = folderRow(*m_tree, *m_summary, row.record, sizeOf(parent.figures));
        cached.record = row.record;
    }
    return cached.row;
}

QVariant GeneralResultModel::pathOf(const Node &parent, const Row &row, bool native) const
{
    const ResultTree &tree = *m_tree;
    // The names from this row's folder up to the first below the scanned
    // folder, whose path starts the rest. Names hold no separator; only the
    // start can end with one (a root).
    std::vector<ResultTree::Index> chain;
    if (row.record != ResultTree::kRoot) {
        chain.push_back(row.record);
        for (const Node *node = &parent; node->parent && node->record != ResultTree::kRoot; node = node->parent)
            chain.push_back(node->record);
    }
    if (native)
        return tree.path(chain);
    QString path = QDir::toNativeSeparators(m_summary->scanPath);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.endsWith(kPathSeparator))
            path += kPathSeparator;
        path += shownName(tree.name(*it));
    }
    return path;
}

QVariant GeneralResultModel::iconOf(const Node &parent, const Row &row) const
{
    const TListResult status = m_tree->listResult(row.record);
    const bool top = row.record == ResultTree::kRoot;
    // The state's icon, where there is one; the scanned folder's row shows it
    // only when it has figures.
    if (status.state != TFolderState::Listed && (!top || row.figures)) {
        const QIcon &icon = status.unreadable() ? m_icons.unreadable : m_icons.notEntered;
        if (!icon.isNull())
            return icon;
    }
    if (top) {
        if (m_icons.folder.isNull())
            return {};
        return isSameOrBelow(m_summary->scanPath, m_oneDrivePath) ? m_icons.cloud : m_icons.folder;
    }
    // Whether the folder is in the OneDrive folder shows only from its path,
    // which is composed only when there is such a folder.
    if (!m_oneDrivePath.isEmpty() && isSameOrBelow(pathOf(parent, row, false).toString(), m_oneDrivePath))
        return m_icons.cloud;
    return m_rowFolderIcon.isNull() ? QVariant() : QVariant(m_rowFolderIcon);
}

QVariant GeneralResultModel::cell(const Node &parent, const Row &row, int cellColumn, int role) const
{
    if (role == Qt::EditRole)
        role = Qt::DisplayRole;
    const bool top = row.record == ResultTree::kRoot;
    const FolderFigures *folder = row.figures;
    const GeneralColumn at = GeneralColumn(cellColumn);
    switch (role) {
    case Qt::DisplayRole:
        break;
    case Qt::DecorationRole:
        return at == GeneralColumn::Name ? iconOf(parent, row) : QVariant();
    case Qt::ToolTipRole:
        if (!folder)
            return {};
        if (at == GeneralColumn::Size)
            return sizeCellToolTip(folderRowOf(parent, row));
        if (at == GeneralColumn::Name || at == GeneralColumn::FileCount || at == GeneralColumn::FolderCount) {
            const QString &toolTip = folderRowOf(parent, row).toolTip;
            return toolTip.isEmpty() ? QVariant() : QVariant(toolTip);
        }
        return {};
    case NativePathRole:
        return at == GeneralColumn::Path ? pathOf(parent, row, true) : QVariant();
    case RecordRole:
        return at == GeneralColumn::Name ? QVariant(row.record) : QVariant();
    default:
        return {};
    }
    // The scanned folder's row without figures shows its name, path and share alone.
    switch (at) {
    case GeneralColumn::Name:
        if (top) {
            const QString name = QFileInfo(m_summary->scanPath).fileName();
            return name.isEmpty() ? m_summary->scanPath : name;
        }
        return shownName(m_tree->name(row.record));
    case GeneralColumn::Path:
        return pathOf(parent, row, false);
    case GeneralColumn::Percentage:
        return top ? 100.0 : shareOf(sizeOf(folder), sizeOf(parent.figures));
    case GeneralColumn::Size:
        if (!folder)
            return top ? QVariant(QStringLiteral("Column 2 Text")) : QVariant();
        return sizeToText(qint64(folder->size));
    default:
        break;
    }
    if (!folder)
        return {};
    switch (at) {
    case GeneralColumn::FileCount:
        return int(folder->fileCount);
    case GeneralColumn::FolderCount:
        return int(folder->folderCount);
    case GeneralColumn::RawSize:
        return qulonglong(folder->size);
    case GeneralColumn::MaxData:
        return folderRowOf(parent, row).maxData;
    case GeneralColumn::Index:
        return int(folder->index);
    default:
        return {};
    }
}

QVariant GeneralResultModel::data(const QModelIndex &index, int role) const
{
    const Row *row = rowAt(index);
    if (!row || !m_tree || !m_summary)
        return {};
    return cell(*nodeOf(index), *row, index.column(), role);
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
