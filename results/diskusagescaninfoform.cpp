// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusagescaninfoform.h"
#include "ui_diskusagescaninfoform.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// Arranges the widgets made by setupUi() in a vertically centred column, then passes the owner's
// calls straight on to them. Progress is kept in the bar itself: a step reads its value and writes
// back one more. A click on the button leaves as scanCancel(), and the form stops nothing itself.
DiskUsageScanInfoForm::DiskUsageScanInfoForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DiskUsageScanInfoForm)
{
    ui->setupUi(this);

    auto *iconRow = new QHBoxLayout;
    iconRow->setAlignment(Qt::AlignHCenter);
    iconRow->addWidget(ui->iconLabel);

    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(ui->progressBar);
    progressRow->addWidget(ui->pushButton);

    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignVCenter);
    layout->addLayout(iconRow);
    layout->addWidget(ui->label);
    layout->addWidget(ui->pathLabel);
    layout->addWidget(ui->itemScanLabel);
    layout->addLayout(progressRow);
}

DiskUsageScanInfoForm::~DiskUsageScanInfoForm()
{
    // Frees only the struct of pointers; the widgets are children of this form and go with it.
    delete ui;
}

void DiskUsageScanInfoForm::setTitleText(const QString &text)
{
    ui->label->setText(text);
}

void DiskUsageScanInfoForm::setPathText(const QString &text)
{
    ui->pathLabel->setText(text);
}

void DiskUsageScanInfoForm::setItemCount(int count)
{
    if (count < 0) {
        ui->itemScanLabel->hide();
        return;
    }
    ui->itemScanLabel->setText(QString::number(count) + tr(" items scanned"));
    ui->itemScanLabel->show();
}

void DiskUsageScanInfoForm::setProgressMaximum(int maximum)
{
    ui->progressBar->setMaximum(maximum);
}

void DiskUsageScanInfoForm::stepProgress()
{
    // QProgressBar ignores a value outside its range: with a maximum of 6, a seventh step from 0
    // changes nothing.
    ui->progressBar->setValue(ui->progressBar->value() + 1);
}

void DiskUsageScanInfoForm::disableCancel()
{
    ui->pushButton->setEnabled(false);
}

// Connected by its name in setupUi(), so renaming the slot or the button breaks the link silently.
void DiskUsageScanInfoForm::on_pushButton_clicked()
{
    Q_EMIT scanCancel();
}
