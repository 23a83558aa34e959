// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QThread>

#include <atomic>

class QStandardItemModel;

// Empties a finished scan's three models on a thread of its own, so leaving a
// large result never freezes the window. Reports each of its five steps with
// updateScanProgress() and ends with processFinish(). The models must be detached
// from every view before start().
class DiskUsageClearRamThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageClearRamThread)

public:
    explicit DiskUsageClearRamThread(QObject *parent = nullptr);
    ~DiskUsageClearRamThread() override;   // waits for the thread

    // Deletes every row of model, deepest first. Deleting an item makes Qt walk
    // the whole subtree below it once more, so deleting a deep tree from the top
    // costs the square of its depth (minutes for 10,000 levels); this is linear.
    // The header labels stay. Call on the thread that may touch the model.
    static void removeRowsLeavesFirst(QStandardItemModel *model);

    std::atomic_bool stopFlag{false};
    QStandardItemModel *generalModel = nullptr;
    QStandardItemModel *biggestFilesModel = nullptr;
    QStandardItemModel *dataFilesModel = nullptr;

Q_SIGNALS:
    void updateScanProgress();
    void processFinish();

protected:
    void run() override;
};
