// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QItemSelection>
#include <QList>
#include <QStandardItemModel>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

#include "diskusageglobal.h"
#include "fileoperations.h"
#include "folderproblem.h"
#include "generalresultmodel.h"
#include "resultsummary.h"
#include "resulttree.h"
#include "savedscan.h"

class QAbstractItemDelegate;
class QAbstractItemView;
class QTreeView;
class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QStandardItem;
class QThread;
class QVBoxLayout;
class DiskUsageClearRamThread;
class DiskUsageGraphDelegate;
class DiskUsageScanInfoForm;
class DiskUsageWorkerThread;
class TreemapView;

namespace Ui {
class DiskUsageScanProgressForm;
}

// The page one scan lives on. It runs the scan worker behind a progress panel,
// shows the result in three tabs (the folder tree with its breakdown panel, the
// 20 biggest files, the data-file categories), and on Back (or after a cancelled
// scan) hands the result's memory back on a release thread behind a second panel.
//
// States: Scanning (panel only) -> Results (tool bar and tabs) -> Releasing
// (release panel) -> Done (backToMain() emitted; the owner deletes the page).
// A cancelled scan goes from Scanning straight to Releasing and never shows a
// tab. An opened saved scan is read behind the same panel, then walked as a
// scan of the disk would be; a file that cannot be read is reported and the
// page goes the way of a cancelled scan.
class DiskUsageScanProgressForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageScanProgressForm)

