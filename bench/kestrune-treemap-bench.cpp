// SPDX-License-Identifier: GPL-3.0-or-later
// What a treemap costs: makes result trees in memory (the scanned folder,
// folders in a tree of fan-out 10, nine files in each, names with the usual
// extensions, sizes pseudo-random over nine orders of magnitude), of 1,000,001
// and 4,000,001 entries, and prints for each the time from request to finished
// image at 1600 x 900 for the top folder (median of 7), the tiles drawn and
// their bytes, and peak memory. Then, on the offscreen platform, the longest
// gap between ticks of a 1 ms timer on the GUI thread while a view makes its
// first image, while it is resized 60 times, and what the GUI thread spends on
// a click, a tool tip and a selection. Not part of the program.
//
//   kestrune-treemap-bench [--breadth-first] [--image FILE.png]
//
// The trees' records are in a scan's order (each folder's listing appended
// when the walk enters it); --breadth-first appends them level by level, which
// spreads every subtree over the whole tree. --image saves the first image.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTimer>

#include "filetypecatalogue.h"
#include "processstats.h"
#include "synthetictree.h"
#include "tickwatch.h"
#include "resulttree.h"
#include "treemaprenderer.h"
#include "treemapview.h"

using namespace DiskUsageGlobal;

namespace {

constexpr int kRuns = 7;
constexpr int kResizes = 60;
const QSize kImageSize(1600, 900);

double megabytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}


void renderFigures(const char *label, const ResultTree &tree, const QString &imageFile)
{
    const QList<TFileTypeCategory> categories = defaultCatalogue();
    const TreemapColours colours = TreemapColours::forPalette(QApplication::palette());
    std::vector<double> times;
    TreemapRendering rendering;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        rendering = renderTreemap(tree, ResultTree::kRoot, kImageSize, categories, colours);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const TreemapLayout &layout = rendering.layout;
    std::printf("%s: %zu entries (tree %.1f MiB): image %dx%d in %.1f ms median (%.1f .. %.1f), %d tiles, "
                "%.2f MiB of tiles (%zu bytes each), image %.2f MiB, peak RSS %.1f MiB\n",
                label, tree.size(), megabytes(qint64(tree.memoryBytes())), kImageSize.width(), kImageSize.height(),
                times[times.size() / 2], times.front(), times.back(), layout.tileCount(),
                megabytes(qint64(layout.memoryBytes())), sizeof(TreemapTile),
                megabytes(rendering.image.sizeInBytes()), megabytes(peakRssBytes()));
    if (!imageFile.isEmpty())
        rendering.image.save(imageFile);
}

// How long one call takes on the GUI thread, the longest of a few.
template<typename Call>
double longestMs(int times, Call call)
{
    double longest = 0;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer clock;
        clock.start();
        call(i);
        longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
    }
    return longest;
}

void viewFigures(const char *label, std::shared_ptr<ResultTree> tree)
{
    TreemapView view;
    view.resize(kImageSize);
    view.show();
    QCoreApplication::processEvents();
    QSignalSpy ready(&view, &TreemapView::imageReady);
    TickWatch watch;

    QElapsedTimer clock;
    clock.start();
    watch.begin();
    view.setResult(tree, defaultCatalogue());
    tree.reset();   // the view holds the last reference
    while (ready.isEmpty())
        ready.wait(60000);
    const double firstMs = double(clock.nsecsElapsed()) / 1e6;
    const double firstGap = watch.end();

    // Sixty sizes, one every 5 ms, then the last one's image.
    ready.clear();
    watch.begin();
    clock.restart();
    for (int step = 1; step <= kResizes; ++step) {
        view.resize(kImageSize.width() - 7 * step, kImageSize.height() - 4 * step);
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 5)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const QSize last = view.size();
    while (ready.isEmpty() || view.image().size() != last)
        ready.wait(60000);
    const double resizeMs = double(clock.nsecsElapsed()) / 1e6;
    const double resizeGap = watch.end();

    // Clicks, tool tips and selections at tiles spread over the map.
    const TreemapLayout &layout = view.layout();
    const int count = layout.tileCount();
    const auto spread = [&](int i) { return layout.tile(int(qint64(count - 1) * i / 49)); };
    const double hitMs = longestMs(50, [&](int i) { (void)layout.tileAt(spread(i).center()); });
    std::vector<QPoint> points;
    for (int i = 0; i < 50; ++i)
        points.push_back(view.entryRect(spread(i).record()).center());
    const double tipMs = longestMs(50, [&](int i) { (void)view.toolTipAt(points[std::size_t(i)]); });
    const double selectMs = longestMs(50, [&](int i) { view.setSelectedEntry(spread(i).record()); });
    const std::size_t holds = view.memoryBytes();
    // Letting go of the last reference to the tree frees it on the view's thread.
    const double clearMs = longestMs(1, [&](int) { view.clear(); });

    std::printf("%s view: first image %.1f ms, longest GUI gap %.1f ms; %d resizes and their last image %.1f ms, "
                "longest GUI gap %.1f ms; longest hit test %.2f ms, tool tip %.2f ms, selection %.2f ms; "
                "holds %.2f MiB; clear() %.2f ms; peak RSS %.1f MiB\n",
                label, firstMs, firstGap, kResizes, resizeMs, resizeGap, hitMs, tipMs, selectMs,
                megabytes(qint64(holds)), clearMs, megabytes(peakRssBytes()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool breadthFirst = args.removeAll(QStringLiteral("--breadth-first")) > 0;
    QString imageFile;
    if (args.size() == 2 && args.at(0) == QLatin1String("--image")) {
        imageFile = args.at(1);
    } else if (!args.isEmpty()) {
        std::fprintf(stderr, "usage: kestrune-treemap-bench [--breadth-first] [--image FILE.png]\n");
        return 2;
    }

    for (const auto &[label, folders] : {std::pair{"1M", quint32(100000)}, std::pair{"4M", quint32(400000)}}) {
        std::shared_ptr<ResultTree> tree = makeSyntheticTree(folders, breadthFirst);
        renderFigures(label, *tree, imageFile);
        imageFile.clear();
        viewFigures(label, std::move(tree));
    }
    return 0;
}
