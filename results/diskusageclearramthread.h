// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QThread>
#include <Qt>

#include <memory>

namespace DiskUsageGlobal {
class ResultSummary;
class ResultTree;
}

class QStandardItem;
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
    // The same for the rows below one item, which stays.
    static void removeRowsLeavesFirst(QStandardItem *root);

    // The stack a thread needs to sort model: Qt's tree sort recurses once
    // per level, so a deep tree needs more than a thread's default. levels:
    // the tree's levels below the model's root when known (the walk counts
    // them), else -1 to count them here, which looks at every row.
    static uint sortStackBytes(const QStandardItemModel *model, int levels = -1);

    // Sorts model as sortBelow() sorts its root item, so a tree of any depth
    // sorts on any thread. The model's layout
    // signals are sent on the calling thread, before and after, so views
    // attached to it follow as after QStandardItemModel::sort.
    static void sortOnDeepStack(QStandardItemModel *model, int column, Qt::SortOrder order, int levels = -1);

    // Sorts the rows below item, which has levels levels of them, by column
    // (QStandardItem::sortChildren): on the calling thread when a few hundred
    // kilobytes of its stack serve them, else on a thread of its own with the
    // stack they need, waiting for it. item must be in no model, or in one
    // that no other thread touches meanwhile.
    static void sortBelow(QStandardItem *item, int levels, int column, Qt::SortOrder order);

    QStandardItemModel *generalModel = nullptr;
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
