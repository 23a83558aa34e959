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
