// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageclearramthread.h"

#include <QStandardItemModel>

namespace {

// Sorting and deleting a model's items recurse once per folder level, so a
// tree thousands of levels deep needs far more than the default stack. The
// stack is address space only until it is touched.
constexpr uint kReleaseStackSize = 512u * 1024 * 1024;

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
    // before it is emptied. The stop flag is not consulted: a release always runs
    // to its end, and the window closes only after it has.
    if (generalModel)
        generalModel->sort(8, Qt::AscendingOrder);
    emit updateScanProgress();
    if (generalModel)
        generalModel->clear();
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
