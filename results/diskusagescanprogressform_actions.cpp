// SPDX-License-Identifier: GPL-3.0-or-later
// Acting on what a scan found: opening an entry, copying its path, moving it to
// the Trash or deleting it, and walking a folder again. Whatever changes, the
// result then shows what a fresh scan of the same tree would.
#include "diskusagescanprogressform.h"
#include "ui_diskusagescanprogressform.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "diskusageworkerthread.h"
#include "fileoperationtexts.h"
#include "filetypecatalogue.h"
#include "freedmemory.h"
#include "shellservices.h"
#include "treemapview.h"

using namespace DiskUsageGlobal;

namespace {

// The path of record in the listings' form, from the tree's names.
QByteArray recordPath(const ResultTree &tree, ResultTree::Index record)
{
    // The loop climbs from the record to the root and leaves the root out, so the chain runs
    // deepest entry first: for c inside b inside a it is c, b, a. The root itself gives an empty
    // chain.
    std::vector<ResultTree::Index> chain;
    for (ResultTree::Index at = record; at != ResultTree::kRoot && at != ResultTree::kNoRoom; at = tree.parentOf(at))
        chain.push_back(at);
    return tree.path(chain);
}

// The row of the item under the pointer, or of the current one.
QModelIndex rowAt(const QAbstractItemView *view, const QPoint *position)
{
    // A null position means the current row, which is what the keys act on; the menus pass the
    // point clicked. Column 0 is returned whichever column was hit, so callers can read the record
    // role or step to another column from a fixed start.
    const QModelIndex index = position ? view->indexAt(*position) : view->currentIndex();
    return index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
}

// The native paths of the General rows expanded in view, and of the current one.
void rememberPlace(const QTreeView *view, const QAbstractItemModel &model, QList<QByteArray> &expanded,
                   QByteArray &current)
{
    const int pathColumn = column(GeneralColumn::Path);
    // The walk keeps its own stack instead of recursing, and the invalid index stands for the
    // level above the top rows. Paths are collected, not model indexes, because the model is
    // filled anew before restorePlace() looks the rows up.
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex child = model.index(row, 0, parent);
            // A collapsed row is not descended into, so rows left expanded beneath it are not
            // remembered.
            if (!view->isExpanded(child))
                continue;
            expanded.append(child.siblingAtColumn(pathColumn).data(NativePathRole).toByteArray());
            pending.push_back(child);
        }
    }
    const QModelIndex at = view->currentIndex();
    if (at.isValid())
        current = at.siblingAtColumn(pathColumn).data(NativePathRole).toByteArray();
}

// Expands those rows again where they still are, and makes current the row
// of current or, when it is gone, of its nearest folder still there.
void restorePlace(QTreeView *view, const QAbstractItemModel &model, const QList<QByteArray> &expanded,
                  const QByteArray &current)
{
    const int pathColumn = column(GeneralColumn::Path);
    const char separator = char(kPathSeparator.unicode());
    // True when folder is path itself or lies above it. The separator test keeps names that merely
    // share a beginning apart: /a/b leads to /a/b/c but not to /a/bc, where the character after
    // /a/b is c. A folder that already ends in the separator, such as /, needs no such test. The
    // at() call stays in range because a path that starts with folder and differs from it is
    // longer.
    const auto leadsTo = [separator](const QByteArray &path, const QByteArray &folder) {
        return path == folder
            || (path.startsWith(folder) && (folder.endsWith(separator) || path.at(folder.size()) == separator));
    };
    QModelIndex nearest;
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex child = model.index(row, 0, parent);
            const QByteArray path = child.siblingAtColumn(pathColumn).data(NativePathRole).toByteArray();
            // A parent is tested before its children are pushed, so a later match is a deeper one.
            // If /a/b/c was current and c is gone, /a matches first, then /a/b, and /a/b is what
            // remains in nearest.
            if (!current.isEmpty() && leadsTo(current, path))
                nearest = child;
            // Folders above the current row are searched even if they were not expanded, since the
            // row could not be found otherwise, but only remembered rows are expanded. Everything
            // else is skipped, which spares a walk over the whole tree.
            if (expanded.contains(path) || (!current.isEmpty() && leadsTo(current, path) && path != current)) {
                if (expanded.contains(path))
                    view->expand(child);
                pending.push_back(child);
            }
        }
    }
    // Without a match, for example when no row was current before, the view's current row is left
    // as it is.
    if (nearest.isValid()) {
        view->setCurrentIndex(nearest);
        view->scrollTo(nearest);
    }
}

} // namespace

