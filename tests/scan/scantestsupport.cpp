// SPDX-License-Identifier: GPL-3.0-or-later
#include "scantestsupport.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "diskusageclearramthread.h"
#include "filetypecatalogue.h"
#include "resultcolumns.h"
#include "savedscan.h"
#include "shellfolders.h"

using namespace DiskUsageGlobal;

QString FixtureTree::pathOf(const QString &relative) const
{
    QString path = m_path + kPathSeparator + relative;
    if (kPathSeparator != QLatin1Char('/'))
        path.replace(QLatin1Char('/'), kPathSeparator);
    return path;
}

void sortListing(TDirListing &listing)
{
    std::stable_sort(listing.entries.begin(), listing.entries.end(),
                     [&listing](const TDirEntry &a, const TDirEntry &b) {
                         return listing.name(a) < listing.name(b);
                     });
}

SortedEnumerator::SortedEnumerator(std::unique_ptr<DirEnumerator> inner)
    : m_inner(inner ? std::move(inner) : createDirEnumerator())
{
}

TListResult SortedEnumerator::openTop(const QByteArray &path, TDirListing &listing)
{
    const TListResult listed = m_inner->openTop(path, listing);
    sortListing(listing);
    return listed;
}

TListResult SortedEnumerator::enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing)
{
    if (beforeEnter) {
        const std::string_view name = parent.name(parent.entries[entryIndex]);
        beforeEnter(QByteArray(name.data(), qsizetype(name.size())));
    }
    const TListResult listed = m_inner->enter(parent, entryIndex, listing);
    sortListing(listing);
    return listed;
}

void SortedEnumerator::leave()
{
    m_inner->leave();
}

void SortedEnumerator::endWalk()
{
    m_inner->endWalk();
}

TFolderLook SortedEnumerator::lookAtFolder(const TDirListing &parent, std::size_t entryIndex)
{
    return m_inner->lookAtFolder(parent, entryIndex);
}

ScanRun::ScanRun(const QString &path, bool sorted)
{
    generalModel.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                                            QStringLiteral("File Count"), QStringLiteral("Folder Count"),
                                            QStringLiteral("Size"), QStringLiteral("Path"),
                                            QStringLiteral("Percentage"), QStringLiteral("MaxData"),
                                            QStringLiteral("Index")});
    dataFilesModel.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Total Size (All Files)"),
                                              QStringLiteral("Last Access Time"), QStringLiteral("Path"),
                                              QStringLiteral("Raw Size"), QStringLiteral("Index")});
    dataFileLists.resize(12);
    worker.scanPath = path;
    if (sorted) {
        auto enumerator = std::make_unique<SortedEnumerator>();
        sortedEnumerator = enumerator.get();
        worker.setDirEnumerator(std::move(enumerator));
    }

    QObject::connect(&worker, &DiskUsageWorkerThread::resultReady, &worker,
                     [this] { signalLog << QStringLiteral("resultReady"); });
    QObject::connect(&worker, &DiskUsageWorkerThread::updatePath, &worker,
                     [this](const QString &p) { signalLog << QStringLiteral("updatePath:") + p; });
    QObject::connect(&worker, &DiskUsageWorkerThread::updateTotalSubFolder, &worker, [this](int total) {
        signalLog << QStringLiteral("updateTotalSubFolder:") + QString::number(total);
    });
    QObject::connect(&worker, &DiskUsageWorkerThread::updateScanProgress, &worker,
                     [this] { signalLog << QStringLiteral("updateScanProgress"); });
    QObject::connect(&worker, &DiskUsageWorkerThread::updateTotalItemScan, &worker, [this](int total) {
        signalLog << QStringLiteral("updateTotalItemScan:") + QString::number(total);
    });
}

bool ScanRun::run(int timeoutMs)
{
    QSignalSpy ready(&worker, &DiskUsageWorkerThread::resultReady);
    worker.start();
    // resultReady() is the worker's last act, so a finished thread has sent it. (A
    // spy's wait() can miss a signal sent from another thread before it starts.)
    if (!worker.wait(timeoutMs) || ready.isEmpty())
        return false;
    // Anything queued after resultReady() (there must be nothing) arrives now.
    QCoreApplication::processEvents();
    show(worker.resultTree, worker.resultSummary);
    return true;
}

void ScanRun::show(std::shared_ptr<const ResultTree> tree, std::shared_ptr<const ResultSummary> result)
{
    summary = result;
    if (!tree || !result)
        return;
    generalModel.setResult(tree, result, icons, oneDriveFolder(), largestFirst);
    biggestFiles = result->biggestFiles;
    for (qsizetype i = 0; i < dataFileLists.size() && i < result->dataFileLists.size(); ++i)
        dataFileLists[i] = result->dataFileLists.at(i);
    fillDataFilesModel(dataFilesModel, *result, fileTypeCatalogue, categoryIcons);
}

int ScanRun::lastItemCount() const
{
    for (qsizetype i = signalLog.size() - 1; i >= 0; --i) {
        if (signalLog.at(i).startsWith(QLatin1String("updateTotalItemScan:")))
            return signalLog.at(i).section(QLatin1Char(':'), 1).toInt();
    }
    return 0;
}

int ScanRun::totalSubFolder() const
{
    for (const QString &line : signalLog) {
        if (line.startsWith(QLatin1String("updateTotalSubFolder:")))
            return line.section(QLatin1Char(':'), 1).toInt();
    }
    return -1;
}

