// SPDX-License-Identifier: GPL-3.0-or-later
// The Website, About and Upgrade buttons. Being written; these keep the page building.
#include "diskusageform.h"

void DiskUsageForm::on_websiteButton_clicked() {}
void DiskUsageForm::on_aboutButton_clicked() {}
void DiskUsageForm::on_upgradeButton_clicked() {}
