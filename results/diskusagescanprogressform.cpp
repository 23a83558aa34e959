// SPDX-License-Identifier: GPL-3.0-or-later
// The results page: its life from scan start to release, and the General tab
// with the breakdown panel.
#include "diskusagescanprogressform.h"
#include "ui_diskusagescanprogressform.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>

#include "diskusageclearramthread.h"
#include "diskusagegraphdelegate.h"
#include "diskusagescaninfoform.h"
#include "diskusageworkerthread.h"
#include "filetypecatalogue.h"
#include "freedmemory.h"
#include "maxdata.h"
#include "resultcolumns.h"
#include "resultpaths.h"
#include "scanexclusions.h"
#include "shellfolders.h"
#include "shellservices.h"

using namespace DiskUsageGlobal;

namespace {

constexpr int NameColumn = column(GeneralColumn::Name);
constexpr int SizeTextColumn = column(GeneralColumn::Size);
constexpr int SizeColumn = column(GeneralColumn::RawSize);   // bytes: the sort key
constexpr int PathColumn = column(GeneralColumn::Path);
constexpr int PercentageColumn = column(GeneralColumn::Percentage);
constexpr int MaxDataColumn = column(GeneralColumn::MaxData);
constexpr int IndexColumn = column(GeneralColumn::Index);

constexpr int kDataFilesRawSizeColumn = column(DataFilesColumn::RawSize);   // the totals in mebibytes
constexpr int kCategoryCount = 12;
constexpr int kBreakdownRows = kLargestItems + 1;   // the largest items, then "Other Smaller Items"
constexpr int kIconWidth = 20;

const QString kFolderPicture = QStringLiteral(":/resources/images/genericFolder16.png");
const QString kFilePicture = QStringLiteral(":/resources/images/generalFile16.png");
const QString kOtherPicture = QStringLiteral(":/resources/images/genericOtherFile.png");

// Long names keep their start and their end, the parts that tell items apart.
QString shortenedItemName(const QString &name)
{
    if (name.size() <= 40)
        return name;
    return name.left(18) + QLatin1String("...") + name.right(18);
}

void showRow(QLabel *icon, QLabel *name, QLabel *size)
{
    icon->show();
    name->show();
    size->show();
}

} // namespace

