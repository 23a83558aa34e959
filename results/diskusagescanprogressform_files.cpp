// SPDX-License-Identifier: GPL-3.0-or-later
// The "20 biggest Files" and "Data Files" tabs of the results page.
#include "diskusagescanprogressform.h"
#include "ui_diskusagescanprogressform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QStandardItem>
#include <cmath>

#include "folderrow.h"
#include "resultdetailsdialog.h"
#include "resultpaths.h"
#include "shellservices.h"

using namespace DiskUsageGlobal;

namespace {

// Puts the biggest files and the data-file categories into two tree views and acts on the selected
// row. Both models share one column order, in which sizes appear as text beside a hidden raw
// number. A biggest-file row leads back to its file through its name item and folder text, and a
// data-file row leads to its list through a position in dataFileLists. The setup methods attach
// the models and connect the selection slots, which then switch the buttons on and off, so setup
// has to come before a first row is selected.
enum FileColumn { NameColumn, SizeTextColumn, LastAccessColumn, PathColumn, RawSizeColumn, IndexColumn };

bool hasSelection(const QTreeView *view)
{
    // A view has no selection model until setModel() is called, so a null one counts as nothing
    // selected.
    const QItemSelectionModel *selection = view->selectionModel();
    return selection && !selection->selectedIndexes().isEmpty();
}

} // namespace

void DiskUsageScanProgressForm::setupBiggestFilesModel()
{
    biggestFilesModel.setHorizontalHeaderLabels(
        {tr("Name"), tr("Size"), tr("Last Access Time"), tr("Path"), tr("Raw Size")});
    QTreeView *view = ui->biggestFileTreeView;
    view->setModel(&biggestFilesModel);
    // Connected after setModel(), which gives the view a new selection model; a connection made
    // earlier would not hear of this one.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DiskUsageScanProgressForm::OnBiggestFileTreeViewSelectionChanged);
    view->setColumnWidth(NameColumn, 300);
    view->setColumnWidth(LastAccessColumn, 200);
    view->hideColumn(RawSizeColumn);
}

void DiskUsageScanProgressForm::setupDataFilesModel()
{
    dataFilesModel.setHorizontalHeaderLabels({tr("Name"), tr("Total Size (All Files)"), tr("Last Access Time"),
                                              tr("Path"), tr("Raw Size"), tr("Index")});
    QTreeView *view = ui->dataFilesTreeView;
    view->setModel(&dataFilesModel);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DiskUsageScanProgressForm::OnDataFilesTreeViewSelectionChanged);
    view->setColumnWidth(NameColumn, 300);
    // Only the name and the size text stay visible. The hidden columns still hold values that
    // sorting and the View button read from the model.
    for (int column : {LastAccessColumn, PathColumn, RawSizeColumn, IndexColumn})
        view->hideColumn(column);
    view->setColumnWidth(LastAccessColumn, 200);
    view->header()->setSortIndicatorShown(true);
    // The header reports sectionClicked() only when its sections are clickable, and sorting hangs
    // on that signal.
    view->header()->setSectionsClickable(true);
    connect(view->header(), &QHeaderView::sectionClicked, this, &DiskUsageScanProgressForm::OnDataFileSectionClicked);
}

void DiskUsageScanProgressForm::fillBiggestFiles()
{
    for (const TFileInfo &file : std::as_const(biggestFiles)) {
        const QFileInfo info(file.filePath);
        auto *nameItem = new QStandardItem(info.fileName());
        nameItem->setData(file.record, RecordRole);
        // Left unset when there is no native path, so that the role's absence can be told from a
        // stored one.
        if (!file.nativePath.isEmpty())
            nameItem->setData(file.nativePath, NativePathRole);
        auto *sizeItem = new QStandardItem(sizeToText(qint64(file.size)));
        sizeItem->setToolTip(sizesText(file.fileSize, file.sizeOnDisk));
        const QList<QStandardItem *> row{nameItem, sizeItem, new QStandardItem,
                                         new QStandardItem(QDir::toNativeSeparators(info.path())), new QStandardItem};
        biggestFilesModel.appendRow(row);
        const int r = biggestFilesModel.rowCount() - 1;
        biggestFilesModel.setData(biggestFilesModel.index(r, LastAccessColumn), fileTimeToText(file.lastAccessTime),
                                  Qt::EditRole);
        // Scales bytes by 2 to the power of -20, so 1,572,864 bytes are stored as 1.5. As a double
        // under EditRole the value compares as a number, not as text.
        biggestFilesModel.setData(biggestFilesModel.index(r, RawSizeColumn),
                                  std::ldexp(static_cast<double>(file.size), -20), Qt::EditRole);
        const QPixmap icon =
            smallShellIcon(nativePathOf(file.nativePath, file.filePath));
        if (!icon.isNull())
            nameItem->setIcon(QIcon(icon));
    }

    // Disabled first, because selecting row 0 below runs the selection slot, which enables them if
    // that file can be reached. An empty list leaves them off.
    ui->explorerBiggestButton->setEnabled(false);
    ui->openFileBiggestButton->setEnabled(false);
    if (biggestFilesModel.rowCount() > 0)
        ui->biggestFileTreeView->setCurrentIndex(biggestFilesModel.index(0, NameColumn));
}

