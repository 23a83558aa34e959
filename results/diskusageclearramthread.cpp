// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageclearramthread.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include "generalresultmodel.h"
#include "resultcolumns.h"
#include "resultsummary.h"
#include "resulttree.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Sorting a model recurses once per folder level, a few hundred bytes each:
// the release thread sorts the General model back into completion order
// before emptying it. The stack is address space only until it is touched.
constexpr uint kReleaseStackSize = 64u * 1024 * 1024;

} // namespace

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
        DiskUsageGlobal::GeneralResultModel::removeRowsLeavesFirst(generalModel);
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
