// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a result in the saved-scan format and opening one again: both run on
// a thread of their own while the page shows how far they are.
#include "diskusagescanprogressform.h"
#include "ui_diskusagescanprogressform.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include "diskusagescaninfoform.h"
#include "diskusageworkerthread.h"
#include "filetypecatalogue.h"
#include "shellservices.h"

using namespace DiskUsageGlobal;

namespace {

// Runs opening, saving and re-measuring a result as jobs on a worker thread, one at a time.
// startFileThread() starts a job, which leaves its outcome in members such as openedTree,
// openedSummary or saveError; the job's finishing slot then calls endFileThread() and takes that
// outcome over on the page's thread. Progress travels through the atomic fileProgress, which a
// timer polls. A non-null fileThread means a job is running, and neither a save nor a change of
// size mode starts during one.
constexpr int kFileProgressMilliseconds = 100;

// The name a saved scan of scanPath is offered under: the folder's own name
// (or a drive's letter), and the format's usual ending.
QString suggestedFileName(const QString &scanPath)
{
    QString name = QFileInfo(scanPath).fileName();
    if (name.isEmpty()) {
        // Reached when the path ends in a separator. "D:/" gives "D", while "/" has no letter or
        // digit and falls through to "root".
        for (const QChar c : scanPath) {
            if (c.isLetterOrNumber())
                name += c;
        }
    }
    if (name.isEmpty())
        name = QStringLiteral("root");
    QString folder = documentsFolder();
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(name + QStringLiteral(".json"));
}

} // namespace

// For a fresh scan a path that is not empty is enough, and the disk is not asked. A saved scan may
// describe files that are gone or on another machine, so there the file must exist now.
bool DiskUsageScanProgressForm::reachable(const QByteArray &nativePath) const
{
    if (nativePath.isEmpty())
        return false;
    return !savedScan || QFileInfo::exists(QFile::decodeName(nativePath));
}

void DiskUsageScanProgressForm::showFileProgress()
{
    // Relaxed order is enough, as the number is only displayed and no other data is read on the
    // strength of it.
    const qint64 done = fileProgress.load(std::memory_order_relaxed);
    if (saving) {
        // Clamped to the bar's maximum while still 64 bits wide, so the cast to int cannot
        // overflow.
        saveProgress->setValue(int(std::min<qint64>(done, saveProgress->maximum())));
    } else if (scanInfoForm) {
        // Read progress in mebibytes of the file: the entries are not known ahead.
        scanInfoForm->setItemCount(int(done / (1024 * 1024)));
    }
}

void DiskUsageScanProgressForm::openSavedScan(const QString &fileName)
{
    savedScan = true;
    savedScanFile = fileName;
    if (scanInfoForm) {
        scanInfoForm->setTitleText(tr("Opening saved scan. Please wait ..."));
        scanInfoForm->setPathText(QDir::toNativeSeparators(fileName));
        scanInfoForm->setProgressMaximum(0);
    }
    startFileThread(
        [this, fileName] {
            std::shared_ptr<const ResultTree> tree =
                openScanFile(fileName, &savedScanInfo, &openError, &fileStop,
                             [this](qint64 bytes) { fileProgress.store(bytes, std::memory_order_relaxed); });
            if (!tree)
                return;
            // The tabs are made from the file's entries alone: the disk is
            // never looked at, and the file already holds what its scan's
            // exclusions left out.
            auto summary = std::make_shared<ResultSummary>();
            if (!summary->derive(*tree, decodeFileName(tree->name(ResultTree::kRoot)), fileTypeCatalogue, sizeMode, &fileStop))
                return;
            for (qsizetype i = 0; i < fileTypeCatalogue.size(); ++i)
                fileTypeCatalogue[i].totalSize = summary->categoryTotals[std::size_t(i)];
            // Set together and only after both steps succeed, so handleSavedScanRead() can take a
            // non-null openedSummary to mean that the tree is there too.
            openedTree = std::move(tree);
            openedSummary = std::move(summary);
        },
        &DiskUsageScanProgressForm::handleSavedScanRead);
}

// Runs work on a new thread and then the finished slot on the page's thread. No other job may be
// running, since fileThread is overwritten.
void DiskUsageScanProgressForm::startFileThread(std::function<void()> work,
                                                void (DiskUsageScanProgressForm::*finished)())
{
    // Reset before the thread starts, so the timer does not show the last job's count and an old
    // stop request does not end the new job.
    fileProgress = 0;
    fileStop = false;
    fileThread = QThread::create(std::move(work));
    fileThread->setParent(this);
    // Connected before start(), or a very short job could finish unheard.
    connect(fileThread, &QThread::finished, this, finished);
    if (!fileProgressTimer) {
        fileProgressTimer = new QTimer(this);
        connect(fileProgressTimer, &QTimer::timeout, this, &DiskUsageScanProgressForm::showFileProgress);
    }
    fileProgressTimer->start(kFileProgressMilliseconds);
    fileThread->start();
}

// Called first by each finishing slot. The thread object goes by deleteLater() because its own
// signal led here, and the null pointer lets the next job start.
void DiskUsageScanProgressForm::endFileThread()
{
    fileProgressTimer->stop();
    fileThread->deleteLater();
    fileThread = nullptr;
}