DiskUsageScanProgressForm::DiskUsageScanProgressForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DiskUsageScanProgressForm)
{
    ui->setupUi(this);
    for (int i = 0; i < kCategoryCount; ++i)
        dataFileLists.append(TMainDataFile());

    createLayouts();

    setupBiggestFilesModel();
    setupDataFilesModel();
    generalModel.setHorizontalHeaderLabels({tr("Name"), tr("Size"), tr("File Count"), tr("Folder Count"), tr("Size"),
                                            tr("Path"), tr("Percentage"), tr("MaxData"), tr("Index")});
    folderIcons.folder = QIcon(smallShellIcon(windowsDirectory()));
    folderIcons.cloud = QIcon(QStringLiteral(":/resources/images/genericCloudFolder.png"));
    folderIcons.unreadable = QIcon(QStringLiteral(":/resources/images/FolderUnreadable16.png"));
    folderIcons.notEntered = QIcon(QStringLiteral(":/resources/images/FolderNotEntered16.png"));

    for (QTreeView *view : {ui->treeView, ui->biggestFileTreeView, ui->dataFilesTreeView})
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The view's own delegate is kept: it goes back in before the bar delegate is
    // deleted, so the view never paints through a dangling delegate.
    defaultTreeDelegate = ui->treeView->itemDelegate();
    graphDelegate = new DiskUsageGraphDelegate(this);
    graphDelegate->sourceModel = &generalModel;
    ui->treeView->setItemDelegate(graphDelegate);
    // Every row is one line: the view need not ask each row for its height.
    ui->treeView->setUniformRowHeights(true);
    ui->treeView->header()->setSectionsClickable(true);
    connect(ui->treeView->header(), &QHeaderView::sectionClicked, this, &DiskUsageScanProgressForm::OnSectionClicked);
    // The views keep their models and columns from here until Back: each
    // result shown (a scan, a saved scan, a change) only fills the models,
    // and the page has nothing to set up once the walk is done.
    QTreeView *view = ui->treeView;
    view->setModel(&generalModel);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DiskUsageScanProgressForm::OnTreeViewSelectionChanged);
    view->setColumnWidth(NameColumn, 200);
    view->setColumnWidth(SizeTextColumn, 100);
    for (int column : {SizeColumn, PathColumn, PercentageColumn, MaxDataColumn, IndexColumn})
        view->hideColumn(column);
    view->header()->setSortIndicatorShown(true);

    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(ui->toolBar);
    mainLayout->addWidget(ui->tabWidget);
    auto *toolBarLayout = new QHBoxLayout(ui->toolBar);
    toolBarLayout->setContentsMargins(0, 0, 0, 0);
    toolBarLayout->setAlignment(Qt::AlignLeft);
    toolBarLayout->addWidget(ui->backButton);
    toolBarLayout->addWidget(ui->saveScanButton);
    saveProgress = new QProgressBar(ui->toolBar);
    saveProgress->setObjectName(QStringLiteral("saveProgress"));
    saveProgress->setMaximumWidth(200);
    saveProgress->hide();
    toolBarLayout->addWidget(saveProgress);
    // What every size counts, as the Options page sets it; changing it here
    // works the result out again from its tree and keeps the choice.
    auto *sizeModeLabel = new QLabel(tr("Count sizes as:"), ui->toolBar);
    sizeModeBox = new QComboBox(ui->toolBar);
    sizeModeBox->setObjectName(QStringLiteral("sizeModeBox"));
    sizeModeBox->addItem(tr("Size on disk"), quint32(SizeMode::SizeOnDisk));
    sizeModeBox->addItem(tr("File size"), quint32(SizeMode::FileSize));
    sizeModeLabel->setBuddy(sizeModeBox);
    toolBarLayout->addSpacing(12);
    toolBarLayout->addWidget(sizeModeLabel);
    toolBarLayout->addWidget(sizeModeBox);
    connect(sizeModeBox, &QComboBox::activated, this, [this](int index) {
        changeSizeMode(SizeMode(sizeModeBox->itemData(index).toUInt()));
    });

    savedScanLabel = new QLabel(this);
    savedScanLabel->setObjectName(QStringLiteral("savedScanLabel"));
    savedScanLabel->setTextFormat(Qt::PlainText);
    savedScanLabel->setContentsMargins(6, 0, 6, 0);
    savedScanLabel->hide();
    mainLayout->insertWidget(1, savedScanLabel);

    scanInfoForm = new DiskUsageScanInfoForm(this);
    connect(scanInfoForm, &DiskUsageScanInfoForm::scanCancel, this, &DiskUsageScanProgressForm::handleScanCancel);
    mainLayout->addWidget(scanInfoForm);

    ui->toolBar->hide();
    ui->tabWidget->hide();
    ui->tabWidget->setCurrentIndex(0);
    // The form's text is a placeholder: the tab names as many files as a scan keeps.
    ui->tabWidget->setTabText(ui->tabWidget->indexOf(ui->biggestFilesTab), tr("%1 biggest Files").arg(kBiggestFiles));

    createBreakdownPanel();
    createActions();
}

DiskUsageScanProgressForm::~DiskUsageScanProgressForm()
{
    // The threads write into the models, which are members and go before the
    // children do: stop and wait for both first.
    if (workerThread) {
        workerThread->setStopFlag(true);
        workerThread->wait();
    }
    if (clearRamThread)
        clearRamThread->wait();
    // A save under way is finished (the user asked for the file); a saved scan
    // being read is not needed any more.
    if (fileThread) {
        if (!saving)
            fileStop = true;
        fileThread->wait();
    }
    delete ui;
}

