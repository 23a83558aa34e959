// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QThread>

#include <atomic>

#include "diskusageglobal.h"

class QStandardItem;
class QStandardItemModel;

// Walks one folder tree on its own thread and fills the results page's models and
// lists: one General row per folder with its totals, largest items and completion
// number, the 20 biggest files, and the data files of every enabled category.
// resultReady() is emitted exactly once, as the last act of run(), also after a stop.
//
// The owner sets the public members before start() and must not touch the
// containers they point to until resultReady() arrives.
class DiskUsageWorkerThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageWorkerThread)

public:
    explicit DiskUsageWorkerThread(QObject *parent = nullptr);
    // Stops the walk and waits for the thread, so a running worker is never destroyed.
    ~DiskUsageWorkerThread() override;

    QString scanPath;
    QStandardItemModel *generalModel = nullptr;
    QStandardItemModel *biggestFilesModel = nullptr;   // handed over, never written here
    QStandardItemModel *dataFilesModel = nullptr;
    QList<QStandardItem *> *rootItems = nullptr;
    QList<DiskUsageGlobal::TMainDataFile> *dataFileLists = nullptr;
    QList<DiskUsageGlobal::TFileInfo> *biggestFiles = nullptr;

    // Icons are made on the GUI thread (pixmaps may not be made elsewhere) and
    // copied into the rows by the worker. shellFolderIcon is the desktop's icon
    // for a folder; a null icon means the lookup failed.
    QIcon shellFolderIcon;
    QIcon cloudFolderIcon;
    QList<QIcon> categoryIcons;   // by catalogue index

    // Asks the walk to stop at its next check. Any thread.
    void setStopFlag(bool value);

Q_SIGNALS:
    void resultReady();
    void updatePath(QString path);
    void updateTotalSubFolder(int total);
    void updateScanProgress();
    void updateTotalItemScan(int totalItem);

protected:
    void run() override;

private:
    std::atomic_bool stopFlag{false};
    // The scan engine's own state (counters, thresholds, accumulators) lives below.
};
