// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "driveinfo.h"

class QStackedLayout;
class QVBoxLayout;
class ClickableLabel;
class DiskUsageOptionsForm;
class DiskUsageScanProgressForm;

namespace Ui {
class DiskUsageForm;
}

// The home page and page switcher. Page 0 of its own stack is the home content
// (tool buttons, the Drives, Special Folders and Options tabs, the recent folders);
// page 1 is the results page of the scan in progress while one exists.
class DiskUsageForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageForm)

public:
    explicit DiskUsageForm(QWidget *parent = nullptr);
    ~DiskUsageForm() override;

    // A scan started here has not yet reported scanFinish().
    bool scanRunning = false;
    // The results page is releasing a finished scan's memory.
    bool clearRamRunning = false;

    bool closePending = false;
    // The home page's state, in the order the page builds it. Public so that the
    // main window and the tests can follow the page; only the page writes it.
    QStackedLayout *pageStack = nullptr;
    QList<DiskUsageGlobal::TDriveInfo> drives;
    QString specialFolders[6];
    DiskUsageScanProgressForm *resultsPage = nullptr;
    DiskUsageOptionsForm *optionsForm = nullptr;
    QList<QString> recentPaths;               // most recent first
    QList<ClickableLabel *> recentIconLabels; // five rows
    QList<ClickableLabel *> recentTextLabels;

    // Records a refused close and asks the results page to stop; does nothing
    // when no results page exists.
    void requestClose();

    // Starts a scan of path as a click on its tile or recent row does (the
    // command line's way in), after checking that it can be scanned.
    void startScanForPath(const QString &path);
    // Opens the saved scan in fileName on a results page of its own; a file
    // that cannot be read is reported there and changes nothing. Saved scans
    // never enter the recent folders.
    void openSavedScan(const QString &fileName);

Q_SIGNALS:
    void showToolbarSignal(bool show);
    void closeApp();

private Q_SLOTS:
    void OnShowDetails(int diskIndex);
    void OnStartScan(int diskIndex);
    void OnBackToMain();
    void OnScanFinish();
    void OnClearRAMStart();
    void OnClearRAMFinish();
    void on_selectFolderButton_clicked();
    void on_openSavedScanButton_clicked();
    void on_websiteButton_clicked();
    void on_aboutButton_clicked();
    void on_RecentPathClicked();
    void on_tabWidget_currentChanged(int index);
    void on_upgradeButton_clicked();

private:
    Ui::DiskUsageForm *ui = nullptr;

    void checkPendingClose();

    // Drive and folder tiles (diskusageform_tiles.cpp).
    void createDriveTiles();
    void createFolderTiles();
    void addFolderTile(int index, const QString &path, QVBoxLayout *layout);

    // Scan start and recent folders (diskusageform_recent.cpp).
    void createRecentRows();
    // A results page in the stack, shown, connected to the home page.
    void createResultsPage();
    void addRecentPath(const QString &path);
    void readRecentFolders();
    void updateRecentLabels();

    // The Options tab (diskusageform_options.cpp).
    void createOptionsPage();
};