QStringList ScanRun::updatedPaths() const
{
    QStringList paths;
    for (const QString &line : signalLog) {
        if (line.startsWith(QLatin1String("updatePath:")))
            paths << line.mid(11);
    }
    return paths;
}

QList<QModelIndex> ScanRun::allRows() const
{
    QList<QModelIndex> rows;
    std::vector<std::pair<QModelIndex, int>> stack{{QModelIndex(), 0}};
    while (!stack.empty()) {
        auto &[parent, next] = stack.back();
        if (next >= generalModel.rowCount(parent)) {
            stack.pop_back();
            continue;
        }
        const QModelIndex child = generalModel.index(next++, 0, parent);
        rows << child;
        stack.push_back({child, 0});
    }
    return rows;
}

QModelIndex ScanRun::rowByPath(const QString &path) const
{
    const QList<QModelIndex> rows = allRows();
    for (const QModelIndex &row : rows) {
        if (value(row, 5).toString() == path)
            return row;
    }
    return {};
}

namespace {

// Everything a tab shows of a scan, as lines, in order.
QStringList shownLines(ScanRun &run)
{
    QStringList lines;
    if (!run.summary)
        return {QStringLiteral("no result")};
    lines << QStringLiteral("items %1").arg(run.summary->itemCount);
    const auto cellText = [](const QModelIndex &cell) {
        if (!cell.isValid())
            return QStringLiteral("-");
        return cell.data(Qt::DisplayRole).toString() + QLatin1Char('|') + toolTipOf(cell) + QLatin1Char('|')
            + QString::fromLatin1(cell.data(NativePathRole).toByteArray().toHex()) + QLatin1Char('|')
            + QString::number(iconOf(cell).cacheKey() ? 1 : 0);
    };
    const ResultTree *tree = run.generalModel.tree().get();
    const QModelIndex top = run.top();
    for (const QModelIndex &row : run.allRows()) {
        QString line = QStringLiteral("row");
        for (int column = 0; column < 9; ++column) {
            // A row's path is its parent's and its own name, composed when read
            // in time growing with the depth: its own part tells it.
            if (column == 5 && row != top) {
                const std::string_view name = tree->name(run.generalModel.recordOf(row));
                line += QStringLiteral(" name:")
                    + QString::fromLatin1(QByteArray(name.data(), qsizetype(name.size())).toHex());
            } else
                line += QLatin1Char(' ') + cellText(row.siblingAtColumn(column));
        }
        lines << line;
    }
    for (const TFileInfo &file : std::as_const(run.biggestFiles))
        lines << QStringLiteral("biggest %1 %2 %3 %4")
                     .arg(file.filePath, QString::fromLatin1(file.nativePath.toHex()))
                     .arg(file.size)
                     .arg(file.lastAccessTime);
    for (qsizetype i = 0; i < run.dataFileLists.size(); ++i) {
        for (const TDataFileInfo &file : std::as_const(run.dataFileLists.at(i).files))
            lines << QStringLiteral("data %1 %2 %3 %4 %5 %6 %7")
                         .arg(i)
                         .arg(file.fileName, file.folderPath, file.sizeText, file.lastAccessText)
                         .arg(file.index)
                         .arg(QString::fromLatin1(file.nativePath.toHex()));
    }
    const QStandardItemModel &categories = run.dataFilesModel;
    for (int row = 0; row < categories.rowCount(); ++row) {
        QString line = QStringLiteral("category");
        for (int column = 0; column < categories.columnCount(); ++column)
            line += QLatin1Char(' ') + cellText(categories.index(row, column));
        lines << line;
    }
    for (const TFolderProblem &problem : std::as_const(run.summary->unreadableFolders))
        lines << QStringLiteral("unreadable ") + problem.path() + QLatin1Char(' ') + problem.reason();
    for (const TFolderProblem &problem : std::as_const(run.summary->notEnteredFolders))
        lines << QStringLiteral("not entered ") + problem.path() + QLatin1Char(' ') + problem.reason();
    return lines;
}

} // namespace

QString roundTripDifference(ScanRun &run)
{
    if (!run.worker.resultTree)
        return QStringLiteral("the scan left no result tree");
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("scan.json"));
    QString saveError;
    if (!saveScanFile(*run.worker.resultTree, file, {}, &saveError))
        return QStringLiteral("not saved: ") + saveError;
    SavedScanError openError;
    std::shared_ptr<const ResultTree> opened = openScanFile(file, nullptr, &openError);
    if (!opened)
        return QStringLiteral("not opened: ") + openError.text();
    // The tabs of the opened scan, made as the results page makes them.
    const QString scanPath = decodeFileName(opened->name(ResultTree::kRoot));
    auto summary = std::make_shared<ResultSummary>();
    summary->derive(*opened, scanPath, fileTypeCatalogue, run.worker.sizeMode);
    ScanRun again(scanPath, false);
    again.icons = run.icons;
    again.categoryIcons = run.categoryIcons;
    again.largestFirst = run.largestFirst;
    again.show(opened, summary);
    const QStringList expected = shownLines(run);
    const QStringList actual = shownLines(again);
    for (qsizetype i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        if (expected.value(i) != actual.value(i))
            return QStringLiteral("line %1: scanned \"%2\", opened \"%3\"").arg(i).arg(expected.value(i), actual.value(i));
    }
    return {};
}
