// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusagefolderinfoform.h"
#include "ui_diskusagefolderinfoform.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "shellservices.h"

// Lays out one folder tile and fills its labels and icon through the setters. A press on Start is
// turned into startScan() with the tile's own index, so tileIndex must be set before the button
// can be used. The tile itself starts no scan.
DiskUsageFolderInfoForm::DiskUsageFolderInfoForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DiskUsageFolderInfoForm)
{
    ui->setupUi(this);
    // The icon column shows a picture or nothing: the form's placeholder text
    // would show through wherever the desktop has no icon for the path.
    ui->icon->clear();

    auto *textColumn = new QVBoxLayout;
    textColumn->setAlignment(Qt::AlignTop);
    textColumn->addWidget(ui->folderNameLabel);
    textColumn->addWidget(ui->folderPathLabel);

    auto *row = new QHBoxLayout(this);
    row->addWidget(ui->icon);
    row->addLayout(textColumn);
    row->addWidget(ui->startButton);
}

DiskUsageFolderInfoForm::~DiskUsageFolderInfoForm()
{
    delete ui;
}

void DiskUsageFolderInfoForm::setFolderName(const QString &name)
{
    ui->folderNameLabel->setText(name);
    // The label is resized to the new text at once rather than at the next layout pass.
    ui->folderNameLabel->adjustSize();
}

void DiskUsageFolderInfoForm::setFolderPath(const QString &path)
{
    ui->folderPathLabel->setText(path);
    ui->folderPathLabel->adjustSize();
}

void DiskUsageFolderInfoForm::setIconFromPath(const QString &path)
{
    const QPixmap pixmap = DiskUsageGlobal::extraLargeShellIcon(path);
    // Without this return, a null pixmap would wipe an icon set earlier.
    if (pixmap.isNull())
        return;
    ui->icon->setPixmap(pixmap);
    ui->icon->adjustSize();
}

void DiskUsageFolderInfoForm::on_startButton_clicked()
{
    // The index is read at the click, so a later change of tileIndex takes effect.
    Q_EMIT startScan(tileIndex);
}
