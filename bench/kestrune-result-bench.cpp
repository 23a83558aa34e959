// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of a result after the scan, on trees made up in memory. Each part
// runs in a process of its own, so that its peak memory is its own:
//
//   kestrune-result-bench [FOLDERS]         working the summary out (a scan's
//       tail, and a switch of the measure; on one thread and in parts), the
//       General model's first rows, a folder of 10,000 entries taken out and
//       a folder walked again, each change's summary taking the rest over
//       (100,000 folders: 1,000,001 entries)
//   kestrune-result-bench --wide [COUNT]    one folder of COUNT (200,000)
//       subfolders expanded in a tree view (to its rows shown), its rows sorted
//       by name and by size
//   kestrune-result-bench --page [FOLDERS]  the results page on a tree of
//       FOLDERS (400,000: 4,000,001 entries): the result shown, a header click
//       on each of Name and Size, and the GUI thread's longest wait in each
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <cstring>
#include <tuple>

#include "diskusagescanprogressform.h"
#include "diskusageworkerthread.h"
#include "filetypecatalogue.h"
#include "generalresultmodel.h"
#include "processstats.h"
#include "resultsummary.h"
#include "synthetictree.h"
#include "tickwatch.h"

using namespace DiskUsageGlobal;

namespace {

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

void printMemory()
{
    std::printf("rss now: %.0f MiB, peak rss: %.0f MiB\n", mib(currentRssBytes()), mib(peakRssBytes()));
}

// A result whose scanned folder holds one folder of count subfolders, each
// with one file.
std::shared_ptr<ResultTree> wideTree(quint32 count)
{
    auto tree = std::make_shared<ResultTree>();
    tree->setRoot("/bench/wide");
    const ResultTree::Index wide = tree->appendEntries(1);
    tree->entry(ResultTree::kRoot).setChildren(wide, 1);
    tree->entry(wide).setKind(EntryKind::Folder);
    tree->setName(tree->entry(wide), "wide");
    const ResultTree::Index first = tree->appendEntries(count);
    tree->entry(wide).setChildren(first, count);
    char name[32];
    for (quint32 i = 0; i < count; ++i) {
        ResultTree::Entry &folder = tree->entry(first + i);
        folder.setKind(EntryKind::Folder);
        tree->setName(folder, std::string_view(name, std::size_t(std::snprintf(name, sizeof name, "sub%u", i))));
    }
    for (quint32 i = 0; i < count; ++i) {
        const ResultTree::Index file = tree->appendEntries(1);
        tree->entry(first + i).setChildren(file, 1);
        tree->entry(file).setSize(quint64(i) * 7919 % 100000 + 1);
        tree->setName(tree->entry(file), "f.dat");
    }
    return tree;
}

int summaryAndFirstRows(quint32 folders)
{
    std::shared_ptr<ResultTree> tree = SyntheticTree::makeSyntheticTree(folders);
    std::printf("tree: %zu entries\n", tree->size());
    // On one thread, and in parts on as many as the machine gives.
    for (const int threads : {1, 0}) {
        for (const SizeMode mode : {SizeMode::FileSize, SizeMode::SizeOnDisk}) {
            double best = 1e9;
            std::size_t parts = 0;
            for (int run = 0; run < 5; ++run) {
                ResultSummary summary;
                summary.threads = threads;
                QElapsedTimer timer;
                timer.start();
                summary.derive(*tree, QStringLiteral("/bench/scanned folder"), fileTypeCatalogue, mode);
                best = std::min(best, msSince(timer));
                parts = summary.parts;
            }
            std::printf("summary (%s, %s): %.1f ms, best of 5 (%zu parts)\n",
                        mode == SizeMode::FileSize ? "file size" : "size on disk",
                        threads == 1 ? "one thread" : "every processor", best, parts);
        }
    }

    auto summary = std::make_shared<ResultSummary>();
    summary->derive(*tree, QStringLiteral("/bench/scanned folder"), fileTypeCatalogue);
    GeneralResultModel model;
    QElapsedTimer timer;
    timer.start();
    model.setResult(tree, summary, {}, QString(), true);
    const int rows = model.rowCount(model.index(0, 0)) + 1;
    std::printf("first rows shown: %.2f ms (%d rows)\n", msSince(timer), rows);

    // Taking a folder of about 10,000 entries out: the copy and the summary
    // are made off the GUI thread, the rows again on it.
    const ResultTree::Index folder = tree->entry(ResultTree::kRoot).firstChild();
    timer.start();
    std::shared_ptr<ResultTree> changed = tree->copy();
    changed->removeChild(ResultTree::kRoot, folder);
    auto changedSummary = std::make_shared<ResultSummary>();
    // As the results page does: what the change left alone is taken over.
    changedSummary->derive(*changed, QStringLiteral("/bench/scanned folder"), fileTypeCatalogue, SizeMode::FileSize,
                           nullptr, summary.get(), {ResultTree::kRoot});
    const double offThread = msSince(timer);
    timer.start();
    model.setResult(changed, changedSummary, {}, QString(), true);
    std::printf("a folder taken out: %.1f ms off the GUI thread (%zu of %zu parts taken over), %.2f ms on it\n",
                offThread, changedSummary->partsTakenOver, changedSummary->parts, msSince(timer));

    // A folder walked again, as Rescan Folder gives it a new tree of its own:
    // the summary after the graft, with what the change left alone taken
    // over, against the summary worked out whole.
    const ResultTree::Index rescanned = tree->entry(ResultTree::kRoot).firstChild() + 1;
    std::size_t walkedSize = 0;
    double whole = 1e9;
    double taken = 1e9;
    double graft = 1e9;
    std::size_t partsTaken = 0;
    std::size_t parts = 0;
    for (int run = 0; run < 5; ++run) {
        std::shared_ptr<ResultTree> walked = SyntheticTree::makeSyntheticTree(folders / 10);
        walkedSize = walked->size();
        timer.start();
        std::shared_ptr<ResultTree> grafted = tree->copy();
        grafted->graft(rescanned, std::move(*walked));
        graft = std::min(graft, msSince(timer));
        ResultSummary again;
        timer.start();
        again.derive(*grafted, QStringLiteral("/bench/scanned folder"), fileTypeCatalogue, SizeMode::FileSize, nullptr,
                     summary.get(), {rescanned});
        taken = std::min(taken, msSince(timer));
        partsTaken = again.partsTakenOver;
        parts = again.parts;
        ResultSummary fresh;
        timer.start();
        fresh.derive(*grafted, QStringLiteral("/bench/scanned folder"), fileTypeCatalogue);
        whole = std::min(whole, msSince(timer));
    }
    std::printf("a folder of %zu entries walked again: graft %.1f ms, summary %.1f ms (%zu of %zu parts taken over), "
                "%.1f ms worked out whole; best of 5\n",
                walkedSize, graft, taken, partsTaken, parts, whole);
    printMemory();
    return 0;
}

int wideFolder(quint32 count)
{
    std::shared_ptr<ResultTree> wide = wideTree(count);
    auto wideSummary = std::make_shared<ResultSummary>();
    wideSummary->derive(*wide, QStringLiteral("/bench/wide"), fileTypeCatalogue);
    std::printf("tree: %zu entries, rss %.0f MiB\n", wide->size(), mib(currentRssBytes()));
    GeneralResultModel wideModel;
    wideModel.setResult(wide, wideSummary, {}, QString(), true);
    // The columns the results page shows.
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&wideModel);
    for (const GeneralColumn hidden : {GeneralColumn::RawSize, GeneralColumn::Path, GeneralColumn::Percentage,
                                       GeneralColumn::MaxData, GeneralColumn::Index})
        view.hideColumn(column(hidden));
    view.resize(800, 600);
    view.show();
    QApplication::processEvents();
    view.expand(wideModel.index(0, 0));
    QApplication::processEvents();
    const QModelIndex wideRow = wideModel.index(0, 0, wideModel.index(0, 0));
    QElapsedTimer timer;
    timer.start();
    view.expand(wideRow);
    QApplication::processEvents();
    std::printf("expanding a folder of %u subfolders, to its rows shown: %.0f ms (%d rows)\n", count,
                msSince(timer), wideModel.rowCount(wideRow));
    for (const auto &[sortColumn, order, what] :
         {std::tuple(column(GeneralColumn::Name), Qt::AscendingOrder, "name"),
          std::tuple(column(GeneralColumn::RawSize), Qt::DescendingOrder, "size")}) {
        timer.start();
        wideModel.sort(sortColumn, order);
        const double sorted = msSince(timer);
        QApplication::processEvents();
        std::printf("sorting its rows by %s: %.0f ms, to the rows shown: %.0f ms\n", what, sorted, msSince(timer));
    }
    std::printf("the model's nodes: %zu, %.1f MiB\n", wideModel.nodeCount(), mib(qint64(wideModel.memoryBytes())));
    printMemory();
    // The view goes first, then the rows: what leaving the result costs.
    view.setModel(nullptr);
    timer.start();
    wideModel.releaseResult();
    std::printf("letting the rows go: %.0f ms\n", msSince(timer));
    return 0;
}

