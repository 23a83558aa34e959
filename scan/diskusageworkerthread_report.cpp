// SPDX-License-Identifier: GPL-3.0-or-later
// What a scan leaves behind for the results page: the figures of the General
// rows (totals, largest items, completion numbers) for the row builder, the 20
// biggest files, the data files of every category and, after the walk, the
// percentages and the Data Files rows.
#include "diskusageworkerthread.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardItem>
#include <QStandardItemModel>

#include <cmath>

#include "diskusageworkerthread_p.h"
#include "filetypecatalogue.h"
#include "keeplargest.h"
#include "maxdata.h"
#include "resultcolumns.h"
#include "scanlogging.h"

using namespace DiskUsageGlobal;

namespace {

// The cell in column of the row that item heads.
QStandardItem *rowCell(QStandardItem *item, int column)
{
    QStandardItem *parent = item->parent();
    if (!parent && item->model())
        parent = item->model()->invisibleRootItem();
    return parent ? parent->child(item->row(), column) : nullptr;
}

quint64 rowSize(QStandardItem *item)
{
    const QStandardItem *cell = rowCell(item, column(GeneralColumn::RawSize));
    return cell ? cell->data(Qt::DisplayRole).toULongLong() : 0;
}

} // namespace

void DiskUsageWorkerThread::initDataFileRows()
{
    if (stopFlag.load() || !dataFilesModel)
        return;
    QList<QStandardItem *> &row = m_state->rowBuffer;
    for (const TFileTypeCategory &category : std::as_const(fileTypeCatalogue)) {
        row.clear();
        row << new QStandardItem(category.name) << new QStandardItem << new QStandardItem
            << new QStandardItem(QString());
        dataFilesModel->invisibleRootItem()->appendRow(row);
    }
}

void DiskUsageWorkerThread::addTopRow(const QString &name, const QString &path)
{
    if (!generalModel || !rootItems)
        return;
    QList<QStandardItem *> row;
    row << new QStandardItem(name) << new QStandardItem(QStringLiteral("Column 2 Text"))
        << new QStandardItem << new QStandardItem << new QStandardItem(QString())
        << new QStandardItem(QDir::toNativeSeparators(path)) << new QStandardItem;
    row.at(column(GeneralColumn::Path))->setData(encodeFileName(path), NativePathRole);
    generalModel->invisibleRootItem()->appendRow(row);
    *rootItems = row;
    row.at(column(GeneralColumn::Percentage))->setData(100.0, Qt::EditRole);
}

// The row's figures go to the row builder; a folder the walk did not go into
// keeps the row it was made with.
void DiskUsageWorkerThread::handOverFolderRow(Frame &frame, bool complete)
{
    if (!m_state->rows)
        return;
    TFolderRow &row = m_state->rows->add();
    row.depth = frame.depth;
    row.complete = complete;
    row.afterStop = stopFlag.load(std::memory_order_relaxed);
    row.icon = frame.icon;
    row.status = frame.status;
    row.name = std::move(frame.name);
    row.rawName = std::move(frame.rawName);
    row.largestCount = 0;
    row.largestNames.clear();
    row.childRows = 0;
    row.unreadableBelow = 0;
    if (!complete)
        return;
    row.childRows = int(frame.subfolders.size());
    row.size = frame.size;
    row.fileCount = frame.fileCount;
    row.folderCount = frame.folderCount;
    row.unreadableBelow = frame.unreadableBelow;
    row.index = folderIndex++;
    for (const Frame::Subfolder &subfolder : frame.subfolders)
        addLargestItem(frame, qint64(subfolder.size), ItemKind::Folder, subfolder.entryIndex);
    for (const Frame::LargestItem &largest : frame.largest) {
        const std::string_view name = frame.listing.name(frame.listing.entries[largest.entryIndex]);
        row.largest[std::size_t(row.largestCount++)] = {largest.size, quint32(row.largestNames.size()),
                                                        quint32(name.size()), largest.kind};
        row.largestNames.append(name);
    }
}

// Keeps the folder's largest items (see keepLargest); false when the item is
// left out: so is every later one no larger.
bool DiskUsageWorkerThread::addLargestItem(Frame &frame, qint64 size, ItemKind kind, quint32 entryIndex)
{
    return keepLargest(
        frame.largest, kLargestItems, size, [](const Frame::LargestItem &item) { return item.size; },
        [&] { return Frame::LargestItem{size, kind, entryIndex}; });
}

// false when the file is not kept: neither is any later one no larger.
bool DiskUsageWorkerThread::offerBiggestFile(const Frame &frame, const TDirEntry &entry)
{
    const quint64 size = entry.size;
    if (size <= biggestFileThreshold || !biggestFiles)
        return false;
    QList<TFileInfo> &list = *biggestFiles;
    const auto record = [&]() {
        TFileInfo info;
        const QString &folder = m_state->path;   // the current folder's: frame's
        info.filePath = frame.endsWithSeparator ? folder : folder + kPathSeparator;
        const std::string_view rawName = frame.listing.name(entry);
        const QString name = decodeFileName(rawName);
        info.filePath += name;
        info.nativePath = nativeEntryPath(frame, rawName, name);
        info.size = size;
        info.lastAccessTime = entry.lastAccess;
        return info;
    };
    if (keepLargest(list, kBiggestFiles, size, [](const TFileInfo &file) { return file.size; }, record))
        return true;
    // Left out of a full list: nothing of this size or smaller gets in from now on.
    biggestFileThreshold = list.constLast().size;
    return false;
}

