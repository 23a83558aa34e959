// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageclearramthread.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <utility>
#include <vector>

namespace {

// Sorting a model recurses once per folder level, a few hundred bytes each:
// 8 MiB serve about 20,000 levels, this about 180,000. The stack is address
// space only until it is touched.
constexpr uint kReleaseStackSize = 64u * 1024 * 1024;

} // namespace

void DiskUsageClearRamThread::removeRowsLeavesFirst(QStandardItemModel *model)
{
    std::vector<std::pair<QStandardItem *, int>> stack{{model->invisibleRootItem(), 0}};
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
    // before it is emptied. The stop flag is not consulted: a release always runs
    // to its end, and the window closes only after it has.
    if (generalModel)
        generalModel->sort(8, Qt::AscendingOrder);
    emit updateScanProgress();
    if (generalModel) {
        removeRowsLeavesFirst(generalModel);
        generalModel->clear();
    }
    emit updateScanProgress();
    if (dataFilesModel)
        dataFilesModel->sort(5, Qt::AscendingOrder);
    emit updateScanProgress();
    if (dataFilesModel)
        dataFilesModel->clear();
    emit updateScanProgress();
    if (biggestFilesModel)
        biggestFilesModel->clear();
    emit updateScanProgress();
    emit processFinish();
}