// Clicks the header of view over section, and returns the GUI thread's longest
// wait until the click's work is done.
double clickHeader(QTreeView *view, int section, TickWatch &watch)
{
    QHeaderView *header = view->header();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    watch.begin();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    return watch.end();
}

int resultsPage(quint32 folders)
{
    // A finished scan, as the worker hands it over: the tree and its summary.
    auto worker = new DiskUsageWorkerThread;
    {
        std::shared_ptr<ResultTree> tree = SyntheticTree::makeSyntheticTree(folders);
        auto summary = std::make_shared<ResultSummary>();
        summary->derive(*tree, QStringLiteral("/bench/scanned folder"), fileTypeCatalogue);
        std::printf("tree: %zu entries, %.0f MiB; summary %.0f MiB; rss %.0f MiB\n", tree->size(),
                    mib(qint64(tree->memoryBytes())), mib(qint64(summary->memoryBytes())), mib(currentRssBytes()));
        worker->resultTree = std::move(tree);
        worker->resultSummary = std::move(summary);
    }
    DiskUsageScanProgressForm page;
    page.resize(1400, 900);
    page.show();
    QApplication::processEvents();
    // The page takes its worker's result as at the end of a scan.
    worker->setParent(&page);
    page.workerThread = worker;
    TickWatch watch;
    QElapsedTimer timer;
    watch.begin();
    timer.start();
    QMetaObject::invokeMethod(&page, "handleResults");
    QApplication::processEvents();
    const double shownGap = watch.end();
    std::printf("result shown, to the first rows painted: %.1f ms, longest GUI wait %.1f ms\n", msSince(timer),
                shownGap);
    auto *view = page.findChild<QTreeView *>(QStringLiteral("treeView"));
    // The top folder's largest subfolder open too, as a user would look.
    view->expand(page.generalModel.index(0, 0, page.generalModel.index(0, 0)));
    QApplication::processEvents();
    // What the clicks leave first below the top row tells that they sorted.
    const auto firstBelowTop = [&page] {
        return page.generalModel.index(0, 0, page.generalModel.index(0, 0)).data().toString();
    };
    for (const auto &[section, what] : {std::pair(column(GeneralColumn::Name), "Name"),
                                        std::pair(column(GeneralColumn::Size), "Size"),
                                        std::pair(column(GeneralColumn::Size), "Size again")}) {
        const double wait = clickHeader(view, section, watch);
        std::printf("header click on %s: longest GUI wait %.1f ms (first row %s)\n", what, wait,
                    qPrintable(firstBelowTop()));
    }
    printMemory();

    // Every folder open, as the "*" key on the top row opens them: a header
    // click then sorts the rows of every folder.
    QElapsedTimer opened;
    opened.start();
    view->expandRecursively(page.generalModel.index(0, 0));
    QApplication::processEvents();
    std::printf("every folder opened: %.0f ms, %zu folders looked into (%.1f MiB)\n", msSince(opened),
                page.generalModel.nodeCount(), mib(qint64(page.generalModel.memoryBytes())));
    for (const auto &[section, what] : {std::pair(column(GeneralColumn::Name), "Name"),
                                        std::pair(column(GeneralColumn::Size), "Size")}) {
        const double wait = clickHeader(view, section, watch);
        std::printf("header click on %s: longest GUI wait %.1f ms (first row %s)\n", what, wait,
                    qPrintable(firstBelowTop()));
    }
    printMemory();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    buildDefaultCatalogue();
    const char *mode = argc > 1 && argv[1][0] == '-' ? argv[1] : "";
    const char *number = argc > (*mode ? 2 : 1) ? argv[*mode ? 2 : 1] : nullptr;
    const auto count = [number](quint32 otherwise) {
        return number ? quint32(QByteArray(number).toUInt()) : otherwise;
    };
    if (std::strcmp(mode, "--wide") == 0)
        return wideFolder(count(200000));
    if (std::strcmp(mode, "--page") == 0)
        return resultsPage(count(400000));
    if (*mode) {
        std::fprintf(stderr, "usage: kestrune-result-bench [--wide COUNT | --page FOLDERS | FOLDERS]\n");
        return 2;
    }
    return summaryAndFirstRows(count(100000));
}
