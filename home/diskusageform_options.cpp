// SPDX-License-Identifier: GPL-3.0-or-later
// The Options tab: the page that edits the catalogue and the exclusions, and the
// question about its unsaved changes whenever the tab changes.
#include "diskusageform.h"
#include "ui_diskusageform.h"

#include <QLayout>

#include "diskusageoptionsform.h"
#include "shellservices.h"

void DiskUsageForm::createOptionsPage()
{
    optionsForm = new DiskUsageOptionsForm(ui->tabOptions);
    optionsForm->initOptionsPage();
    optionsForm->show();
    if (QLayout *layout = ui->tabOptions->layout())
        layout->addWidget(optionsForm);
}

// Asked on every change of tab, whichever tab is left or entered, while changes are
// unsaved; No leaves them in the page and the question comes again next time.
void DiskUsageForm::on_tabWidget_currentChanged(int)
{
    if (!optionsForm || !optionsForm->hasUnsavedChanges())
        return;
    if (DiskUsageGlobal::askYesNo(
            tr("There are unsaved changes in the Options page. Do you want to save the changes now?"),
            tr("Confirm to save changes")))
        optionsForm->on_saveButton_clicked();
}
