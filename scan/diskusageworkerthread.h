// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <string_view>

#include "direnum.h"
#include "diskusageglobal.h"
#include "resultsummary.h"
#include "resulttree.h"

// Walks one folder tree on its own thread into a result tree of every entry,
// then works out from that tree what the tabs show (ResultSummary): each
// folder's figures, the 20 biggest files, the data files of every enabled
// category and the folders that could not be read or were not entered.
// resultReady() is emitted exactly once, as the last act of run(), also after
// a stop (with no summary then).
//
// The owner sets the public members before start() and reads the results only
// after resultReady().
class DiskUsageWorkerThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageWorkerThread)

public:
    explicit DiskUsageWorkerThread(QObject *parent = nullptr);
    // Stops the walk and waits for the thread, so a running worker is never destroyed.
    ~DiskUsageWorkerThread() override;

    QString scanPath;

    // Item counts are reported at most every 40 ms (and exactly once more right
    // before resultReady()), so a fast scan does not flood the receiving thread
    // with one queued signal per entry. false reports every entry.
    bool coalesceProgress = true;

    // For a folder of a result walked again: the result, the folder's record
    // in its tree, and the categories its summary sorts files into. Once the
    // walk is done, the thread gives a copy of the result's tree what the walk
    // met in place of the folder's children and works out that changed tree's
    // summary, taking over what the result's summary holds of the rest:
    // resultTree and resultSummary are then the whole changed result (no tree
    // when the change could not be made). The result itself stays as it is.
    struct Graft
    {
        std::shared_ptr<const DiskUsageGlobal::ResultTree> tree;
        std::shared_ptr<const DiskUsageGlobal::ResultSummary> summary;
        DiskUsageGlobal::ResultTree::Index folder = 0;
        QList<DiskUsageGlobal::TFileTypeCategory> catalogue;
    };
    Graft graftInto;

    // What every figure counts (see ResultSummary::derive).
    DiskUsageGlobal::SizeMode sizeMode = DiskUsageGlobal::SizeMode::FileSize;

    // The result, for the owner to take after resultReady(): every entry the
    // walk met, and (unless the walk was stopped) what the tabs show of it.
    // No tree when it could not be built (more than 4 billion entries).
    std::shared_ptr<DiskUsageGlobal::ResultTree> resultTree;
    std::shared_ptr<const DiskUsageGlobal::ResultSummary> resultSummary;
    // The entries the walk met below the scanned folder.
    int itemCount() const { return m_itemCount; }

    // Asks the walk to stop at its next check. Any thread.
    void setStopFlag(bool value);
    bool stopped() const { return stopFlag.load(); }

    // Chooses how folders are listed; the platform's prefetching enumeration
    // with threads chosen by the machine when none is set. Call before start(); the worker owns the enumerator.
    void setDirEnumerator(std::unique_ptr<DiskUsageGlobal::DirEnumerator> enumerator);

Q_SIGNALS:
    void resultReady();
    // On the worker's thread, before resultReady(): the scan has just freed
    // much of its scratch memory (the walk's once it ends, the summary's once
    // it is made), for a receiver connected directly to hand it back to the
    // system before the result is shown.
    void scratchFreed();
    void updatePath(QString path);
    void updateTotalSubFolder(int total);
    void updateScanProgress();
    void updateTotalItemScan(int totalItem);

protected:
    void run() override;

private:
    struct Frame;
    struct ScanState;

    void walk();
    void reportProgress();
    void recordListResult(Frame &frame, const DiskUsageGlobal::TListResult &result);
    void addToTree(Frame &frame);
    void countFiles(Frame &frame, std::size_t end);
    void takeFolderLook(DiskUsageGlobal::ResultTree::Index record, const DiskUsageGlobal::TDirEntry &listed,
                        const DiskUsageGlobal::TFolderLook &look);

    std::atomic_bool stopFlag{false};
    int m_itemCount = 0;

    std::unique_ptr<DiskUsageGlobal::DirEnumerator> m_enumerator;
    std::unique_ptr<ScanState> m_state;   // the walk's frames and reused buffers
};
