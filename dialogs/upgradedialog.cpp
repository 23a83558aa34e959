// SPDX-License-Identifier: GPL-3.0-or-later
#include "upgradedialog.h"
#include "ui_upgradedialog.h"

#include "shellservices.h"
#include "webaddresses.h"

UpgradeDialog::UpgradeDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::UpgradeDialog)
{
    ui->setupUi(this);
}

UpgradeDialog::~UpgradeDialog()
{
    delete ui;
}

void UpgradeDialog::on_closeButton_clicked()
{
    // Deletion waits for the event loop, as the button's click is still being handled here; the
    // dialog must therefore be created with new.
    deleteLater();
}

void UpgradeDialog::on_upgradeButton_clicked()
{
    // The address is empty when the configured host is not valid.
    DiskUsageGlobal::openWebAddress(DiskUsageGlobal::configuredShopAddress());
}

void UpgradeDialog::on_downloadButton_clicked()
{
    DiskUsageGlobal::openWebAddress(DiskUsageGlobal::configuredProductPageAddress());
}