// Makes the actions once and attaches them to the two result views, the treemap and their menus.
// The views, the tool bar and the treemap must exist by then: a treemap made later would get
// neither the keys nor the menu. The handlers ask chosenItem() when triggered, so one action
// serves every view.
void DiskUsageScanProgressForm::createActions()
{
    const auto make = [this](const QString &text, const char *themeIcon, const QKeySequence &keys) {
        auto *action = new QAction(QIcon::fromTheme(QLatin1String(themeIcon)), text, this);
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            // With this context a key works only while the focus is in a widget the action was
            // added to, or in a child of it. That is why each view gets the actions below, and why
            // Delete pressed elsewhere on the page does not reach the Trash action.
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        return action;
    };
    openAction = make(tr("Open"), "document-open", {});
    explorerAction = make(tr("Open with File Explorer"), "folder-open", {});
    copyPathAction = make(tr("Copy Path"), "edit-copy", QKeySequence::Copy);
    rescanAction = make(tr("Rescan Folder"), "view-refresh", QKeySequence(Qt::Key_F5));
#ifdef Q_OS_WIN
    trashAction = make(tr("Move to Recycle Bin"), "user-trash", QKeySequence(Qt::Key_Delete));
#else
    trashAction = make(tr("Move to Trash"), "user-trash", QKeySequence(Qt::Key_Delete));
#endif
    deleteAction = make(tr("Delete Permanently"), "edit-delete", QKeySequence(Qt::SHIFT | Qt::Key_Delete));

    connect(openAction, &QAction::triggered, this, [this] {
        const ChosenItem item = chosenItem();
        // The entry is checked again here although updateActions() disables the action in the same
        // cases, because the enabled state dates from the last update.
        if (item.valid() && !item.folder && reachable(item.path))
            openFile(item.path);
    });
    connect(explorerAction, &QAction::triggered, this, [this] {
        const ChosenItem item = chosenItem();
        if (!item.valid() || !reachable(item.path))
            return;
        if (item.folder)
            exploreFolder(this, item.path);
        else
            showInExplorer(item.path, this);
    });
    connect(copyPathAction, &QAction::triggered, this, [this] {
        const ChosenItem item = chosenItem();
        // There is no test for reachable(): a path can be copied from an opened saved scan even
        // where nothing exists under it on this machine.
        if (item.valid())
            QApplication::clipboard()->setText(QDir::toNativeSeparators(decodeFileName(item.path.toStdString())));
    });
    connect(rescanAction, &QAction::triggered, this, [this] {
        const ChosenItem item = chosenItem();
        if (item.valid() && item.folder)
            startRescan(item.record);
    });
    // From a category's list, the list closes first: its files are about to change.
    const auto closeDetails = [this] {
        if (detailsView)
            detailsView->window()->close();
    };
    connect(trashAction, &QAction::triggered, this, [this, closeDetails] {
        // The item is taken by value before the list closes, because chosenItem() reads the list's
        // current row while it is open. Asked afterwards, it could answer with a row of another
        // view.
        const ChosenItem item = chosenItem();
        closeDetails();
        runFileOperation(item, true);
    });
    connect(deleteAction, &QAction::triggered, this, [this, closeDetails] {
        const ChosenItem item = chosenItem();
        closeDetails();
        runFileOperation(item, false);
    });

    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(ui->treeView),
                                    static_cast<QAbstractItemView *>(ui->biggestFileTreeView)}) {
        view->addActions({openAction, explorerAction, copyPathAction, rescanAction, trashAction, deleteAction});
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &position) { showContextMenu(view, position); });
    }

    // A tile of the treemap: its entry, as the rows' are.
    if (treemapView) {
        treemapView->addActions({openAction, explorerAction, copyPathAction, trashAction, deleteAction});
        treemapView->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(treemapView, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
            // The tile has to be stored and the focus set before updateActions() runs:
            // chosenItem() looks at the treemap only when it has the focus, and there prefers this
            // record to the selected tile.
            treemapRecord = treemapView->recordAt(position);
            if (treemapRecord == TreemapView::kNoEntry)
                return;
            treemapView->setFocus(Qt::PopupFocusReason);
            updateActions();
            QMenu menu(this);
            menu.addActions({openAction, explorerAction, copyPathAction, rescanAction});
            menu.addSeparator();
            menu.addActions({trashAction, deleteAction});
            // exec() returns only once the menu has closed and the chosen action's handler has
            // run, so the handler still finds the record of the tile that was clicked.
            menu.exec(treemapView->mapToGlobal(position));
            // The keys act on the selected tile again.
            treemapRecord = TreemapView::kNoEntry;
        });
    }

    // A rescan's progress, in the tool bar while it runs.
    rescanPanel = new QWidget(ui->toolBar);
    rescanPanel->setObjectName(QStringLiteral("rescanPanel"));
    auto *layout = new QHBoxLayout(rescanPanel);
    layout->setContentsMargins(12, 0, 0, 0);
    rescanLabel = new QLabel(rescanPanel);
    // The label shows a folder's path, and a name that happens to contain markup must appear as it
    // is written.
    rescanLabel->setTextFormat(Qt::PlainText);
    auto *cancel = new QPushButton(tr("Cancel"), rescanPanel);
    cancel->setObjectName(QStringLiteral("rescanCancelButton"));
    // Only raises the thread's stop flag. The panel is hidden and the buttons are given back in
    // handleRescanDone(), when the thread reports.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (rescanThread)
            rescanThread->setStopFlag(true);
    });
    layout->addWidget(rescanLabel);
    layout->addWidget(cancel);
    ui->toolBar->layout()->addWidget(rescanPanel);
    rescanPanel->hide();
}