void DiskUsageScanProgressForm::createLayouts()
{
    auto *generalButtons = new QHBoxLayout;
    generalButtons->setAlignment(Qt::AlignLeft);
    generalButtons->addWidget(ui->explorerGeneralButton);
    auto *generalRow = new QHBoxLayout;
    generalRow->addWidget(ui->treeView);
    generalRow->addWidget(ui->maxItemWidget);
    auto *generalLayout = new QVBoxLayout(ui->generalTab);
    generalLayout->addLayout(generalButtons);
    generalLayout->addWidget(createUnreadableNotice());
    generalLayout->addWidget(createTreemap(generalButtons, generalRow));

    auto *biggestButtons = new QHBoxLayout;
    biggestButtons->setAlignment(Qt::AlignLeft);
    biggestButtons->addWidget(ui->explorerBiggestButton);
    biggestButtons->addWidget(ui->openFileBiggestButton);
    auto *biggestLayout = new QVBoxLayout(ui->biggestFilesTab);
    biggestLayout->addLayout(biggestButtons);
    biggestLayout->addWidget(ui->biggestFileTreeView);

    auto *dataButtons = new QHBoxLayout;
    dataButtons->setAlignment(Qt::AlignLeft);
    dataButtons->addWidget(ui->dataFilesViewButton);
    auto *dataLayout = new QVBoxLayout(ui->dataFilesTab);
    dataLayout->addLayout(dataButtons);
    dataLayout->addWidget(ui->dataFilesTreeView);
}

void DiskUsageScanProgressForm::createBreakdownPanel()
{
    QWidget *panel = ui->maxItemWidget;
    auto *icons = new QVBoxLayout;
    auto *names = new QVBoxLayout;
    auto *sizes = new QVBoxLayout;
    for (QVBoxLayout *column : {icons, names, sizes})
        column->setAlignment(Qt::AlignTop);

    // The three columns are separate layouts, so a row lines up across them only
    // when every label in it has the same height: a 16-pixel picture and a line of
    // text differ in most fonts, and the difference adds up down the panel.
    const int rowHeight = qMax(panel->fontMetrics().height(), 16) + 4;
    const auto addRow = [&](QLabel *&icon, QLabel *&name, QLabel *&size) {
        icon = new QLabel(panel);
        icon->setMaximumWidth(kIconWidth);
        name = new QLabel(panel);
        size = new QLabel(panel);
        // Names are text, never markup: a folder may be called "<h1>HUGE".
        for (QLabel *label : {icon, name, size}) {
            label->setFixedHeight(rowHeight);
            label->setTextFormat(Qt::PlainText);
        }
        icons->addWidget(icon);
        names->addWidget(name);
        sizes->addWidget(size);
    };
    const auto addSpacing = [&](int pixels) {
        for (QVBoxLayout *column : {icons, names, sizes})
            column->addSpacing(pixels);
    };
    const auto addListRow = [&]() {
        QLabel *icon = nullptr;
        QLabel *name = nullptr;
        QLabel *size = nullptr;
        addRow(icon, name, size);
        rowIconLabels.append(icon);
        rowNameLabels.append(name);
        rowSizeLabels.append(size);
    };

    addRow(selectedIconLabel, selectedNameLabel, selectedSizeLabel);
    addSpacing(20);
    for (int i = 0; i < kBreakdownRows - 1; ++i)
        addListRow();
    addSpacing(10);
    addListRow();

    // Names take what the sizes leave.
    auto *layout = new QHBoxLayout(panel);
    layout->addLayout(icons);
    layout->addLayout(names, 1);
    layout->addLayout(sizes);
}

void DiskUsageScanProgressForm::startScan(const QString &path)
{
    if (scanInfoForm)
        scanInfoForm->setTitleText(tr("Scanning in progress. Please wait ..."));
    createWorker(path);
    workerThread->start();
}