public:
    explicit DiskUsageScanProgressForm(QWidget *parent = nullptr);
    // Never destroys a running thread: stops the worker and waits for it and for
    // the release thread first.
    ~DiskUsageScanProgressForm() override;

    // Starts the worker on path (a folder, or a drive's scan path) at once.
    void startScan(const QString &path);
    // Reads the saved scan in fileName on a thread of its own, then shows it
    // as a scan of the same tree would be shown. Never touches the scanned paths.
    void openSavedScan(const QString &fileName);
    // value true: the results of the running scan are not to be shown, and the
    // worker and the release thread are told to stop. Used when the window closes.
    void setStopRequest(bool value);

    // The page's state. Public so that the owner's tests and the benchmark can
    // follow the page; only the page writes it.
    bool stopRequested = false;
    bool leaveRequested = false;
    // Whether the worker coalesces its item-count reports; set before startScan().
    bool coalesceProgress = true;
    // What every figure counts: the stored choice, read when the page is made.
    DiskUsageGlobal::SizeMode sizeMode = DiskUsageGlobal::readSizeMode();
    DiskUsageWorkerThread *workerThread = nullptr;       // child of the page
    DiskUsageClearRamThread *clearRamThread = nullptr;   // child of the page
    DiskUsageGlobal::GeneralResultModel generalModel;
    QStandardItemModel biggestFilesModel;
    QStandardItemModel dataFilesModel;
    QList<DiskUsageGlobal::TMainDataFile> dataFileLists;   // one per category
    QList<DiskUsageGlobal::TFileInfo> biggestFiles;
    DiskUsageScanInfoForm *scanInfoForm = nullptr;         // the panel shown, if any
    DiskUsageGraphDelegate *graphDelegate = nullptr;       // deleted before the release
    // Every entry of the result, from the worker or from a saved scan's file,
    // and what the tabs show of it; released with the models.
    std::shared_ptr<const DiskUsageGlobal::ResultTree> resultTree;
    std::shared_ptr<const DiskUsageGlobal::ResultSummary> resultSummary;
    // The result is an opened saved scan, whose paths need not exist here.
    bool savedScan = false;
    QString savedScanFile;                    // the file it was read from
    DiskUsageGlobal::SavedScanInfo savedScanInfo;
    // The line at the top of an opened saved scan's page.
    QLabel *savedScanLabel = nullptr;
    // Shown in the tool bar while the result is being saved.
    QProgressBar *saveProgress = nullptr;
    // What the sizes count; changing it works the result out again.
    QComboBox *sizeModeBox = nullptr;
    bool saving = false;
    // Reads a saved scan or writes one; at most one at a time.
    QThread *fileThread = nullptr;
    // What the reading thread left behind when it finished.
    std::shared_ptr<const DiskUsageGlobal::ResultTree> openedTree;
    std::shared_ptr<const DiskUsageGlobal::ResultSummary> openedSummary;
    DiskUsageGlobal::SavedScanError openError;
    QString saveError;
    // What the unit under way (reading or saving) has done, for the progress shown.
    std::atomic<qint64> fileProgress{0};
    std::atomic_bool fileStop{false};

    // What the scan could not read and what it did not enter, from the worker.
    QList<DiskUsageGlobal::TFolderProblem> unreadableFolders;
    QList<DiskUsageGlobal::TFolderProblem> notEnteredFolders;
    // The General tab's line above the tree, shown when a folder could not be read.
    QWidget *unreadableNotice = nullptr;
    QLabel *unreadableNoticeLabel = nullptr;
    QPushButton *unreadableShowButton = nullptr;

    // The breakdown panel: a heading row and eleven rows.
    QLabel *selectedIconLabel = nullptr;
    QLabel *selectedNameLabel = nullptr;
    QLabel *selectedSizeLabel = nullptr;
    QList<QLabel *> rowIconLabels;
    QList<QLabel *> rowNameLabels;
    QList<QLabel *> rowSizeLabels;

    // The treemap below the General tree, of the folder selected there
    // (diskusagescanprogressform_treemap.cpp).
    TreemapView *treemapView = nullptr;

    Ui::DiskUsageScanProgressForm *form() const { return ui; }

    // What the user acts on (diskusagescanprogressform_actions.cpp): the
    // entries of the result in the views, with what the actions need of them.
    struct ChosenItem
    {
        DiskUsageGlobal::ResultTree::Index record = DiskUsageGlobal::ResultTree::kNoRoom;
        QByteArray path;          // in the listings' form (encodeFileName)
        bool folder = false;
        bool valid() const { return record != DiskUsageGlobal::ResultTree::kNoRoom; }
    };
    // The entry of the row in focus in the General tree, the biggest files or
    // (given) another view of the result.
    ChosenItem chosenItem() const;
    ChosenItem itemOfRecord(DiskUsageGlobal::ResultTree::Index record) const;
    // The actions of the context menus, also reached by their keys.
    QAction *openAction = nullptr;
    QAction *explorerAction = nullptr;
    QAction *copyPathAction = nullptr;
    QAction *rescanAction = nullptr;
    QAction *trashAction = nullptr;
    QAction *deleteAction = nullptr;
    // Walks one folder of the result again; the rest stays usable meanwhile.
    DiskUsageWorkerThread *rescanThread = nullptr;
    QWidget *rescanPanel = nullptr;
    // The tile the treemap's menu was opened on.
    quint32 treemapRecord = ~quint32(0);
    // The file list of a category while it is open.
    QTreeView *detailsView = nullptr;
    QLabel *rescanLabel = nullptr;
    // Nothing may change the result's files while any of this runs, or on an
    // opened saved scan.
    bool busy() const { return fileThread || rescanThread || saving || !resultTree || !resultSummary; }

Q_SIGNALS:
    void backToMain();
    void scanFinish();
    void clearRAMStart();
    void clearRAMFinish();
    // The result changed after the scan (an item removed, a folder walked
    // again, the measure changed) and the tabs show it; or the change came to
    // nothing (a rescan cancelled, an operation that removed nothing).
    void resultChanged();

private Q_SLOTS:
    void handleResults();
    void handleUpdatePath(const QString &path);
    void handleUpdateTotalItemScan(int totalItem);
    void handleUpdateTotalSubFolder(int total);
    void handleUpdateScanProgress();
    void handleScanCancel();
    void onClearRamFinish();
    void OnTreeViewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void on_backButton_clicked();
    void on_explorerGeneralButton_clicked();
    void on_explorerBiggestButton_clicked();
    void on_openFileBiggestButton_clicked();
    void on_dataFilesViewButton_clicked();
    void OnSectionClicked(int section);
    void OnBiggestFileTreeViewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void OnDataFilesTreeViewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void OnDataFileSectionClicked(int section);
    void OnShowUnreadableFolders();
    void on_saveScanButton_clicked();
    void handleSavedScanRead();
    void handleScanSaved();
    void handleSizeModeChanged();
    void handleFileOperationDone();
    void handleRescanDone();
    void handleChangeMade();
    void showFileProgress();