void DiskUsageScanProgressForm::showDataFiles()
{
    QTreeView *view = ui->dataFilesTreeView;
    // Sorted largest first already, together with the General tree.
    view->header()->setSortIndicator(SizeTextColumn, Qt::DescendingOrder);
    ui->dataFilesViewButton->setEnabled(false);
    if (dataFilesModel.rowCount() > 0)
        view->setCurrentIndex(dataFilesModel.index(0, NameColumn));
}

// Works from the row of the first selected index, whichever column that is in, and joins the Path
// and Name texts as the path given along with the name item. Returns an empty array when nothing
// is selected, which the button slots test for.
QByteArray DiskUsageScanProgressForm::selectedBiggestFilePath() const
{
    if (!hasSelection(ui->biggestFileTreeView))
        return {};
    const int row = ui->biggestFileTreeView->selectionModel()->selectedIndexes().first().row();
    const QModelIndex nameIndex = biggestFilesModel.index(row, NameColumn);
    const QString folder = biggestFilesModel.index(row, PathColumn).data().toString();
    return nativePathOf(nameIndex, joinFolderAndName(folder, nameIndex.data().toString()));
}

void DiskUsageScanProgressForm::on_explorerBiggestButton_clicked()
{
    const QByteArray path = selectedBiggestFilePath();
    if (!path.isEmpty())
        showInExplorer(path, this);
}

void DiskUsageScanProgressForm::on_openFileBiggestButton_clicked()
{
    const QByteArray path = selectedBiggestFilePath();
    if (!path.isEmpty())
        openFile(path);
}

void DiskUsageScanProgressForm::on_dataFilesViewButton_clicked()
{
    if (!hasSelection(ui->dataFilesTreeView))
        return;
    const int row = ui->dataFilesTreeView->selectionModel()->selectedIndexes().first().row();
    const QString name = dataFilesModel.index(row, NameColumn).data().toString();
    // The list is found by this stored position, not by the row number, since sorting moves rows
    // while dataFileLists keeps its order.
    const QVariant positionValue = dataFilesModel.index(row, IndexColumn).data();
    bool ok = false;
    const int position = positionValue.toInt(&ok);
    // The blank row of a disabled category has no position.
    if (!positionValue.isValid() || !ok || position < 0 || position >= dataFileLists.size())
        return;

    auto *dialog = new ResultDetailsDialog(this);
    // The dialog is given a pointer into dataFileLists, not a copy, so that element must stay in
    // place while the list is being read. It has to be set before fillList().
    dialog->fileList = &dataFileLists.at(position);
    dialog->setWindowTitle(name + tr(" (%1 Biggest Files)").arg(kBiggestFiles));
    dialog->fillList();
    // The rows act as the page's own do; a move or a delete closes the list,
    // whose files then change.
    detailsView = dialog->findChild<QTreeView *>(QStringLiteral("dataFilesTreeView"));
    if (detailsView) {
        detailsView->addActions({openAction, explorerAction, copyPathAction, trashAction, deleteAction});
        detailsView->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(detailsView, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &position) { showContextMenu(detailsView, position); });
    }
    // Blocks in its own event loop until the dialog closes. detailsView points at a child of the
    // dialog, so it is cleared before the dialog is deleted and never outlives its view.
    dialog->exec();
    detailsView = nullptr;
    delete dialog;
}

void DiskUsageScanProgressForm::OnBiggestFileTreeViewSelectionChanged(const QItemSelection &selected,
                                                                      const QItemSelection &deselected)
{
    // The arguments hold only what changed; the slot asks for the whole current selection instead.
    Q_UNUSED(selected)
    Q_UNUSED(deselected)
    const bool any = hasSelection(ui->biggestFileTreeView) && reachable(selectedBiggestFilePath());
    ui->explorerBiggestButton->setEnabled(any);
    ui->openFileBiggestButton->setEnabled(any);
}

void DiskUsageScanProgressForm::OnDataFilesTreeViewSelectionChanged(const QItemSelection &selected,
                                                                    const QItemSelection &deselected)
{
    Q_UNUSED(selected)
    Q_UNUSED(deselected)
    bool usable = false;
    if (hasSelection(ui->dataFilesTreeView)) {
        const int row = ui->dataFilesTreeView->selectionModel()->selectedIndexes().first().row();
        const QVariant position = dataFilesModel.index(row, IndexColumn).data();
        // Validity is tested first because toInt() gives 0 for an invalid value, which would
        // otherwise pass as the first list's position.
        usable = position.isValid() && position.toInt() >= 0 && position.toInt() < dataFileLists.size();
    }
    ui->dataFilesViewButton->setEnabled(usable);
}

void DiskUsageScanProgressForm::OnDataFileSectionClicked(int section)
{
    if (ui->dataFilesTreeView->model() != &dataFilesModel)
        return;
    const Qt::SortOrder order = dataFilesSort.click(section);
    // A click on the size text sorts by the raw number, since as text "10" comes before "9".
    dataFilesModel.sort(section == SizeTextColumn ? RawSizeColumn : section, order);
    // The arrow goes on the clicked column, not on the hidden one that did the sorting, and shows
    // the order dataFilesSort chose.
    ui->dataFilesTreeView->header()->setSortIndicator(section, order);
}
