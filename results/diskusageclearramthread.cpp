// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageclearramthread.h"

#include <QStandardItemModel>

#include "generalresultmodel.h"
#include "resultcolumns.h"
#include "resultsummary.h"
#include "resulttree.h"

DiskUsageClearRamThread::DiskUsageClearRamThread(QObject *parent)
    : QThread(parent)
{
}

DiskUsageClearRamThread::~DiskUsageClearRamThread()
{
    wait();
}

void DiskUsageClearRamThread::run()
{
    setPriority(QThread::HighPriority);

    // A release has no stop: it always runs to its end, and the window
    // closes only after it has. The General model's nodes go first, with its
    // hold on the result; then the summary; the tree, the largest part, last.
    if (generalModel)
        generalModel->releaseResult();
    emit updateScanProgress();
    resultSummary.reset();
    emit updateScanProgress();
    // The categories go back into the order their rows were numbered in
    // before the model is emptied.
    if (dataFilesModel)
        dataFilesModel->sort(DiskUsageGlobal::column(DiskUsageGlobal::DataFilesColumn::Index), Qt::AscendingOrder);
    emit updateScanProgress();
    if (dataFilesModel)
        dataFilesModel->clear();
    emit updateScanProgress();
    if (biggestFilesModel)
        biggestFilesModel->clear();
    resultTree.reset();
    emit updateScanProgress();
    emit processFinish();
}