void DiskUsageScanProgressForm::handleSavedScanRead()
{
    endFileThread();
    if (!openedSummary || stopRequested || leaveRequested) {
        // Nothing was shown and nothing changes: the page leaves as a
        // cancelled scan does.
        if (!openedTree && !stopRequested && !leaveRequested)
            showWarning(tr("The saved scan %1 cannot be opened: %2")
                            .arg(QDir::toNativeSeparators(savedScanFile), openError.text()),
                        tr("Open Saved Scan"));
        openedTree.reset();
        openedSummary.reset();
        leaveRequested = true;
        finishScan(false);
        return;
    }
    // Moving leaves both opened members null, which matters because a later job that fails is
    // recognised by openedSummary still being null.
    resultTree = std::move(openedTree);
    resultSummary = std::move(openedSummary);
    const QString path = resultSummary->scanPath;
    // A timestamp of 0 or less counts as no date, and the label then names the path alone.
    const QString date = savedScanInfo.timestamp > 0
        ? QDateTime::fromSecsSinceEpoch(savedScanInfo.timestamp).toString(Qt::TextDate)
        : QString();
    savedScanLabel->setText(date.isEmpty() ? tr("Saved scan of %1").arg(path)
                                           : tr("Saved scan of %1, %2").arg(path, date));
    savedScanLabel->show();
    showResult();
}

void DiskUsageScanProgressForm::changeSizeMode(SizeMode mode)
{
    if (!resultTree || !resultSummary || fileThread || mode == resultSummary->mode)
        return;
    sizeMode = mode;
    writeSizeMode(mode);
    ui->saveScanButton->setEnabled(false);
    ui->backButton->setEnabled(false);
    sizeModeBox->setEnabled(false);
    // The worker gets its own reference to the tree and copies of the path and catalogue, so it
    // does not read the page's members for them.
    std::shared_ptr<const ResultTree> tree = resultTree;
    const QString path = resultSummary->scanPath;
    const QList<TFileTypeCategory> catalogue = fileTypeCatalogue;
    startFileThread(
        [this, tree, path, catalogue, mode] {
            auto summary = std::make_shared<ResultSummary>();
            if (summary->derive(*tree, path, catalogue, mode, &fileStop))
                openedSummary = std::move(summary);
        },
        &DiskUsageScanProgressForm::handleSizeModeChanged);
}

void DiskUsageScanProgressForm::handleSizeModeChanged()
{
    endFileThread();
    ui->saveScanButton->setEnabled(true);
    ui->backButton->setEnabled(true);
    sizeModeBox->setEnabled(true);
    // A job stopped or overtaken by leaving drops its summary, and resultSummary stays the one
    // already shown.
    if (!openedSummary || stopRequested || leaveRequested) {
        openedSummary.reset();
        return;
    }
    resultSummary = std::move(openedSummary);
    for (qsizetype i = 0; i < fileTypeCatalogue.size(); ++i)
        fileTypeCatalogue[i].totalSize = resultSummary->categoryTotals[std::size_t(i)];
    showResult(false);
    // Sent last: the treemap's changeResult() answers it by looking up rows and reading
    // resultSummary, so both must be the new ones by then.
    Q_EMIT resultChanged();
}

void DiskUsageScanProgressForm::on_saveScanButton_clicked()
{
    if (!resultTree || fileThread)
        return;
    const QString scanPath = decodeFileName(resultTree->name(ResultTree::kRoot));
    const QString fileName = saveFileName(suggestedFileName(scanPath), tr("Save Scan"),
                                          tr("Saved scans (*.json);;All files (*)"));
    // An empty name means no file was chosen; nothing has been changed yet, so there is nothing to
    // undo.
    if (fileName.isEmpty())
        return;
    SavedScanInfo info;
    info.progname = QStringLiteral("kestrune");
    info.progver = QStringLiteral(KESTRUNE_VERSION);
    // Saving an opened scan again keeps the time stored in its file, not the time of this save.
    info.timestamp = savedScan ? savedScanInfo.timestamp : resultTree->scanTime;

    ui->saveScanButton->setEnabled(false);
    ui->backButton->setEnabled(false);
    // The bar counts in int, so 3,000,000,000 entries give a maximum of 2,147,483,647, where
    // showFileProgress() then holds the value.
    saveProgress->setRange(0, int(std::min<std::size_t>(resultTree->size(), std::size_t(INT_MAX))));
    saveProgress->setValue(0);
    saveProgress->show();
    // Tells showFileProgress() that the count is now entries for the bar, not bytes read.
    saving = true;
    // Cleared because handleScanSaved() takes any text here as a failure, and an earlier save may
    // have left one.
    saveError.clear();
    std::shared_ptr<const ResultTree> tree = resultTree;
    startFileThread(
        [this, tree, fileName, info] {
            saveScanFile(*tree, fileName, info, &saveError, &fileStop, [this](quint64 entries) {
                fileProgress.store(qint64(entries), std::memory_order_relaxed);
            });
        },
        &DiskUsageScanProgressForm::handleScanSaved);
}

void DiskUsageScanProgressForm::handleScanSaved()
{
    endFileThread();
    saving = false;
    saveProgress->hide();
    ui->saveScanButton->setEnabled(true);
    ui->backButton->setEnabled(true);
    if (!saveError.isEmpty())
        showWarning(saveError, tr("Save Scan"));   // it names the file and the cause
}
