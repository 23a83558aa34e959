// SPDX-License-Identifier: GPL-3.0-or-later
// Starting scans and the "Recent Scanned Folders" box.
#include "diskusageform.h"
#include "ui_diskusageform.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "clickablelabel.h"
#include "diskusagescanprogressform.h"
#include "pathcompare.h"
#include "scantarget.h"
#include "settingsstore.h"
#include "shellservices.h"

using namespace DiskUsageGlobal;

namespace {

// Turns a chosen folder, a recent entry or a saved scan into a results page and keeps the recent
// list on screen and in the settings store. Clicks and the folder button meet in startScanForPath,
// which checks the target, opens the page, starts the scan, then moves the path to the front,
// stores the list and repaints. Saved scans go through openSavedScan and leave the list alone.
// recentPaths is the shared state: row n shows its entry n - 1.
constexpr int kRecentRows = 5;
const QString kRecentFile = QStringLiteral("RecentFile");

// Long paths keep their start and their end, the parts that tell folders apart.
QString shortenedRecentPath(const QString &path)
{
    // At 36 characters a path stays whole; at 37 it becomes 16 + 3 + 16 = 35, so the result is
    // never longer than 36.
    if (path.size() <= 36)
        return path;
    return path.left(16) + QLatin1String("...") + path.right(16);
}

} // namespace

void DiskUsageForm::createRecentRows()
{
    auto *rows = new QVBoxLayout;
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setAlignment(Qt::AlignTop);
    for (int n = 1; n <= kRecentRows; ++n) {
        auto *iconLabel = new ClickableLabel(ui->recentGroupBox);
        auto *textLabel = new ClickableLabel(ui->recentGroupBox);
        // Both labels of a row share one name, so a click on either finds the same entry.
        // on_RecentPathClicked reads just the last character, which works while kRecentRows is at
        // most 9: "recentLabel10" would read as 0 and be ignored.
        const QString name = QLatin1String("recentLabel") + QString::number(n);
        iconLabel->setObjectName(name);
        textLabel->setObjectName(name);
        iconLabel->setMaximumWidth(20);
        connect(iconLabel, &ClickableLabel::clicked, this, &DiskUsageForm::on_RecentPathClicked);
        connect(textLabel, &ClickableLabel::clicked, this, &DiskUsageForm::on_RecentPathClicked);
        recentIconLabels.append(iconLabel);
        recentTextLabels.append(textLabel);

        auto *row = new QHBoxLayout;
        row->addWidget(iconLabel);
        row->addWidget(textLabel);
        rows->addLayout(row);
    }
    ui->recentGroupBox->setLayout(rows);
    readRecentFolders();
    updateRecentLabels();
}

void DiskUsageForm::startScanForPath(const QString &path)
{
    // A recent folder deleted since, a file, a folder we may not read: say so
    // instead of showing an empty result, and leave the recent list as it is.
    const QString problem = scanTargetProblem(path);
    if (!problem.isEmpty()) {
        showWarning(tr("The folder %1 cannot be scanned: %2").arg(path, problem), tr("Kestrune"));
        return;
    }
    // The page exists and its signals are connected before startScan, so a scan that ends at once
    // still reaches OnScanFinish.
    createResultsPage();
    resultsPage->startScan(path);

    addRecentPath(path);
    // The whole list in one write: one wait for the store, and never half a list.
    QList<std::pair<QString, QString>> values;
    values.reserve(recentPaths.size());
    for (qsizetype i = 0; i < recentPaths.size(); ++i)
        values.append({kRecentFile + QString::number(i + 1), recentPaths.at(i)});
    writeRegStrings(RegRoot::CurrentUser, kSettingsKey, values);
    updateRecentLabels();
}

void DiskUsageForm::createResultsPage()
{
    Q_EMIT showToolbarSignal(false);
    scanRunning = true;

    resultsPage = new DiskUsageScanProgressForm(this);
    connect(resultsPage, &DiskUsageScanProgressForm::backToMain, this, &DiskUsageForm::OnBackToMain);
    connect(resultsPage, &DiskUsageScanProgressForm::scanFinish, this, &DiskUsageForm::OnScanFinish);
    connect(resultsPage, &DiskUsageScanProgressForm::clearRAMStart, this, &DiskUsageForm::OnClearRAMStart);
    connect(resultsPage, &DiskUsageScanProgressForm::clearRAMFinish, this, &DiskUsageForm::OnClearRAMFinish);
    resultsPage->show();
    pageStack->addWidget(resultsPage);
    // Index 1 is the new page only if the stack held exactly one page before addWidget appended
    // this one.
    pageStack->setCurrentIndex(1);
}

void DiskUsageForm::openSavedScan(const QString &fileName)
{
    // resultsPage holds one page; creating another here would overwrite the pointer to the page
    // still in use.
    if (resultsPage)
        return;
    createResultsPage();
    resultsPage->openSavedScan(fileName);
}

// Moves path to the front: A, B, C becomes B, A, C when B is scanned again. path must not refer to
// an element of recentPaths, because removeAt would change or destroy it before prepend reads it.
void DiskUsageForm::addRecentPath(const QString &path)
{
    for (qsizetype i = 0; i < recentPaths.size(); ++i) {
        if (samePath(recentPaths.at(i), path)) {
            recentPaths.removeAt(i);
            break;
        }
    }
    recentPaths.prepend(path);
}

// Gaps close up: if RecentFile2 is empty or its folder is gone, RecentFile3 becomes the second
// entry.
void DiskUsageForm::readRecentFolders()
{
    recentPaths.clear();
    for (int n = 1; n <= kRecentRows; ++n) {
        QString value;
        readRegString(RegRoot::CurrentUser, kSettingsKey, kRecentFile + QString::number(n), value);
        if (!value.isEmpty() && QFileInfo::exists(value))
            recentPaths.append(value);
    }
}

void DiskUsageForm::updateRecentLabels()
{
    for (int row = 0; row < kRecentRows; ++row) {
        ClickableLabel *iconLabel = recentIconLabels.at(row);
        ClickableLabel *textLabel = recentTextLabels.at(row);
        // Rows past the end of the list are hidden, and continue keeps at(row) below within range.
        // With two entries, rows 2 to 4 are hidden.
        if (row >= recentPaths.size()) {
            iconLabel->hide();
            textLabel->hide();
            continue;
        }
        const QString &path = recentPaths.at(row);
        textLabel->setText(shortenedRecentPath(path));
        textLabel->show();
        const QPixmap icon = smallShellIcon(path);
        if (!icon.isNull())
            iconLabel->setPixmap(icon);
        iconLabel->show();
    }
}

void DiskUsageForm::on_RecentPathClicked()
{
    const QObject *label = sender();
    if (!label)
        return;
    bool ok = false;
    const int n = label->objectName().right(1).toInt(&ok);
    // Label numbers start at 1 and list positions at 0: "recentLabel3" gives n = 3 and opens entry
    // 2.
    if (ok && n >= 1 && n <= recentPaths.size()) {
        // A copy: the scan start takes the entry out of the list and puts it first.
        const QString path = recentPaths.at(n - 1);
        startScanForPath(path);
    }
}

void DiskUsageForm::on_selectFolderButton_clicked()
{
    const QString folder = browseForFolder(documentsFolder(), tr("Select folder to scan..."));
    if (!folder.isEmpty())
        startScanForPath(folder);
}

void DiskUsageForm::on_openSavedScanButton_clicked()
{
    const QString file = openFileName(documentsFolder(), tr("Open Saved Scan"),
                                      tr("Saved scans (*.json);;All files (*)"));
    if (!file.isEmpty())
        openSavedScan(file);
}