void DiskUsageScanProgressForm::createWorker(const QString &path)
{
    workerThread = new DiskUsageWorkerThread(this);
    workerThread->scanPath = path;
    workerThread->coalesceProgress = coalesceProgress;
    workerThread->sizeMode = sizeMode;

    // The walk's scratch goes back before the summary is made, and the
    // summary's before the page fills its models: neither piles up on the other.
    connect(workerThread, &DiskUsageWorkerThread::scratchFreed, workerThread,
            &DiskUsageGlobal::returnFreedMemoryToSystem, Qt::DirectConnection);
    connect(workerThread, &DiskUsageWorkerThread::resultReady, this, &DiskUsageScanProgressForm::handleResults);
    connect(workerThread, &DiskUsageWorkerThread::updatePath, this, &DiskUsageScanProgressForm::handleUpdatePath);
    connect(workerThread, &DiskUsageWorkerThread::updateTotalItemScan, this,
            &DiskUsageScanProgressForm::handleUpdateTotalItemScan);
    connect(workerThread, &DiskUsageWorkerThread::updateTotalSubFolder, this,
            &DiskUsageScanProgressForm::handleUpdateTotalSubFolder);
    connect(workerThread, &DiskUsageWorkerThread::updateScanProgress, this,
            &DiskUsageScanProgressForm::handleUpdateScanProgress);
}

void DiskUsageScanProgressForm::setStopRequest(bool value)
{
    stopRequested = value;
    if (workerThread)
        workerThread->setStopFlag(value);
}

void DiskUsageScanProgressForm::handleUpdatePath(const QString &path)
{
    if (scanInfoForm)
        scanInfoForm->setPathText(path);
}

void DiskUsageScanProgressForm::handleUpdateTotalItemScan(int totalItem)
{
    if (scanInfoForm)
        scanInfoForm->setItemCount(totalItem);
}

void DiskUsageScanProgressForm::handleUpdateTotalSubFolder(int total)
{
    if (scanInfoForm)
        scanInfoForm->setProgressMaximum(total);
}

void DiskUsageScanProgressForm::handleUpdateScanProgress()
{
    if (scanInfoForm)
        scanInfoForm->stepProgress();
}

void DiskUsageScanProgressForm::handleResults()
{
    resultTree = std::move(workerThread->resultTree);
    resultSummary = std::move(workerThread->resultSummary);
    if (stopRequested || leaveRequested || !resultTree || !resultSummary) {
        finishScan(false);
        return;
    }
    showResult();
}

void DiskUsageScanProgressForm::showResult(bool first)
{
    // The tree is shown largest first.
    generalModel.setResult(resultTree, resultSummary, folderIcons, oneDriveFolder(), true);
    const QString sizeHeader = resultSummary->mode == SizeMode::SizeOnDisk ? tr("Size on Disk") : tr("Size");
    generalModel.setHeaderData(SizeTextColumn, Qt::Horizontal, sizeHeader);
    biggestFilesModel.setHeaderData(SizeTextColumn, Qt::Horizontal, sizeHeader);
    sizeModeBox->setCurrentIndex(sizeModeBox->findData(quint32(resultSummary->mode)));
    biggestFilesModel.removeRows(0, biggestFilesModel.rowCount());
    dataFilesModel.removeRows(0, dataFilesModel.rowCount());
    for (TMainDataFile &list : dataFileLists)
        list.files.clear();
    biggestFiles = resultSummary->biggestFiles;
    for (qsizetype i = 0; i < dataFileLists.size() && i < resultSummary->dataFileLists.size(); ++i)
        dataFileLists[i] = resultSummary->dataFileLists.at(i);
    QList<QIcon> categoryIcons;
    for (qsizetype i = 0; i < fileTypeCatalogue.size(); ++i)
        categoryIcons.append(QIcon(categoryIconPathAt(int(i))));
    fillDataFilesModel(dataFilesModel, *resultSummary, fileTypeCatalogue, categoryIcons);
    unreadableFolders = resultSummary->unreadableFolders;
    notEnteredFolders = resultSummary->notEnteredFolders;
    // The categories are a dozen rows.
    dataFilesModel.sort(kDataFilesRawSizeColumn, Qt::DescendingOrder);

    QTreeView *view = ui->treeView;
    view->expand(generalModel.topIndex());
    view->header()->setSortIndicator(SizeTextColumn, Qt::DescendingOrder);

    ui->toolBar->show();
    ui->tabWidget->show();

    fillBiggestFiles();
    showDataFiles();
    showUnreadableNotice();
    if (first)
        finishScan(true);
    else if (generalModel.topIndex().isValid())
        view->setCurrentIndex(generalModel.topIndex());
}

