// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderrowbuilder.h"

#include <algorithm>
#include <utility>

#include <QStandardItem>
#include <QStandardItemModel>
#include <QThread>

#include "direnum.h"
#include "diskusageglobal.h"
#include "maxdata.h"
#include "resultcolumns.h"

namespace DiskUsageGlobal {

namespace {

// Rows per hand-over: few enough that the builder starts soon, enough that
// the two threads rarely meet at the lock.
constexpr std::size_t kBatchRows = 256;
// Batches the walk may have handed over and the builder not yet taken; a walk
// that outruns the builder waits rather than piling up rows.
constexpr std::size_t kMaxWaitingBatches = 32;

// True when every byte is ASCII: the name's text is then its bytes as they are.
bool isAscii(std::string_view bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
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
                               largest.kind);
        else
            appendMaxDataEntry(text, decodeFileName(name), largest.size, largest.kind);
    }
    text += QString::number(row.childRows);
}

// Writes a complete folder's figures into its row; cell(column) gives the
// cell to write, made if need be. text is scratch space for the MaxData text.
template<typename CellAt>
void writeFigures(const TFolderRow &row, CellAt cell, QString &text)
{
    cell(4)->setData(qulonglong(row.size), Qt::EditRole);
    cell(1)->setData(sizeToText(qint64(row.size)), Qt::EditRole);
    cell(2)->setData(row.fileCount, Qt::EditRole);
    cell(3)->setData(row.folderCount, Qt::EditRole);
    cell(8)->setData(row.index, Qt::EditRole);
    maxDataText(row, text);
    cell(7)->setData(QString(text.constData(), text.size()), Qt::EditRole);
}

} // namespace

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
                                   const QIcon &cloudIcon, int cellThreads)
    : m_topRow(topRow)
    , m_folderIcon(folderIcon)
    , m_cloudIcon(cloudIcon)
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
    return std::clamp(QThread::idealThreadCount() / 4, 1, 4);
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
        for (std::size_t i = 0; i < batch->count; ++i)
            makeCells(batch->rows[i], batch->cells[i], text);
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
        for (std::size_t i = 0; i < batch->count; ++i)
            placeRow(batch->rows[i], batch->cells[i]);
        std::lock_guard lock(m_mutex);
        m_empty.push_back(std::move(batch));
    }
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
    cells[5] = new QStandardItem(row.path);
    if (!row.nativePath.isEmpty())
        cells[5]->setData(row.nativePath, NativePathRole);
    if (row.complete)
        writeFigures(row, [&](int column) { return cells[std::size_t(column)] = new QStandardItem; }, text);
    else
        cells[1] = new QStandardItem(QStringLiteral("Column 2 Text"));
    for (QStandardItem *&cell : cells) {
        if (!cell && &cell != &cells[0])
            cell = new QStandardItem;
    }
}

void FolderRowBuilder::placeRow(TFolderRow &row, std::array<QStandardItem *, 9> &cells)
{
    if (row.depth == 0) {
        completeTopRow(row);
    } else {
        QStandardItem *item = std::exchange(openItem(row.depth), nullptr);
        if (!cells[0]) {
            // The item may hold the rows of its subfolders already.
            if (item)
                item->setText(row.name);
            else
                item = new QStandardItem(row.name);
            setIcon(row, item);
            cells[0] = item;
        }
        QList<QStandardItem *> &cellList = m_rowBuffer;
        cellList.clear();
        for (QStandardItem *cell : cells)
            cellList << cell;
        QStandardItem *&parent = openItem(row.depth - 1);
        if (!parent)
            parent = row.depth == 1 ? m_topRow.value(0) : new QStandardItem;
        parent->appendRow(cellList);
    }
    // The walk's strings go now; the row's buffers stay for the next use.
    row.name = QString();
    row.path = QString();
    row.nativePath = QByteArray();
}

void FolderRowBuilder::completeTopRow(const TFolderRow &row)
{
    QStandardItem *item = m_topRow.value(0);
    if (!item || !row.complete)
        return;
    QStandardItem *parent = item->parent();
    if (!parent && item->model())
        parent = item->model()->invisibleRootItem();
    if (!parent)
        return;
    const auto cell = [&](int column) {
        return column < m_topRow.size() ? m_topRow.at(column) : cellAt(parent, item->row(), column);
    };
    QString text;
    writeFigures(row, cell, text);
}

void FolderRowBuilder::setIcon(const TFolderRow &row, QStandardItem *item) const
{
    if (row.icon == TFolderRow::Icon::Cloud)
        item->setIcon(m_cloudIcon);
    else if (row.icon == TFolderRow::Icon::Folder && !m_folderIcon.isNull())
        item->setIcon(m_folderIcon);
}

QStandardItem *&FolderRowBuilder::openItem(int depth)
{
    if (m_open.size() <= std::size_t(depth))
        m_open.resize(std::size_t(depth) + 1, nullptr);
    return m_open[std::size_t(depth)];
}

} // namespace DiskUsageGlobal
