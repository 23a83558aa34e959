// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderrowbuilder.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QFile>
#include <QStandardItem>
#include <QStandardItemModel>

#include "asciitext.h"
#include "direnum.h"
#include "diskusageclearramthread.h"
#include "diskusageglobal.h"
#include "maxdata.h"
#include "processors.h"
#include "resultcolumns.h"

namespace DiskUsageGlobal {

namespace {

// Rows per hand-over: few enough that the builder starts soon, enough that
// the two threads rarely meet at the lock.
constexpr std::size_t kBatchRows = 256;
// Batches the walk may have handed over and the builder not yet taken; a walk
// that outruns the builder waits rather than piling up rows.
constexpr std::size_t kMaxWaitingBatches = 32;

// Appends text, ASCII only, to bytes as it is.
void appendLatin1(QByteArray &bytes, const QString &text)
{
    const qsizetype at = bytes.size();
    bytes.resize(at + text.size());
    char *out = bytes.data() + at;
    for (const QChar c : text)
        *out++ = char(c.unicode());
}

// A complete folder's MaxData text: its largest items, then its row count.
void maxDataText(const TFolderRow &row, QString &text)
{
    text.resize(0);
    for (int i = 0; i < row.largestCount; ++i) {
        const TFolderRow::Largest &largest = row.largest[std::size_t(i)];
        const std::string_view name = row.largestName(largest);
        if (isAscii(name))
            appendMaxDataEntry(text, QLatin1StringView(name.data(), qsizetype(name.size())), largest.size,
                               int(largest.kind));
        else
            appendMaxDataEntry(text, decodeFileName(name), largest.size, int(largest.kind));
    }
    text += QString::number(row.childRows);
}

// Writes a complete folder's figures into its row; cell(column) gives the
// cell to write, made if need be. text is scratch space for the MaxData text.
template<typename CellAt>
void writeFigures(const TFolderRow &row, CellAt cell, QString &text)
{
    cell(GeneralColumn::RawSize)->setData(qulonglong(row.size), Qt::EditRole);
    cell(GeneralColumn::Size)->setData(sizeToText(qint64(row.size)), Qt::EditRole);
    cell(GeneralColumn::FileCount)->setData(row.fileCount, Qt::EditRole);
    cell(GeneralColumn::FolderCount)->setData(row.folderCount, Qt::EditRole);
    cell(GeneralColumn::Index)->setData(row.index, Qt::EditRole);
    maxDataText(row, text);
    cell(GeneralColumn::MaxData)->setData(QString(text.constData(), text.size()), Qt::EditRole);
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

} // namespace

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

QStandardItem *cellAt(QStandardItem *parent, int row, int column)
{
    QStandardItem *cell = parent->child(row, column);
    if (!cell) {
        cell = new QStandardItem;
        parent->setChild(row, column, cell);
    }
    return cell;
}

FolderRowBuilder::FolderRowBuilder(const QList<QStandardItem *> &topRow, const QIcon &folderIcon,
                                   const QIcon &cloudIcon, int cellThreads, const std::atomic_bool *stop)
    : m_topRow(topRow)
    , m_folderIcon(folderIcon)
    , m_cloudIcon(cloudIcon)
    , m_stop(stop)
{
    for (int i = 0; i < std::max(1, cellThreads); ++i)
        m_cellThreads.emplace_back([this] { makeCellsLoop(); });
    m_placeThread = std::thread([this] { placeRowsLoop(); });
}

FolderRowBuilder::~FolderRowBuilder()
{
    finish();
}

int FolderRowBuilder::cellThreadsByMachine()
{
    // A quarter of the processors keeps the cells ahead of the placing thread
    // and leaves the rest to the walk and whatever lists folders for it.
    return std::clamp(usableProcessors() / 4, 1, 4);
}

TFolderRow &FolderRowBuilder::add()
{
    if (!m_filling || m_filling->count == m_filling->rows.size())
        handOver();
    return m_filling->rows[m_filling->count++];
}

void FolderRowBuilder::handOver()
{
    std::unique_lock lock(m_mutex);
    if (m_filling) {
        m_placedChanged.wait(lock, [this] { return m_inOrder.size() < kMaxWaitingBatches; });
        m_toMake.push_back(m_filling.get());
        m_inOrder.push_back(std::move(m_filling));
    }
    if (!m_empty.empty()) {
        m_filling = std::move(m_empty.back());
        m_empty.pop_back();
    }
    lock.unlock();
    m_toMakeChanged.notify_one();
    if (!m_filling) {
        m_filling = std::make_unique<Batch>();
        m_filling->rows.resize(kBatchRows);
        m_filling->cells.resize(kBatchRows);
        m_filling->rowMade.resize(kBatchRows);
    }
    m_filling->count = 0;
    m_filling->made = false;
}

void FolderRowBuilder::finish()
{
    if (!m_placeThread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_filling && m_filling->count > 0) {
            m_toMake.push_back(m_filling.get());
            m_inOrder.push_back(std::move(m_filling));
        }
        m_done = true;
    }
    m_toMakeChanged.notify_all();
    m_madeChanged.notify_all();
    for (std::thread &thread : m_cellThreads)
        thread.join();
    m_cellThreads.clear();
    m_placeThread.join();
    if (m_joinThread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_allPlaced = true;
        }
        m_joinChanged.notify_all();
        m_joinThread.join();
    }
    m_filling.reset();
    m_empty.clear();
}