// An action is offered where it can be done: nothing changes an opened saved
// scan, nor the result while something else changes it.
void DiskUsageScanProgressForm::updateActions()
{
    // The conditions build on each other: copying needs an entry, opening also needs its path to
    // be reachable, and changing also needs a live scan with nothing else under way. A reachable
    // file in an opened saved scan can therefore be opened but not deleted.
    const ChosenItem item = chosenItem();
    const bool here = item.valid() && reachable(item.path);
    const bool changeable = here && !savedScan && !busy();
    openAction->setEnabled(here && !item.folder);
    explorerAction->setEnabled(here);
    copyPathAction->setEnabled(item.valid());
    rescanAction->setEnabled(changeable && item.folder);
    trashAction->setEnabled(changeable);
    deleteAction->setEnabled(changeable);
}

// Gives an invalid item when there is no result or the record lies beyond the tree's end, so
// callers need only test valid(). The path is worked out by climbing the record's parents.
DiskUsageScanProgressForm::ChosenItem DiskUsageScanProgressForm::itemOfRecord(ResultTree::Index record) const
{
    ChosenItem item;
    if (!resultTree || record >= resultTree->size())
        return item;
    item.record = record;
    item.folder = resultTree->entry(record).isFolder();
    item.path = recordPath(*resultTree, record);
    return item;
}

// Looks for the entry in a fixed order: the treemap if it has the focus, then a category's open
// list, then the biggest files, and last the General tree. The first that applies decides alone:
// an open list without a current row gives an invalid item and does not fall through to the tabs.
DiskUsageScanProgressForm::ChosenItem DiskUsageScanProgressForm::chosenItem() const
{
    if (!resultTree)
        return {};
    const QWidget *focus = QApplication::focusWidget();
    // The treemap's tile picked by its menu, or its selected one.
    if (treemapView && focus == treemapView) {
        const quint32 record = treemapRecord != TreemapView::kNoEntry ? treemapRecord : treemapView->selectedEntry();
        return record == TreemapView::kNoEntry ? ChosenItem() : itemOfRecord(record);
    }
    if (detailsView) {
        const QVariant record = rowAt(detailsView, nullptr).data(RecordRole);
        return record.isValid() ? itemOfRecord(record.toUInt()) : ChosenItem();
    }
    // The tab in front is enough, even when the focus is on a button of the page; the focus alone
    // would lose the selected file then.
    if (ui->biggestFileTreeView->isVisible()
        && (focus == ui->biggestFileTreeView || ui->tabWidget->currentWidget() == ui->biggestFilesTab)) {
        const QModelIndex row = rowAt(ui->biggestFileTreeView, nullptr);
        const QVariant record = row.data(RecordRole);
        return record.isValid() ? itemOfRecord(record.toUInt()) : ChosenItem();
    }
    const QModelIndex row = rowAt(ui->treeView, nullptr);
    const ResultTree::Index record = generalModel.recordOf(row);
    if (record == ResultTree::kNoRoom)
        return {};
    ChosenItem item;
    item.record = record;
    item.folder = true;
    // The row's own path is at hand: no search for the record's parents.
    item.path = row.siblingAtColumn(column(GeneralColumn::Path)).data(NativePathRole).toByteArray();
    return item;
}

