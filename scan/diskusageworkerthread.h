// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <string_view>

#include "direnum.h"
#include "diskusageglobal.h"
#include "folderproblem.h"
#include "resultcolumns.h"
#include "resulttree.h"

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

    // Points the six container members above at the owner's containers in one call.
    void setResultContainers(QStandardItemModel *general, QStandardItemModel *biggestFilesView,
                             QStandardItemModel *dataFiles, QList<QStandardItem *> *rootRow,
                             QList<DiskUsageGlobal::TMainDataFile> *dataFileListsOut,
                             QList<DiskUsageGlobal::TFileInfo> *biggestFilesOut);

    // Icons are made on the GUI thread (pixmaps may not be made elsewhere) and
    // copied into the rows by the worker. shellFolderIcon is the desktop's icon
    // for a folder; a null icon means the lookup failed.
    QIcon shellFolderIcon;
    QIcon cloudFolderIcon;
    QList<QIcon> categoryIcons;   // by catalogue index
    // Rows of folders that could not be read, and of folders not entered on
    // purpose (null: they keep the folder icon).
    QIcon unreadableFolderIcon;
    QIcon notEnteredFolderIcon;

    // Filled by the walk, in walk order, for the owner to read after
    // resultReady(): every folder it could not (or not completely) read, and
    // every folder it did not enter on purpose, each with its reason.
    QList<DiskUsageGlobal::TFolderProblem> unreadableFolders;
    QList<DiskUsageGlobal::TFolderProblem> notEnteredFolders;
    // The levels of the General tree below the model's root, the scanned
    // folder's row being the first: a thread that sorts the tree later needs
    // a stack for each, and counting them means looking at every row.
    int treeLevels = 0;

    // Item counts are reported at most every 40 ms (and exactly once more right
    // before resultReady()), so a fast scan does not flood the receiving thread
    // with one queued signal per entry. false reports every entry.
    bool coalesceProgress = true;

    // The General rows join their parents largest first, as a stable
    // descending sort by the RawSize column would leave them, so that the
    // owner needs no sort of its own after resultReady(). false: walk order.
    bool rowsLargestFirst = false;

    // Every entry the walk met, built as it goes (buildResultTree), for the
    // owner to take after resultReady(): the result a scan is saved from. A
    // worker given no General model builds this alone.
    bool buildResultTree = true;
    std::shared_ptr<DiskUsageGlobal::ResultTree> resultTree;

    // false for the walk over an opened saved scan (see ResultTreeEnumerator):
    // its exclusions were applied when it was made, and the folders they left
    // out are marked in its listings. The OneDrive folder still gets its icon.
    bool useExclusions = true;

    // Asks the walk to stop at its next check. Any thread.
    void setStopFlag(bool value);

    // Chooses how folders are listed; the platform's prefetching enumeration
    // with threads chosen by the machine when none is set. Call before start(); the worker owns the enumerator.
    void setDirEnumerator(std::unique_ptr<DiskUsageGlobal::DirEnumerator> enumerator);

Q_SIGNALS:
    void resultReady();
    void updatePath(QString path);
    void updateTotalSubFolder(int total);
    void updateScanProgress();
    void updateTotalItemScan(int totalItem);

protected:
    void run() override;

private:
    struct Frame;
    struct ScanState;

    // The walk (diskusageworkerthread.cpp).
    void walk();
    void reportProgress();
    void recordListResult(std::size_t level, const DiskUsageGlobal::TListResult &result);
    void addToTree(Frame &frame);

    // The report builder (diskusageworkerthread_report.cpp).
    void initDataFileRows();
    void addTopRow(const QString &name, const QString &path);
    void handOverFolderRow(Frame &frame, bool complete);
    void summarize(DiskUsageGlobal::TDirListing &listing) const;
    void takeFiles(Frame &frame, const DiskUsageGlobal::TFileSummary::Run &run, std::size_t runIndex);
    static bool addLargestItem(Frame &frame, qint64 size, DiskUsageGlobal::ItemKind kind, quint32 entryIndex);
    bool offerBiggestFile(const Frame &frame, const DiskUsageGlobal::TDirEntry &entry);
    void recordDataFile(const Frame &frame, const DiskUsageGlobal::TDirEntry &entry, const QList<int> &categories);
    QByteArray nativeEntryPath(const Frame &frame, std::string_view rawName, const QString &name) const;
    void prepareReport();
    void computePercentages(QStandardItem *item);
    QIcon categoryIcon(int index) const;

    std::atomic_bool stopFlag{false};
    int folderIndex = 0;
    int dataFileIndex = 100;
    quint64 biggestFileThreshold = 0;
    int itemCount = 0;
    QString oneDrivePath;

    std::unique_ptr<DiskUsageGlobal::DirEnumerator> m_enumerator;
    std::unique_ptr<ScanState> m_state;   // the walk's frames and reused buffers
};