void FolderRowBuilder::makeCellsLoop()
{
    QString text;   // every MaxData text is built here, keeping its capacity
    for (;;) {
        Batch *batch = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_toMakeChanged.wait(lock, [this] { return !m_toMake.empty() || m_done; });
            if (m_toMake.empty())
                return;
            batch = m_toMake.front();
            m_toMake.pop_front();
        }
        for (std::size_t i = 0; i < batch->count; ++i) {
            const TFolderRow &row = batch->rows[i];
            const bool make = row.afterStop || !stopRequested();
            if (make)
                makeCells(row, batch->cells[i], text);
            batch->rowMade[i] = make;
        }
        {
            std::lock_guard lock(m_mutex);
            batch->made = true;
        }
        m_madeChanged.notify_one();
    }
}

void FolderRowBuilder::placeRowsLoop()
{
    for (;;) {
        std::unique_ptr<Batch> batch;
        {
            std::unique_lock lock(m_mutex);
            m_madeChanged.wait(lock, [this] {
                return m_inOrder.empty() ? m_done : m_inOrder.front()->made;
            });
            if (m_inOrder.empty())
                return;
            batch = std::move(m_inOrder.front());
            m_inOrder.pop_front();
        }
        m_placedChanged.notify_one();
        for (std::size_t i = 0; i < batch->count; ++i) {
            TFolderRow &row = batch->rows[i];
            const bool made = batch->rowMade[i];
            if (!row.afterStop && !m_stopSeen && (!made || stopRequested()))
                m_stopSeen = true;
            if (row.afterStop || !m_stopSeen)
                placeRow(row, batch->cells[i]);
            else
                dropRow(row, batch->cells[i], made);
        }
        std::lock_guard lock(m_mutex);
        m_empty.push_back(std::move(batch));
    }
}

// After a stop, a row handed over before it is not placed: what was made for
// it goes, and so does its folder's item with the rows placed below it, which
// holds the last row of its parent's item (or, for a direct subfolder of the
// scanned folder, is outside the model). The scanned folder's row is in the
// model already and takes its figures.
void FolderRowBuilder::dropRow(TFolderRow &row, std::array<QStandardItem *, 9> &cells, bool made)
{
    const std::size_t depth = std::size_t(row.depth);
    if (depth == 0) {
        completeTopRow(row);
    } else {
        if (made) {
            for (QStandardItem *&cell : cells)
                delete std::exchange(cell, nullptr);
        }
        if (QStandardItem *item = m_open.size() > depth ? std::exchange(m_open[depth], nullptr) : nullptr) {
            if (depth >= 2) {
                QStandardItem *parent = m_open[depth - 1];
                qDeleteAll(parent->takeRow(parent->rowCount() - 1).mid(1));   // only the first cell is there
            }
            // Outside any model: deleting it from the top would walk its
            // subtree again at every level.
            DiskUsageClearRamThread::removeRowsLeavesFirst(item);
            delete item;
        }
    }
    row.name = QString();
    row.rawName = QByteArray();
}