void DiskUsageScanProgressForm::finishScan(bool shown)
{
    // Hidden at once, so that the page is laid out and painted without it.
    if (scanInfoForm) {
        scanInfoForm->hide();
        scanInfoForm->deleteLater();
        scanInfoForm = nullptr;
    }
    ui->explorerGeneralButton->setEnabled(false);
    Q_EMIT scanFinish();

    if (leaveRequested)
        startClearRam();
    else if (shown && generalModel.topIndex().isValid())
        ui->treeView->setCurrentIndex(generalModel.topIndex());
}

void DiskUsageScanProgressForm::handleScanCancel()
{
    stopRequested = true;
    leaveRequested = true;
    if (workerThread)
        workerThread->setStopFlag(true);
}

void DiskUsageScanProgressForm::startClearRam()
{
    if (clearRamThread)
        return;
    // A folder being walked again is left as it was.
    if (rescanThread) {
        rescanThread->disconnect(this);
        rescanThread->setStopFlag(true);
        rescanThread->wait();
        delete std::exchange(rescanThread, nullptr);
    }

    ui->treeView->setItemDelegate(defaultTreeDelegate);
    delete graphDelegate;
    graphDelegate = nullptr;

    // The release thread must be the only one touching the models: besides the
    // views, their old selection models hold persistent indexes into them.
    for (QTreeView *view : {ui->treeView, ui->dataFilesTreeView, ui->biggestFileTreeView}) {
        QItemSelectionModel *oldSelection = view->selectionModel();
        view->setModel(nullptr);
        if (oldSelection != view->selectionModel())
            delete oldSelection;
    }

    ui->toolBar->hide();
    ui->tabWidget->hide();

    scanInfoForm = new DiskUsageScanInfoForm(this);
    scanInfoForm->setTitleText(tr("Clearing RAM back to the system in progress."));
    scanInfoForm->setPathText(tr("Please wait ..."));
    scanInfoForm->setItemCount(-1);
    scanInfoForm->disableCancel();
    scanInfoForm->setProgressMaximum(6);
    mainLayout->addWidget(scanInfoForm);

    Q_EMIT clearRAMStart();

    clearRamThread = new DiskUsageClearRamThread(this);
    // The model's nodes go on the release thread, with its hold on the result.
    clearRamThread->generalModel = &generalModel;
    clearRamThread->biggestFilesModel = &biggestFilesModel;
    clearRamThread->dataFilesModel = &dataFilesModel;
    clearRamThread->resultTree = std::move(resultTree);
    clearRamThread->resultSummary = std::move(resultSummary);
    connect(clearRamThread, &DiskUsageClearRamThread::updateScanProgress, this,
            &DiskUsageScanProgressForm::handleUpdateScanProgress);
    // Runs on the release thread as it finishes, so the window never waits for it.
    connect(clearRamThread, &DiskUsageClearRamThread::processFinish, clearRamThread,
            &DiskUsageGlobal::returnFreedMemoryToSystem, Qt::DirectConnection);
    connect(clearRamThread, &DiskUsageClearRamThread::processFinish, this,
            &DiskUsageScanProgressForm::onClearRamFinish);
    clearRamThread->start();
}

