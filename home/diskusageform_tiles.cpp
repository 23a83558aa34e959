// SPDX-License-Identifier: GPL-3.0-or-later
// The Drives and Special Folders tabs. Being written; these keep the page building.
#include "diskusageform.h"

void DiskUsageForm::createDriveTiles() {}
void DiskUsageForm::createFolderTiles() {}
void DiskUsageForm::addFolderTile(int, const QString &, QVBoxLayout *) {}
void DiskUsageForm::OnShowDetails(int) {}
void DiskUsageForm::OnStartScan(int) {}
