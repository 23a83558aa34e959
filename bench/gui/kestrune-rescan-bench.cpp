// SPDX-License-Identifier: GPL-3.0-or-later
// Rescan Folder on the real results page, offscreen: the time from the
// action to the page showing the changed result, against a fresh headless
// scan (walk and summary) of the same folder alone, and the GUI thread's
// longest wait meanwhile.
//
//   kestrune-rescan-bench [--runs N] FOLDER SUBFOLDER
//
// SUBFOLDER is the name of one of FOLDER's own subfolders. Medians of N runs
// (default 5), each pair run back to back. Not part of the program.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTreeView>

#include "diskusagescanprogressform.h"
#include "diskusageworkerthread.h"
#include "filetypecatalogue.h"
#include "resultcolumns.h"
#include "tickwatch.h"
#include "ui_diskusagescanprogressform.h"

using namespace DiskUsageGlobal;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double headlessScanMs(const QString &folder)
{
    QElapsedTimer clock;
    DiskUsageWorkerThread worker;
    worker.scanPath = folder;
    clock.start();
    worker.start();
    worker.wait();
    return double(clock.nsecsElapsed()) / 1e6;
}

// The row of the scanned folder's subfolder at path; invalid when none.
QModelIndex childRow(const QAbstractItemModel &model, const QString &path)
{
    const QModelIndex top = model.index(0, 0);
    for (int row = 0; row < model.rowCount(top); ++row) {
        const QModelIndex child = model.index(row, 0, top);
        if (child.siblingAtColumn(column(GeneralColumn::Path)).data().toString() == QDir::toNativeSeparators(path))
            return child;
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 5;
    if (args.size() >= 2 && args.first() == QLatin1String("--runs")) {
        runs = std::max(1, args.at(1).toInt());
        args = args.mid(2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: kestrune-rescan-bench [--runs N] FOLDER SUBFOLDER\n");
        return 2;
    }
    const QString folder = QDir(args.at(0)).absolutePath();
    const QString sub = QDir(folder).filePath(args.at(1));
    buildDefaultCatalogue();
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    headlessScanMs(folder);   // the caches warmed
    DiskUsageScanProgressForm page;
    page.resize(1132, 597);
    page.show();
    QSignalSpy finished(&page, &DiskUsageScanProgressForm::scanFinish);
    page.startScan(folder);
    if (!finished.wait(600000)) {
        std::fprintf(stderr, "kestrune-rescan-bench: the scan never ended\n");
        return 1;
    }
    std::printf("tree %s: %d entries; rescanning %s\n", qPrintable(folder), page.resultSummary->itemCount,
                qPrintable(sub));

    TickWatch ticks;
    std::vector<double> fresh;
    std::vector<double> rescans;
    std::vector<double> gaps;
    for (int run = 0; run < runs; ++run) {
        fresh.push_back(headlessScanMs(sub));
        const QModelIndex row = childRow(page.generalModel, sub);
        if (!row.isValid()) {
            std::fprintf(stderr, "kestrune-rescan-bench: %s is no subfolder of %s\n", qPrintable(sub),
                         qPrintable(folder));
            return 1;
        }
        page.form()->treeView->setCurrentIndex(row);
        page.form()->treeView->setFocus();
        QSignalSpy changed(&page, &DiskUsageScanProgressForm::resultChanged);
        QElapsedTimer clock;
        ticks.begin();
        clock.start();
        page.rescanAction->trigger();
        if (!changed.wait(600000)) {
            std::fprintf(stderr, "kestrune-rescan-bench: the rescan never ended\n");
            return 1;
        }
        rescans.push_back(double(clock.nsecsElapsed()) / 1e6);
        gaps.push_back(ticks.end());
        std::printf("run %d: fresh headless scan %.1f ms, Rescan Folder %.1f ms (%.2f x), longest GUI wait %.1f ms\n",
                    run + 1, fresh.back(), rescans.back(), rescans.back() / fresh.back(), gaps.back());
    }
    std::printf("median: fresh headless scan %.1f ms, Rescan Folder %.1f ms (%.2f x), longest GUI wait %.1f ms\n",
                median(fresh), median(rescans), median(rescans) / median(fresh), median(gaps));
    return 0;
}