private:
    // The actions (diskusagescanprogressform_actions.cpp).
    void createActions();
    void updateActions();
    void showContextMenu(QAbstractItemView *view, const QPoint &position);
    // Asks, then starts the operation on a thread.
    void runFileOperation(const ChosenItem &item, bool trash);
    void startFileOperation(const ChosenItem &item, const DiskUsageGlobal::FileIdentity &identity, bool trash);
    void startRescan(DiskUsageGlobal::ResultTree::Index folder);
    // Makes change on a copy of the result tree and works out its summary, on
    // a thread of its own, then shows it in place of the result, keeping the
    // rows expanded and the selection. change gives the folder whose children
    // it changed, kNoRoom when it failed (a tree full): the result then stays
    // as it was.
    void showChangedTree(std::function<DiskUsageGlobal::ResultTree::Index(DiskUsageGlobal::ResultTree &)> change);
    // Shows a changed tree and its summary in place of the result, keeping
    // the rows expanded and the selection.
    void showChangedResult(std::shared_ptr<DiskUsageGlobal::ResultTree> tree,
                           std::shared_ptr<const DiskUsageGlobal::ResultSummary> summary);
    ChosenItem operationItem;                     // the item of the operation under way
    DiskUsageGlobal::FileIdentity operationIdentity;
    bool operationTrash = false;
    DiskUsageGlobal::TFileOperationResult operationResult;
    std::shared_ptr<DiskUsageGlobal::ResultTree> changedTree;   // a change made, set on the file thread

    Ui::DiskUsageScanProgressForm *ui = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QAbstractItemDelegate *defaultTreeDelegate = nullptr;   // the tree view's own
    DiskUsageGlobal::GeneralResultModel::Icons folderIcons;   // the General rows', made with the page
    // Header-click sorting of one tree: the column its model is sorted on and
    // its order, at first as the initial sort leaves them (sizes, largest first).
    struct HeaderSort
    {
        int section = 1;
        Qt::SortOrder order = Qt::DescendingOrder;
        // Takes a click on the header's section clicked and returns the order
        // to sort it in: the column already sorted on reverses; a new one
        // starts the way a reader scans it, names A to Z, sizes and counts
        // largest first.
        Qt::SortOrder click(int clicked);
    };
    HeaderSort generalSort;     // the General tree
    HeaderSort dataFilesSort;   // the Data Files tree

    void createLayouts();
    // The General tab's splitter: row (the tree and the breakdown) above, the
    // treemap below; its button joins buttons. Follows the page from here on.
    QWidget *createTreemap(QHBoxLayout *buttons, QLayout *row);
    class TreemapPane;
    TreemapPane *treemapPane = nullptr;   // a child of the page
    // The worker for a walk of path, connected to the page; started by the caller.
    void createWorker(const QString &path);
    // Whether an item of the result can be opened here: always for a scan of
    // this machine, only where the path exists for an opened saved scan.
    bool reachable(const QByteArray &nativePath) const;
    // Runs work on fileThread with its progress shown; finished runs on this
    // thread when it is done, and calls endFileThread().
    void startFileThread(std::function<void()> work, void (DiskUsageScanProgressForm::*finished)());
    void endFileThread();
    QTimer *fileProgressTimer = nullptr;
    // Ends the Scanning state: the panel goes, scanFinish() is emitted, and the
    // page either shows the results (shown) or releases them (leaveRequested).
    void finishScan(bool shown);
    // Fills every tab from resultTree and resultSummary and shows them; first:
    // the scan (or the reading) ends with it.
    void showResult(bool first = true);
    // Works the shown result out again counting mode, off the GUI thread,
    // stores the choice, and shows the tabs anew.
    void changeSizeMode(DiskUsageGlobal::SizeMode mode);
    void createBreakdownPanel();
    // The notice line and its dialog (diskusagescanprogressform_problems.cpp).
    QWidget *createUnreadableNotice();
    void showUnreadableNotice();
    void startClearRam();
    void fillBreakdown(const QModelIndex &row);
    // Full path of the biggest-files row that is selected, in the native form;
    // empty without a selection.
    QByteArray selectedBiggestFilePath() const;

    // The biggest files and data files tabs (diskusagescanprogressform_files.cpp).
    // The models' columns, and their views, once for the page.
    void setupBiggestFilesModel();
    void setupDataFilesModel();
    void fillBiggestFiles();
    void showDataFiles();
};
