// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageaddfiletypesdialog.h"
#include "ui_diskusageaddfiletypesdialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

DiskUsageAddFileTypesDialog::DiskUsageAddFileTypesDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DiskUsageAddFileTypesDialog)
{
    ui->setupUi(this);
    // Escape and the window frame close the dialog without Cancel; it must not
    // then linger hidden until its parent goes.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setAlignment(Qt::AlignRight);
    buttonRow->addWidget(ui->OKButton);
    buttonRow->addWidget(ui->CancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(ui->TitleLabel);
    layout->addWidget(ui->FileTypeLineEdit);
    layout->addLayout(buttonRow);
}

DiskUsageAddFileTypesDialog::~DiskUsageAddFileTypesDialog()
{
    delete ui;
}

void DiskUsageAddFileTypesDialog::on_CancelButton_clicked()
{
    deleteLater();
}

void DiskUsageAddFileTypesDialog::on_OKButton_clicked()
{
    // The editor decides what to make of the text; nothing is trimmed here.
    Q_EMIT newExtension(ui->FileTypeLineEdit->text());
    deleteLater();
}
