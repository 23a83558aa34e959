// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageform.h"
#include "ui_diskusageform.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "diskusagescanprogressform.h"
#include "filetypecatalogue.h"

// Builds the home page, keeps it as page 0 of a stack, and follows the scan and memory-release
// phases of the results page. Their start and finish slots switch the toolbar and the running
// flags. A close asked for meanwhile is remembered in closePending and carried out by whichever
// finish slot runs next.
DiskUsageForm::DiskUsageForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DiskUsageForm)
{
    ui->setupUi(this);

    // Tool buttons in one row above the tabs and the recent folders.
    auto *toolRow = new QHBoxLayout;
    toolRow->setAlignment(Qt::AlignLeft);
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->addWidget(ui->selectFolderButton);
    toolRow->addWidget(ui->openSavedScanButton);
    toolRow->addWidget(ui->line);
    toolRow->addWidget(ui->upgradeButton);
    toolRow->addWidget(ui->websiteButton);
    toolRow->addWidget(ui->aboutButton);
    auto *contentRow = new QHBoxLayout;
    contentRow->addWidget(ui->tabWidget);
    contentRow->addWidget(ui->recentGroupBox);
    auto *mainLayout = new QVBoxLayout(ui->mainWidget);
    mainLayout->addLayout(toolRow);
    mainLayout->addLayout(contentRow);
    new QHBoxLayout(ui->tabOptions);

    createDriveTiles();
    createFolderTiles();
    createRecentRows();
    // Before the Options page, which shows the catalogue it finds.
    DiskUsageGlobal::loadFileTypeCatalogue();
    createOptionsPage();
    ui->tabWidget->setCurrentIndex(0);

    pageStack = new QStackedLayout;
    pageStack->addWidget(ui->mainWidget);
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addLayout(pageStack);
}

DiskUsageForm::~DiskUsageForm()
{
    delete ui;
}

void DiskUsageForm::requestClose()
{
    if (!resultsPage)
        return;
    // Set before the stop request, so that a finish reported during that call already finds the
    // close pending.
    closePending = true;
    resultsPage->setStopRequest(true);
}

void DiskUsageForm::OnBackToMain()
{
    if (!resultsPage)
        return;
    // removeWidget() only takes the page out of the stack; deletion is deferred because the page
    // may be the sender of the signal being handled.
    pageStack->removeWidget(resultsPage);
    resultsPage->deleteLater();
    resultsPage = nullptr;
    pageStack->setCurrentIndex(0);
}

void DiskUsageForm::OnScanFinish()
{
    Q_EMIT showToolbarSignal(true);
    // Cleared before the pending close is checked, so that receivers of closeApp() no longer see a
    // running scan.
    scanRunning = false;
    checkPendingClose();
}

void DiskUsageForm::OnClearRAMStart()
{
    Q_EMIT showToolbarSignal(false);
    clearRamRunning = true;
}

void DiskUsageForm::OnClearRAMFinish()
{
    Q_EMIT showToolbarSignal(true);
    clearRamRunning = false;
    checkPendingClose();
}

void DiskUsageForm::checkPendingClose()
{
    if (!closePending)
        return;
    // Reached only from the finish slots, once the work that held up the close has ended.
    Q_EMIT closeApp();
    close();
}
