// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageclearramthread.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include "resultcolumns.h"
#include "resultsummary.h"
#include "resulttree.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Sorting a model recurses once per folder level, a few hundred bytes each:
// 8 MiB serve about 20,000 levels, this about 180,000. The stack is address
// space only until it is touched.
constexpr uint kReleaseStackSize = 64u * 1024 * 1024;
// A level's share of the sort's stack, with room to spare.
constexpr quint64 kSortStackPerLevel = 1024;

// Levels that any thread's stack serves for a sort (a plain thread has at least 1 MiB).
constexpr int kLevelsOnAnyStack = 256;

uint stackBytesForLevels(int levels)
{
    const quint64 needed = quint64(levels) * kSortStackPerLevel + (8u << 20);
    return uint(std::clamp<quint64>(needed, kReleaseStackSize, 0xF0000000u));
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

uint DiskUsageClearRamThread::sortStackBytes(const QStandardItemModel *model, int levels)
{
    return stackBytesForLevels(levels >= 0 ? levels : treeDepth(model));
}

void DiskUsageClearRamThread::sortBelow(QStandardItem *item, int levels, int column, Qt::SortOrder order)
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

void DiskUsageClearRamThread::sortOnDeepStack(QStandardItemModel *model, int column, Qt::SortOrder order,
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

void DiskUsageClearRamThread::removeRowsLeavesFirst(QStandardItemModel *model)
{
    removeRowsLeavesFirst(model->invisibleRootItem());
}

void DiskUsageClearRamThread::removeRowsLeavesFirst(QStandardItem *root)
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

DiskUsageClearRamThread::DiskUsageClearRamThread(QObject *parent)
    : QThread(parent)
{
    setStackSize(kReleaseStackSize);
}

DiskUsageClearRamThread::~DiskUsageClearRamThread()
{
    wait();
}

void DiskUsageClearRamThread::run()
{
    setPriority(QThread::HighPriority);

    // The sorts put each model back into the order its rows were numbered in
    // before it is emptied. A release has no stop: it always runs to its end,
    // and the window closes only after it has.
    if (generalModel)
        generalModel->sort(DiskUsageGlobal::column(DiskUsageGlobal::GeneralColumn::Index), Qt::AscendingOrder);
    emit updateScanProgress();
    if (generalModel) {
        removeRowsLeavesFirst(generalModel);
        generalModel->clear();
    }
    emit updateScanProgress();
    if (dataFilesModel)
        dataFilesModel->sort(DiskUsageGlobal::column(DiskUsageGlobal::DataFilesColumn::Index), Qt::AscendingOrder);
    emit updateScanProgress();
    if (dataFilesModel)
        dataFilesModel->clear();
    emit updateScanProgress();
    if (biggestFilesModel)
        biggestFilesModel->clear();
    resultSummary.reset();
    resultTree.reset();
    emit updateScanProgress();
    emit processFinish();
}