void DiskUsageScanProgressForm::showContextMenu(QAbstractItemView *view, const QPoint &position)
{
    const QModelIndex row = rowAt(view, &position);
    if (!row.isValid())
        return;
    // The row is made current and the view focused before updateActions(), since chosenItem()
    // works from the current row and the focus, not from the point clicked.
    view->setCurrentIndex(row);
    view->setFocus(Qt::PopupFocusReason);
    updateActions();
    QMenu menu(this);
    menu.addAction(openAction);
    menu.addAction(explorerAction);
    menu.addAction(copyPathAction);
    if (view == ui->treeView)
        menu.addAction(rescanAction);
    menu.addSeparator();
    menu.addAction(trashAction);
    menu.addAction(deleteAction);
    // The position counts from the viewport, not from the view's outer edge, which also holds the
    // header.
    menu.exec(view->viewport()->mapToGlobal(position));
}

// Gathers what the question and the later check need, asks, and starts the operation only on a
// yes. Returns without a word when the item is invalid, the result is a saved scan, or other work
// is under way.
void DiskUsageScanProgressForm::runFileOperation(const ChosenItem &item, bool trash)
{
    updateActions();
    if (!item.valid() || savedScan || busy() || !(trash ? trashAction : deleteAction)->isEnabled())
        return;
    const ResultTree &tree = *resultTree;
    const ResultTree::Entry &entry = tree.entry(item.record);
    // What the scan saw there, checked again just before anything is done.
    FileIdentity identity;
    // A link to a folder is recorded as its own state, and is passed on as a link so that the
    // operation expects the link there and not the folder it points to.
    identity.kind = entry.state() == TFolderState::FolderLink ? EntryKind::Link : entry.kind();
    if (entry.isFolder())
        tree.folderIdentity(item.record, identity.device, identity.inode);

    TItemSummary summary;
    summary.name = decodeFileName(tree.name(item.record));
    summary.kind = identity.kind;
    // A file, or a folder the summary has no figures for, takes the other branch and is described
    // by its counted size alone.
    if (const FolderFigures *figures = entry.isFolder() ? resultSummary->folder(item.record) : nullptr) {
        summary.size = figures->size;
        summary.fileCount = figures->fileCount;
        summary.folderCount = figures->folderCount;
    } else {
        summary.size = resultSummary->countedSize(tree, item.record);
    }
    if (!askYesNo(trash ? trashQuestion(summary) : deleteQuestion(summary), trash ? trashCaption() : deleteCaption()))
        return;
    startFileOperation(item, identity, trash);
}

// Also the second step after a refused move to the Trash. The operation's fields are set before
// the thread starts, because the thread writes the result and handleFileOperationDone() reads the
// rest. Back and Save stay disabled until that handler runs.
void DiskUsageScanProgressForm::startFileOperation(const ChosenItem &item, const FileIdentity &identity, bool trash)
{
    operationItem = item;
    operationIdentity = identity;
    operationTrash = trash;
    operationResult = {};
    ui->backButton->setEnabled(false);
    ui->saveScanButton->setEnabled(false);
    const QByteArray path = item.path;
    // Path and identity are captured by value, so the thread does not depend on the caller's item.
    // The page reads operationResult only in the finished handler, after the thread has written
    // it.
    startFileThread(
        [this, path, identity, trash] {
            TFileOperationOptions options;
            options.stop = &fileStop;
            options.progress = [this](const TFileOperationProgress &progress) {
                // The count is only shown, and no other data is read on the strength of it, so
                // relaxed order is enough. Three files and two folders done are stored as 5.
                fileProgress.store(qint64(progress.files + progress.folders), std::memory_order_relaxed);
            };
            operationResult = trash ? moveToTrash(path, identity, options) : deletePermanently(path, identity, options);
        },
        &DiskUsageScanProgressForm::handleFileOperationDone);
}

