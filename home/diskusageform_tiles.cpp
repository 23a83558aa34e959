// SPDX-License-Identifier: GPL-3.0-or-later
// The Drives and Special Folders tabs: one tile per fixed drive and per special
// folder, and what their buttons start.
#include "diskusageform.h"
#include "ui_diskusageform.h"

#include <iterator>

#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>

#include "diskusagedetailinfodialog.h"
#include "diskusagefolderinfoform.h"
#include "diskusageiteminfoform.h"
#include "driveicon.h"
#include "driveinfo.h"
#include "shellfolders.h"

// Lists the fixed drives, lays out one tile for each, does the same for six special folders, and
// acts on the tiles' buttons. The signals of a tile carry its tileIndex back to OnShowDetails or
// OnStartScan, which look it up in drives or specialFolders. Those lists must therefore keep their
// order while the tiles exist. Accepted scans go on to startScanForPath.
void DiskUsageForm::createDriveTiles()
{
    DiskUsageGlobal::listFixedDrives(drives);

    auto *layout = new QVBoxLayout;
    for (int i = 0; i < drives.size(); ++i) {
        const DiskUsageGlobal::TDriveInfo &drive = drives.at(i);
        auto *tile = new DiskUsageItemInfoForm(ui->tab);
        // SIGNAL and SLOT connect by text at run time: a renamed signal or slot still compiles,
        // but the button then does nothing.
        connect(tile, SIGNAL(showDetails(int)), this, SLOT(OnShowDetails(int)));
        connect(tile, SIGNAL(startScan(int)), this, SLOT(OnStartScan(int)));
        tile->tileIndex = i;
        tile->setVolumeName(drive.name);
        tile->setFileSystemName(drive.fileSystem);
        tile->setSizeText(DiskUsageGlobal::driveTileSizeText(drive));
        tile->setUsedPercent(DiskUsageGlobal::driveTileUsedPercent(drive));
        tile->setIconPixmap(DiskUsageGlobal::driveTileIcon(drive));
        layout->addWidget(tile);
    }
    layout->setAlignment(Qt::AlignTop);
    ui->tab->setLayout(layout);
}

void DiskUsageForm::createFolderTiles()
{
    // The positions here are the indexes the tiles send back.
    specialFolders[0] = DiskUsageGlobal::documentsFolder();
    specialFolders[1] = DiskUsageGlobal::downloadsFolder();
    specialFolders[2] = DiskUsageGlobal::musicFolder();
    specialFolders[3] = DiskUsageGlobal::picturesFolder();
    specialFolders[4] = DiskUsageGlobal::videosFolder();
    specialFolders[5] = DiskUsageGlobal::profileFolder();

    auto *layout = new QVBoxLayout;
    layout->setAlignment(Qt::AlignTop);
    for (int i = 0; i < 6; ++i)
        addFolderTile(i, specialFolders[i], layout);
    ui->tab_2->setLayout(layout);
}

void DiskUsageForm::addFolderTile(int index, const QString &path, QVBoxLayout *layout)
{
    auto *tile = new DiskUsageFolderInfoForm(ui->tab_2);
    connect(tile, SIGNAL(startScan(int)), this, SLOT(OnStartScan(int)));
    tile->tileIndex = index;
    tile->setFolderName(QFileInfo(path).fileName());
    tile->setFolderPath(path);
    tile->setIconFromPath(path);
    layout->addWidget(tile);
}

void DiskUsageForm::OnShowDetails(int diskIndex)
{
    if (diskIndex < 0 || diskIndex >= drives.size())
        return;
    // exec runs a nested event loop in which the dialog can be destroyed with its parent; QPointer
    // then turns null and the delete below does nothing.
    QPointer<DiskUsageDetailInfoDialog> dialog = new DiskUsageDetailInfoDialog(this);
    dialog->setDriveInfo(drives.at(diskIndex));
    dialog->exec();
    // Closing only hides the dialog; without this every look at the details would
    // leave one behind as a child of the page.
    delete dialog;
}

void DiskUsageForm::OnStartScan(int diskIndex)
{
    QString path;
    // Drive and folder tiles share this slot and both number from 0, so the current tab decides
    // the list: index 2 is the third drive on tab 0 and the music folder on another tab. The
    // Drives tab must stay first.
    if (ui->tabWidget->currentIndex() != 0) {
        if (diskIndex < 0 || diskIndex >= int(std::size(specialFolders)))
            return;
        path = specialFolders[diskIndex];
    } else {
        if (diskIndex < 0 || diskIndex >= drives.size())
            return;
        path = DiskUsageGlobal::driveScanPath(drives.at(diskIndex).rootPath);
    }
    startScanForPath(path);
}