void DiskUsageScanProgressForm::onClearRamFinish()
{
    Q_EMIT clearRAMFinish();
    Q_EMIT backToMain();
}

void DiskUsageScanProgressForm::on_backButton_clicked()
{
    startClearRam();
}

void DiskUsageScanProgressForm::OnTreeViewSelectionChanged(const QItemSelection &selected,
                                                           const QItemSelection &deselected)
{
    Q_UNUSED(deselected)
    if (selected.isEmpty()) {
        ui->explorerGeneralButton->setEnabled(false);
        return;
    }
    const QModelIndexList indexes = ui->treeView->selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return;
    fillBreakdown(indexes.first().siblingAtColumn(NameColumn));
}

void DiskUsageScanProgressForm::fillBreakdown(const QModelIndex &row)
{
    const qint64 total = row.siblingAtColumn(SizeColumn).data().toLongLong();
    selectedIconLabel->setPixmap(QPixmap(kFolderPicture));
    selectedNameLabel->setText(row.data().toString());
    selectedSizeLabel->setText(sizeToText(total));
    const QModelIndex path = row.siblingAtColumn(PathColumn);
    const QString shownPath = path.data().toString();
    ui->explorerGeneralButton->setEnabled(!shownPath.isEmpty() && reachable(nativePathOf(path, shownPath)));

    const QList<TMaxDataEntry> entries =
        parseMaxData(row.siblingAtColumn(MaxDataColumn).data().toString(), kBreakdownRows);
    qint64 shown = 0;
    int count = 0;
    for (const TMaxDataEntry &entry : entries) {
        shown += entry.size;
        rowIconLabels[count]->setPixmap(QPixmap(entry.kind == int(ItemKind::Folder) ? kFolderPicture : kFilePicture));
        rowNameLabels[count]->setText(shortenedItemName(entry.name));
        rowSizeLabels[count]->setText(sizeToText(entry.size));
        showRow(rowIconLabels[count], rowNameLabels[count], rowSizeLabels[count]);
        ++count;
    }
    for (int i = count; i < kBreakdownRows; ++i) {
        rowIconLabels[i]->hide();
        rowNameLabels[i]->hide();
        rowSizeLabels[i]->hide();
    }

    const qint64 rest = total - shown;
    if (rest > 0 && count < kBreakdownRows) {
        rowIconLabels[count]->setPixmap(QPixmap(kOtherPicture));
        rowNameLabels[count]->setText(tr("Other Smaller Items"));
        rowSizeLabels[count]->setText(sizeToText(rest));
        showRow(rowIconLabels[count], rowNameLabels[count], rowSizeLabels[count]);
    }
}

void DiskUsageScanProgressForm::on_explorerGeneralButton_clicked()
{
    const QItemSelectionModel *selection = ui->treeView->selectionModel();
    if (!selection || selection->selectedIndexes().isEmpty())
        return;
    const QModelIndex path = selection->selectedIndexes().first().siblingAtColumn(PathColumn);
    exploreFolder(this, nativePathOf(path, path.data().toString()));
}

void DiskUsageScanProgressForm::OnSectionClicked(int section)
{
    if (ui->treeView->model() != &generalModel)
        return;
    const Qt::SortOrder order = generalSort.click(section);
    // The size text does not sort as a number; its raw byte count does.
    generalModel.sort(section == SizeTextColumn ? SizeColumn : section, order);
    ui->treeView->header()->setSortIndicator(section, order);
}

Qt::SortOrder DiskUsageScanProgressForm::HeaderSort::click(int clicked)
{
    static_assert(column(GeneralColumn::Name) == column(DataFilesColumn::Name),
                  "both trees have their names in the same column");
    if (clicked == section)
        order = order == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    else
        order = clicked == column(GeneralColumn::Name) ? Qt::AscendingOrder : Qt::DescendingOrder;
    section = clicked;
    return order;
}