// Everything of a row but what depends on rows placed before it: the item of
// a folder with subfolders, which already holds their rows, and the scanned
// folder's row, which is in its model.
void FolderRowBuilder::makeCells(const TFolderRow &row, std::array<QStandardItem *, 9> &cells,
                                 QString &text) const
{
    cells.fill(nullptr);
    if (row.depth == 0)
        return;
    if (row.childRows == 0) {
        cells[0] = new QStandardItem(row.name);
        setIcon(row, cells[0]);
    }
    cells[column(GeneralColumn::Path)] = new FolderPathItem(row.rawName);
    if (row.complete)
        writeFigures(row, [&](GeneralColumn c) {
            QStandardItem *cell = c == GeneralColumn::RawSize ? new FolderSizeItem : new QStandardItem;
            return cells[std::size_t(column(c))] = cell;
        }, text);
    else
        cells[column(GeneralColumn::Size)] = new QStandardItem(QStringLiteral("Column 2 Text"));
    for (QStandardItem *&cell : cells) {
        if (!cell && &cell != &cells[0])
            cell = new QStandardItem;
    }
    const QString toolTip = statusToolTip(row);
    if (!toolTip.isEmpty()) {
        const auto cell = [&cells](GeneralColumn c) { return cells[std::size_t(column(c))]; };
        setStatusToolTips(toolTip, {nullptr, cell(GeneralColumn::Size), cell(GeneralColumn::FileCount),
                                    cell(GeneralColumn::FolderCount)});
    }
}

void FolderRowBuilder::placeRow(TFolderRow &row, std::array<QStandardItem *, 9> &cells)
{
    m_deepestPlaced = std::max(m_deepestPlaced, row.depth);
    if (row.depth == 0) {
        completeTopRow(row);
    } else {
        QStandardItem *parent = openItem(row.depth - 1);
        QStandardItem *item = m_open.size() > std::size_t(row.depth) ? std::exchange(m_open[std::size_t(row.depth)], nullptr)
                                                                      : nullptr;
        if (item && row.depth >= 2) {
            // Already in place as its parent's last row, holding its subfolders'.
            item->setText(row.name);
            setIcon(row, item);
            const int at = parent->rowCount() - 1;
            for (int c = 1; c < column(GeneralColumn::Count); ++c)
                parent->setChild(at, c, cells[std::size_t(c)]);
        } else {
            if (!item && !cells[0])
                item = new QStandardItem;   // its subfolders' rows were let go after a stop
            if (item) {
                item->setText(row.name);
                setIcon(row, item);
                cells[0] = item;
            }
            QList<QStandardItem *> &cellList = m_rowBuffer;
            cellList.clear();
            for (QStandardItem *cell : cells)
                cellList << cell;
            if (m_largestFirst && row.depth == 1) {
                {
                    // Its rows all came since the previous direct subfolder's.
                    std::lock_guard lock(m_mutex);
                    // The list itself goes, not a copy sharing its data with the
                    // buffer: whether that data is shared is read without any
                    // ordering, so the joining thread and this one's next row
                    // would race on it.
                    m_toJoin.push_back({std::exchange(m_rowBuffer, {}), std::exchange(m_deepestPlaced, 0) - 1});
                }
                m_joinChanged.notify_all();
            } else {
                parent->appendRow(cellList);
            }
        }
    }
    // The walk's strings go now; the row's buffers stay for the next use.
    row.name = QString();
    row.rawName = QByteArray();
}

void FolderRowBuilder::setLargestFirst(bool largestFirst)
{
    m_largestFirst = largestFirst;
    if (largestFirst && !m_joinThread.joinable())
        m_joinThread = std::thread([this] { joinLargestFirstLoop(); });
}

void FolderRowBuilder::joinLargestFirstLoop()
{
    QStandardItem *top = m_topRow.value(0);
    const int sizeColumn = column(GeneralColumn::RawSize);
    for (;;) {
        ToJoin next;
        {
            std::unique_lock lock(m_mutex);
            m_joinChanged.wait(lock, [this] { return !m_toJoin.empty() || m_allPlaced; });
            if (m_toJoin.empty())
                return;
            next = std::move(m_toJoin.front());
            m_toJoin.pop_front();
            m_joining = true;
        }
        if (!stopRequested()) {
            DiskUsageClearRamThread::sortBelow(next.cells.first(), next.levels, sizeColumn, Qt::DescendingOrder);
            top->insertRow(largestFirstRow(top, next.cells.value(sizeColumn)), next.cells);
        } else {
            top->appendRow(next.cells);
        }
        {
            std::lock_guard lock(m_mutex);
            m_joining = false;
        }
        m_joinChanged.notify_all();
    }
}

