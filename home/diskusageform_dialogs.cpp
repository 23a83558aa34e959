// SPDX-License-Identifier: GPL-3.0-or-later
// The Website, About and Upgrade buttons of the home page.
#include "diskusageform.h"

#include <QPointer>

#include "aboutdialog.h"
#include "shellservices.h"
#include "upgradedialog.h"
#include "webaddresses.h"

void DiskUsageForm::on_websiteButton_clicked()
{
    DiskUsageGlobal::openWebAddress(DiskUsageGlobal::configuredWebSiteAddress());
}

void DiskUsageForm::on_aboutButton_clicked()
{
    QPointer<AboutDialog> dialog = new AboutDialog(this);
    dialog->exec();
    // Close deletes the dialog itself; one closed by its frame is only hidden.
    delete dialog;
}

void DiskUsageForm::on_upgradeButton_clicked()
{
    QPointer<UpgradeDialog> dialog = new UpgradeDialog(this);
    dialog->exec();
    delete dialog;
}