// The bytes of the path of the entry rawName (shown as name) of frame's folder,
// the current one, where the shown path does not lead to it because a name on
// the way does not survive decoding; empty otherwise. Built only for the few
// files that are kept, from the names of the folders on the current path.
QByteArray DiskUsageWorkerThread::nativeEntryPath(const Frame &frame, std::string_view rawName,
                                                  const QString &name) const
{
    const ScanState &state = *m_state;
    const std::size_t depth = std::size_t(frame.depth);
    bool lossy = !decodesLosslessly(rawName, name);
    for (std::size_t d = 1; d <= depth && !lossy; ++d)
        lossy = !state.frames[d]->rawName.isEmpty();
    if (!lossy)
        return {};
    const char separator = char(kPathSeparator.unicode());
    QByteArray path = encodeFileName(state.path.left(state.frames[0]->pathLength));
    for (std::size_t d = 1; d <= depth; ++d) {
        const Frame &level = *state.frames[d];
        if (!path.endsWith(separator))
            path += separator;
        path += level.rawName.isEmpty() ? encodeFileName(level.name) : level.rawName;
    }
    if (!path.endsWith(separator))
        path += separator;
    path.append(rawName.data(), qsizetype(rawName.size()));
    return path;
}

// Records a file that categories list, in each of them in turn.
void DiskUsageWorkerThread::recordDataFile(const Frame &frame, const TDirEntry &entry, const QList<int> &categories)
{
    const std::string_view name = frame.listing.name(entry);
    const qint64 size = qint64(entry.size);
    for (const int i : categories) {
        const int index = dataFileIndex++;
        fileTypeCatalogue[i].totalSize += entry.size;
        if (!dataFileLists || i >= dataFileLists->size())
            continue;
        // A record that would be left out is not built at all; it has used
        // its number all the same.
        const auto record = [&]() {
            TDataFileInfo info;
            info.fileName = decodeFileName(name);
            info.sizeText = sizeToText(size);
            info.lastAccessText = fileTimeToText(entry.lastAccess);
            info.lastAccessTime = entry.lastAccess;
            // As QFileInfo::path() gives it: "/" keeps its separator.
            const QString &folder = m_state->path;
            const qsizetype length = frame.endsWithSeparator && folder.size() > 1 ? folder.size() - 1 : folder.size();
            info.folderPath = QString(folder.constData(), length);   // not shared with the buffer, which changes
            info.nativePath = nativeEntryPath(frame, name, info.fileName);
            info.size = size;
            info.index = index;
            return info;
        };
        const auto sizeOf = [](const TDataFileInfo &file) { return file.size; };
        keepLargest((*dataFileLists)[i].files, kBiggestFiles, size, sizeOf, record);
    }
}

void DiskUsageWorkerThread::prepareReport()
{
    qCDebug(lcScan) << "prepareReport";
    if (rootItems && !rootItems->isEmpty())
        computePercentages(rootItems->first());
    qCDebug(lcScan) << "Start Set icon for data file treeview";
    if (dataFilesModel) {
        QStandardItem *root = dataFilesModel->invisibleRootItem();
        for (int i = 0; i < fileTypeCatalogue.size(); ++i) {
            if (stopFlag.load())
                break;
            if (i >= root->rowCount())
                break;
            const TFileTypeCategory &category = fileTypeCatalogue.at(i);
            if (!category.enabled) {
                delete root->takeChild(i, 0);
                continue;
            }
            if (QStandardItem *nameCell = root->child(i, 0))
                nameCell->setIcon(categoryIcon(i));
            const qint64 total = qint64(category.totalSize);
            cellAt(root, i, column(DataFilesColumn::TotalSize))->setData(sizeToText(total), Qt::EditRole);
            cellAt(root, i, column(DataFilesColumn::RawSize))->setData(double(total) / (1024.0 * 1024.0), Qt::EditRole);
            cellAt(root, i, column(DataFilesColumn::Index))->setData(i, Qt::EditRole);
        }
    }
    qCDebug(lcScan) << "Start delete folderIcon";
}

// Each folder's share of its parent folder, two decimals, truncated. Depth
// first like a recursion, but with a stack of its own for very deep trees.
void DiskUsageWorkerThread::computePercentages(QStandardItem *item)
{
    struct Level
    {
        QStandardItem *item;
        double parentSize;
        int nextChild;
    };
    if (stopFlag.load() || !item)
        return;
    std::vector<Level> stack;
    stack.push_back({item, double(rowSize(item)), 0});
    while (!stack.empty() && !stopFlag.load(std::memory_order_relaxed)) {
        Level &level = stack.back();
        QStandardItem *child = level.item->child(level.nextChild, 0);
        if (!child) {
            stack.pop_back();
            continue;
        }
        const int row = level.nextChild++;
        QStandardItem *sizeCell = level.item->child(row, column(GeneralColumn::RawSize));
        const quint64 childSize = sizeCell ? sizeCell->data(Qt::DisplayRole).toULongLong() : 0;
        double percentage = 0.0;
        if (childSize != 0 && level.parentSize > 0) {
            const double p = double(childSize * 100u) / level.parentSize;
            percentage = std::trunc(p * 100.0) / 100.0;
        }
        cellAt(level.item, row, column(GeneralColumn::Percentage))->setData(percentage, Qt::EditRole);
        stack.push_back({child, double(childSize), 0});
    }
}

QIcon DiskUsageWorkerThread::categoryIcon(int index) const
{
    return index >= 0 && index < categoryIcons.size() ? categoryIcons.at(index) : QIcon();
}