void FolderRowBuilder::completeTopRow(const TFolderRow &row)
{
    if (m_joinThread.joinable()) {
        // Every subtree joins the scanned folder's item before its own row
        // gets its figures, from the same thread as the rest of its row.
        std::unique_lock lock(m_mutex);
        m_joinChanged.wait(lock, [this] { return m_toJoin.empty() && !m_joining; });
    }
    QStandardItem *item = m_topRow.value(0);
    if (!item || !row.complete)
        return;
    QStandardItem *parent = item->parent();
    if (!parent && item->model())
        parent = item->model()->invisibleRootItem();
    if (!parent)
        return;
    const auto cell = [&](GeneralColumn c) {
        const int at = column(c);
        return at < m_topRow.size() ? m_topRow.at(at) : cellAt(parent, item->row(), at);
    };
    QString text;
    writeFigures(row, cell, text);
    if (row.status.state != TFolderState::Listed)
        setIcon(row, item);
    const QString toolTip = statusToolTip(row);
    if (!toolTip.isEmpty())
        setStatusToolTips(toolTip, {item, cell(GeneralColumn::Size), cell(GeneralColumn::FileCount),
                                    cell(GeneralColumn::FolderCount)});
}

// Where a row whose RawSize cell is sizeCell goes among parent's rows, already
// largest first, as a stable sort puts the last of them: after every row that
// is not smaller. A row without the cell goes last, as Qt's sort puts it.
int FolderRowBuilder::largestFirstRow(const QStandardItem *parent, const QStandardItem *sizeCell)
{
    int low = 0;
    int high = parent->rowCount();
    if (!sizeCell)
        return high;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const QStandardItem *other = parent->child(middle, column(GeneralColumn::RawSize));
        if (!other || *other < *sizeCell)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void FolderRowBuilder::setStatusIcons(const QIcon &unreadable, const QIcon &notEntered)
{
    m_unreadableIcon = unreadable;
    m_notEnteredIcon = notEntered;
}

QString FolderRowBuilder::statusToolTip(const TFolderRow &row)
{
    // A folder above one that could not be read has a size that leaves it
    // out; the count says so where the size shows.
    QString toolTip = folderStateText(row.status);
    if (row.unreadableBelow > 0) {
        const auto tr = [](const char *text) { return QCoreApplication::translate("DiskUsageWorkerThread", text); };
        if (!toolTip.isEmpty())
            toolTip += QLatin1Char('\n');
        toolTip += row.unreadableBelow == 1 ? tr("1 folder below could not be read")
                                            : tr("%1 folders below could not be read").arg(row.unreadableBelow);
    }
    return toolTip;
}

// The tool tip shows wherever the pointer rests on the row's visible cells.
void FolderRowBuilder::setStatusToolTips(const QString &toolTip, const std::array<QStandardItem *, 4> &cells)
{
    for (QStandardItem *cell : cells) {
        if (cell)
            cell->setToolTip(toolTip);
    }
}

void FolderRowBuilder::setIcon(const TFolderRow &row, QStandardItem *item) const
{
    const QString toolTip = statusToolTip(row);
    if (!toolTip.isEmpty())
        item->setToolTip(toolTip);
    if (row.status.state != TFolderState::Listed) {
        const QIcon &icon = row.status.unreadable() ? m_unreadableIcon : m_notEnteredIcon;
        if (!icon.isNull()) {
            item->setIcon(icon);
            return;
        }
    }
    if (row.icon == TFolderRow::Icon::Cloud)
        item->setIcon(m_cloudIcon);
    else if (row.icon == TFolderRow::Icon::Folder && !m_folderIcon.isNull())
        item->setIcon(m_folderIcon);
}

// The item of the folder being filled at depth, made when it does not exist
// yet, and with it those of the folders above it that do not exist yet, each
// joining its parent's item at once while it is still empty (but those of the
// scanned folder's direct subfolders, which join when complete).
QStandardItem *FolderRowBuilder::openItem(int depth)
{
    if (m_open.size() <= std::size_t(depth))
        m_open.resize(std::size_t(depth) + 1, nullptr);
    if (!m_open[0])
        m_open[0] = m_topRow.value(0);
    std::size_t first = std::size_t(depth);
    while (first > 0 && !m_open[first])
        --first;
    for (std::size_t d = first + 1; d <= std::size_t(depth); ++d) {
        auto *item = new QStandardItem;
        if (d >= 2) {
            QList<QStandardItem *> &cellList = m_rowBuffer;
            cellList.clear();
            cellList << item;
            m_open[d - 1]->appendRow(cellList);
        }
        m_open[d] = item;
    }
    return m_open[std::size_t(depth)];
}

} // namespace DiskUsageGlobal