void DiskUsageScanProgressForm::handleFileOperationDone()
{
    // The thread has to be ended before anything follows: busy() counts fileThread, and
    // startRescan() below turns away while busy() holds.
    endFileThread();
    ui->backButton->setEnabled(true);
    ui->saveScanButton->setEnabled(true);
    // Copies, because a second operation started below overwrites both fields.
    const TFileOperationResult result = operationResult;
    const ChosenItem item = operationItem;
    if (operationTrash && (result.stop == FileOperationStop::NoTrash || result.stop == FileOperationStop::NotTrashable)) {
        // Never a delete for good without the user's word.
        TItemSummary summary;
        summary.name = decodeFileName(resultTree->name(item.record));
        summary.kind = resultTree->entry(item.record).kind();
        // The second attempt carries the identity taken for the first, so it is held to the same
        // entry. It runs with operationTrash false, so this branch cannot be entered again for it.
        if (askYesNo(deleteInsteadQuestion(summary, result), deleteCaption()))
            startFileOperation(item, operationIdentity, false);
        return;
    }
    // A stop that was asked for is no failure and brings no warning, though what was already
    // removed is still dealt with below.
    if (!result.ok() && result.stop != FileOperationStop::Stopped)
        showWarning(failureText(result), failureCaption());
    if (result.itemRemoved) {
        const ResultTree::Index record = item.record;
        // The entry is taken out of a copy of the tree on the file thread, and its parent is
        // returned as the folder whose figures must be worked out again. Without a parent the
        // change counts as failed and the result stays.
        showChangedTree([record](ResultTree &changed) {
            const ResultTree::Index parent = changed.parentOf(record);
            return parent != ResultTree::kNoRoom && changed.removeChild(parent, record) ? parent
                                                                                        : ResultTree::kNoRoom;
        });
    } else if (result.changedAnything()) {
        // Part of it went: what is left is walked again.
        startRescan(item.folder ? item.record : resultTree->parentOf(item.record));
    } else {
        Q_EMIT resultChanged();
    }
}

void DiskUsageScanProgressForm::startRescan(ResultTree::Index folder)
{
    // busy() is also true without a result tree, so it must be tested before the tree is read at
    // the end of this condition.
    if (busy() || savedScan || folder == ResultTree::kNoRoom || !resultTree->entry(folder).isFolder())
        return;
    const QString path = decodeFileName(recordPath(*resultTree, folder).toStdString());
    rescanThread = new DiskUsageWorkerThread(this);
    rescanThread->scanPath = path;
    rescanThread->sizeMode = sizeMode;
    // The thread gets the present tree and summary along with the folder to replace. The page goes
    // on showing them until handleRescanDone() takes the new pair from the thread.
    rescanThread->graftInto = {resultTree, resultSummary, folder, fileTypeCatalogue};
    connect(rescanThread, &DiskUsageWorkerThread::updateTotalItemScan, this, [this, path](int items) {
        rescanLabel->setText(tr("Rescanning %1: %2 items").arg(QDir::toNativeSeparators(path)).arg(items));
    });
    // The thread object belongs to the GUI thread, so a default connection would queue the call
    // there. A direct one runs it in the thread that emits the signal.
    connect(rescanThread, &DiskUsageWorkerThread::scratchFreed, rescanThread,
            &DiskUsageGlobal::returnFreedMemoryToSystem, Qt::DirectConnection);
    connect(rescanThread, &DiskUsageWorkerThread::resultReady, this, &DiskUsageScanProgressForm::handleRescanDone);
    rescanLabel->setText(tr("Rescanning %1").arg(QDir::toNativeSeparators(path)));
    rescanPanel->show();
    ui->saveScanButton->setEnabled(false);
    sizeModeBox->setEnabled(false);
    rescanThread->start();
}

