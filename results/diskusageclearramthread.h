// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QThread>
#include <Qt>

#include <memory>

namespace DiskUsageGlobal {
class GeneralResultModel;
class ResultSummary;
class ResultTree;
}

class QStandardItemModel;

// Empties a finished scan's three models and lets go of its result on a thread
// of its own, so leaving a large result never freezes the window. Reports each
// of its five steps with updateScanProgress() and ends with processFinish().
// The models must be detached from every view before start().
class DiskUsageClearRamThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageClearRamThread)

public:
    explicit DiskUsageClearRamThread(QObject *parent = nullptr);
    ~DiskUsageClearRamThread() override;   // waits for the thread

    DiskUsageGlobal::GeneralResultModel *generalModel = nullptr;
    QStandardItemModel *biggestFilesModel = nullptr;
    QStandardItemModel *dataFilesModel = nullptr;
    // The result's tree; let go last (freed here when nothing else holds it).
    std::shared_ptr<const DiskUsageGlobal::ResultTree> resultTree;
    std::shared_ptr<const DiskUsageGlobal::ResultSummary> resultSummary;

Q_SIGNALS:
    void updateScanProgress();
    void processFinish();

protected:
    void run() override;
};
