// SPDX-License-Identifier: GPL-3.0-or-later
#include "exportscan.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>

#include "console.h"
#include "diskusageworkerthread.h"
#include "exclusionsettings.h"
#include "filetypecatalogue.h"
#include "savedscan.h"
#include "scantarget.h"

using namespace DiskUsageGlobal;

namespace {

// Runs one scan to its end without a window and writes the result tree to a file, reporting on
// stderr. The target is checked and the settings are loaded before the worker thread starts; a
// local event loop then delivers its signals until it finishes. The tree is moved out of the
// worker and handed to the save. Each failure handled here prints a message and returns 2.
void printError(const QString &text)
{
    std::fprintf(stderr, "kestrune: %s\n", qPrintable(text));
}

} // namespace

int exportScan(const QString &path, const QString &saveFile, bool quiet)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("ExportScan", text); };
    const bool progress = !quiet && Console::stderrIsTerminal();
    const QString problem = scanTargetProblem(path);
    if (!problem.isEmpty()) {
        printError(tr("The folder %1 cannot be scanned: %2").arg(path, problem));
        return 2;
    }
    // The scan counts by the user's categories and leaves out the user's
    // excluded folders, as the window's scan would.
    loadFileTypeCatalogue();
    readStoredExcludeSettings();

    // Only the result tree is made: no tab is shown, so no row is built.
    std::shared_ptr<ResultTree> tree;
    {
        DiskUsageWorkerThread worker;
        worker.scanPath = path;
        QEventLoop loop;
        // Connected before start(). The signal comes from the worker's thread and is queued to
        // this one, so even a scan that ends before exec() still stops the loop.
        QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
        if (progress) {
            // With loop as the context object the lambda runs on this thread, not on the worker's.
            QObject::connect(&worker, &DiskUsageWorkerThread::updateTotalItemScan, &loop, [&path](int items) {
                std::fprintf(stderr, "\rScanning %s: %d items", qPrintable(path), items);
                std::fflush(stderr);
            });
        }
        worker.start();
        loop.exec();
        // finished() is emitted shortly before the thread has really ended; a QThread must not be
        // destroyed while it still runs.
        worker.wait();
        tree = std::move(worker.resultTree);
        if (progress)
            std::fprintf(stderr, "\n");
        // An unreadable top folder still yields a tree, so it is caught here before an empty
        // result is saved. A null tree is left to the test after the block.
        if (tree && tree->entry(ResultTree::kRoot).state() == TFolderState::Unreadable) {
            printError(tr("The folder %1 could not be read: %2")
                           .arg(path, folderStateText(tree->listResult(ResultTree::kRoot))));
            return 2;
        }
    }
    if (!tree) {
        printError(tr("The scan of %1 holds more entries than a saved scan can.").arg(path));
        return 2;
    }

    SavedScanInfo info;
    info.progname = QStringLiteral("kestrune");
    info.progver = QCoreApplication::applicationVersion();
    info.timestamp = tree->scanTime;
    QString error;
    const std::size_t total = tree->size();
    const bool saved = saveScanFile(*tree, saveFile, info, &error, nullptr, [progress, total](quint64 written) {
        if (progress) {
            std::fprintf(stderr, "\rSaving: %llu of %zu entries", static_cast<unsigned long long>(written), total);
            std::fflush(stderr);
        }
    });
    if (progress)
        std::fprintf(stderr, "\n");
    if (!saved) {
        printError(error);   // it names the file and the cause
        return 2;
    }
    return 0;
}
