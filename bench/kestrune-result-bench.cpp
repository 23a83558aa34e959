// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of a result after the scan, on trees made up in memory: working the
// summary out (a scan's tail, and a switch of the measure), showing the
// General tab's first rows, expanding a folder of many subfolders, a header
// sort, and taking a folder of 10,000 entries out of the result.
//
//   kestrune-result-bench [FOLDERS]    (100,000 folders: a 1,000,001-entry tree)

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <cstdio>

#include "filetypecatalogue.h"
#include "generalresultmodel.h"
#include "processstats.h"
#include "resultsummary.h"
#include "synthetictree.h"

using namespace DiskUsageGlobal;

namespace {

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const quint32 folders = argc > 1 ? quint32(QByteArray(argv[1]).toUInt()) : 100000;
    buildDefaultCatalogue();

    std::shared_ptr<ResultTree> tree = SyntheticTree::makeSyntheticTree(folders);
    std::printf("tree: %zu entries\n", tree->size());
    for (const SizeMode mode : {SizeMode::FileSize, SizeMode::SizeOnDisk}) {
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            ResultSummary summary;
            QElapsedTimer timer;
            timer.start();
            summary.derive(*tree, QStringLiteral("/bench/scanned folder"), fileTypeCatalogue, mode);
            best = std::min(best, msSince(timer));
        }
        std::printf("summary (%s): %.1f ms, best of 5\n", mode == SizeMode::FileSize ? "file size" : "size on disk",
                    best);
    }

    auto summary = std::make_shared<ResultSummary>();
    summary->derive(*tree, QStringLiteral("/bench/scanned folder"), fileTypeCatalogue);
    GeneralResultModel model;
    QElapsedTimer timer;
    timer.start();
    model.setResult(tree, summary, {}, QString(), true);
    std::printf("first rows shown: %.2f ms (%d rows)\n", msSince(timer), model.topItem()->rowCount() + 1);

    // Taking a folder of about 10,000 entries out: the copy and the summary
    // are made off the GUI thread, the rows again on it.
    const ResultTree::Index folder = tree->entry(ResultTree::kRoot).firstChild();
    timer.start();
    std::shared_ptr<ResultTree> changed = tree->copy();
    changed->removeChild(ResultTree::kRoot, folder);
    auto changedSummary = std::make_shared<ResultSummary>();
    changedSummary->derive(*changed, QStringLiteral("/bench/scanned folder"), fileTypeCatalogue);
    const double offThread = msSince(timer);
    timer.start();
    model.setResult(changed, changedSummary, {}, QString(), true);
    std::printf("a folder taken out: %.1f ms off the GUI thread, %.2f ms on it\n", offThread, msSince(timer));

    // Expanding one folder of 200,000 subfolders, then a header sort.
    std::shared_ptr<ResultTree> wide = wideTree(200000);
    auto wideSummary = std::make_shared<ResultSummary>();
    wideSummary->derive(*wide, QStringLiteral("/bench/wide"), fileTypeCatalogue);
    GeneralResultModel wideModel;
    wideModel.setResult(wide, wideSummary, {}, QString(), true);
    QTreeView view;
    view.setModel(&wideModel);
    view.resize(800, 600);
    view.show();
    QApplication::processEvents();
    const QModelIndex wideRow = wideModel.index(0, 0, wideModel.index(0, 0));
    view.expand(wideModel.index(0, 0));
    QApplication::processEvents();
    timer.start();
    view.expand(wideRow);
    QApplication::processEvents();
    std::printf("expanding a folder of 200,000 subfolders: %.0f ms (%d rows)\n", msSince(timer),
                wideModel.rowCount(wideRow));
    timer.start();
    wideModel.sort(0, Qt::AscendingOrder);
    QApplication::processEvents();
    std::printf("sorting its rows by name: %.0f ms\n", msSince(timer));
    std::printf("peak rss: %.0f MiB\n", double(peakRssBytes()) / (1024.0 * 1024.0));
    return 0;
}