void DiskUsageScanProgressForm::handleRescanDone()
{
    // Clearing the member first ends the busy state and keeps Cancel away from a thread that is
    // about to be deleted.
    DiskUsageWorkerThread *thread = std::exchange(rescanThread, nullptr);
    // resultReady can arrive before the thread's run has returned, and a QThread must not be
    // destroyed while it still runs.
    thread->wait();
    rescanPanel->hide();
    ui->saveScanButton->setEnabled(true);
    sizeModeBox->setEnabled(true);
    // The thread made the change itself, the walk and the summary one after
    // the other. A rescan that was cancelled leaves the old entries where they were.
    const bool stopped = thread->stopped();
    std::shared_ptr<ResultTree> tree = std::move(thread->resultTree);
    std::shared_ptr<const ResultSummary> summary = std::move(thread->resultSummary);
    thread->deleteLater();
    // Whatever the reason for keeping the old result, the signal is sent, so whoever waits for the
    // rescan learns that it is over.
    if (stopped || !summary || !resultTree || leaveRequested) {
        Q_EMIT resultChanged();
        return;
    }
    showChangedResult(std::move(tree), std::move(summary));
}

// The change runs on the file thread, so it may touch only the tree it is given. Everything else
// the work needs is copied or shared into locals first, and the views go on reading the old tree
// meanwhile.
void DiskUsageScanProgressForm::showChangedTree(std::function<ResultTree::Index(ResultTree &)> change)
{
    const QString path = resultSummary->scanPath;
    const QList<TFileTypeCategory> catalogue = fileTypeCatalogue;
    const SizeMode mode = sizeMode;
    std::shared_ptr<const ResultTree> tree = resultTree;
    std::shared_ptr<const ResultSummary> before = resultSummary;
    ui->backButton->setEnabled(false);
    startFileThread(
        [this, tree, before, change = std::move(change), path, catalogue, mode] {
            std::shared_ptr<ResultTree> changed = tree->copy();
            const ResultTree::Index folder = change(*changed);
            // Leaving here sets neither changedTree nor openedSummary, which handleChangeMade()
            // takes as a change that came to nothing. A derive() that returns false ends the same
            // way.
            if (folder == ResultTree::kNoRoom)
                return;
            auto summary = std::make_shared<ResultSummary>();
            // What the change left alone is taken over from the summary before it.
            if (summary->derive(*changed, path, catalogue, mode, &fileStop, before.get(), {folder})) {
                changedTree = std::move(changed);
                openedSummary = std::move(summary);
            }
        },
        &DiskUsageScanProgressForm::handleChangeMade);
}

void DiskUsageScanProgressForm::handleChangeMade()
{
    endFileThread();
    ui->backButton->setEnabled(true);
    // Moving the pointers out empties the members, so a later change that fails cannot be mistaken
    // for this one.
    std::shared_ptr<ResultTree> tree = std::move(changedTree);
    std::shared_ptr<const ResultSummary> summary = std::move(openedSummary);
    if (!tree || !summary || stopRequested || leaveRequested) {
        Q_EMIT resultChanged();
        return;
    }
    showChangedResult(std::move(tree), std::move(summary));
}

void DiskUsageScanProgressForm::showChangedResult(std::shared_ptr<ResultTree> tree,
                                                  std::shared_ptr<const ResultSummary> summary)
{
    QList<QByteArray> expanded;
    QByteArray current;
    // Must come before the new tree is shown, while the model still holds the old rows.
    rememberPlace(ui->treeView, generalModel, expanded, current);
    resultTree = std::move(tree);
    resultSummary = std::move(summary);
    // The totals are matched to the categories by position, so the summary must have been derived
    // with the catalogue in this same order.
    for (qsizetype i = 0; i < fileTypeCatalogue.size(); ++i)
        fileTypeCatalogue[i].totalSize = resultSummary->categoryTotals[std::size_t(i)];
    showResult(false);
    restorePlace(ui->treeView, generalModel, expanded, current);
    // Sent last, so that a receiver finds the tabs, the expanded rows and the current row already
    // in place.
    Q_EMIT resultChanged();
}
