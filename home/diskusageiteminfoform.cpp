// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageiteminfoform.h"
#include "ui_diskusageiteminfoform.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "shellservices.h"

// Arranges one drive tile's widgets in a single row and passes values in and button presses out.
// The constructor builds the form, empties the icon label and nests the layouts; the setters then
// write straight into the widgets, and both icon setters end in setIconPixmap. The buttons emit
// tileIndex, which the owner must set after construction, since its default 0 would name the first
// drive.
DiskUsageItemInfoForm::DiskUsageItemInfoForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DiskUsageItemInfoForm)
{
    ui->setupUi(this);
    // The icon column shows a picture or nothing: the form's placeholder text
    // would show through wherever the desktop has no icon for the path.
    ui->icon->clear();

    auto *fsColumn = new QVBoxLayout;
    fsColumn->addWidget(ui->fsLabel);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(ui->volumeLabel, 0, Qt::AlignLeft);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(ui->sizeLabel, 0, Qt::AlignRight);
    auto *textRow = new QHBoxLayout;
    textRow->addLayout(nameRow);
    textRow->addLayout(sizeRow);
    auto *usageColumn = new QVBoxLayout;
    usageColumn->setAlignment(Qt::AlignRight);
    usageColumn->addLayout(textRow);
    usageColumn->addWidget(ui->progressBar);

    auto *grid = new QGridLayout(this);
    grid->addWidget(ui->icon, 0, 0);
    grid->addLayout(fsColumn, 0, 1);
    grid->addLayout(usageColumn, 0, 2);
    grid->addWidget(ui->infoButton, 0, 3);
    grid->addWidget(ui->startButton, 0, 4);
}

DiskUsageItemInfoForm::~DiskUsageItemInfoForm()
{
    // Frees just the struct of pointers; the widgets are children of the tile and go with
    // QWidget's destructor.
    delete ui;
}

void DiskUsageItemInfoForm::setVolumeName(const QString &name)
{
    ui->volumeLabel->setText(name);
    ui->volumeLabel->adjustSize();
}

void DiskUsageItemInfoForm::setFileSystemName(const QString &name)
{
    ui->fsLabel->setText(name);
    ui->fsLabel->adjustSize();
}

void DiskUsageItemInfoForm::setSizeText(const QString &text)
{
    ui->sizeLabel->setText(text);
}

void DiskUsageItemInfoForm::setUsedPercent(int percent)
{
    // QProgressBar ignores a value outside its range, so the bar would keep its previous reading.
    ui->progressBar->setValue(percent);
}

void DiskUsageItemInfoForm::setIconFromPath(const QString &path)
{
    setIconPixmap(DiskUsageGlobal::extraLargeShellIcon(path));
}

void DiskUsageItemInfoForm::setIconPixmap(const QPixmap &pixmap)
{
    if (pixmap.isNull())
        return;
    ui->icon->setPixmap(pixmap);
    ui->icon->adjustSize();
}

// Connected by its name through setupUi, as is the Start button's slot, so renaming the slot drops
// the link without a compile error.
void DiskUsageItemInfoForm::on_infoButton_clicked()
{
    Q_EMIT showDetails(tileIndex);
}

void DiskUsageItemInfoForm::on_startButton_clicked()
{
    Q_EMIT startScan(tileIndex);
}
