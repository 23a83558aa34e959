// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSignalSpy>
#include <QString>

#include "diskusagescanprogressform.h"
#include "sizemode.h"

// Scans path on page and waits for the scan's end; false when it never came.
// The fixtures' files are sparse: they take no blocks on the disk, so the
// page counts file sizes.
inline bool scanPageAndWait(DiskUsageScanProgressForm &page, const QString &path, int timeoutMs = 20000)
{
    QSignalSpy finished(&page, &DiskUsageScanProgressForm::scanFinish);
    page.sizeMode = DiskUsageGlobal::SizeMode::FileSize;
    page.startScan(path);
    return finished.wait(timeoutMs);
}
