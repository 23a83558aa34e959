// SPDX-License-Identifier: GPL-3.0-or-later
// The Options tab. Being written; these keep the page building.
#include "diskusageform.h"

void DiskUsageForm::createOptionsPage() {}
void DiskUsageForm::on_tabWidget_currentChanged(int) {}
