// SPDX-License-Identifier: GPL-3.0-or-later
// The treemap on the results page's General tab, offscreen: opens the
// 1,000,001-entry synthetic tree (bench/synthetictree.h) as a saved scan on a
// page sized so that the treemap is 1600 x 900, and prints the longest gap
// between ticks of a 1 ms timer on the GUI thread from the result being shown
// to the treemap's first image of the top folder (the page's own first paint
// included), while the top folder's image is made again after a subfolder's
// (its row picked in the tree, then the top row), and while the splitter above
// the treemap is dragged with the mouse (60 steps, 5 ms apart) until the image
// of its last size. Not part of the program.
//
//   kestrune-gentab-bench
//
// On Linux the settings the page keeps (the treemap's height) go to a
// configuration folder of the run's own; on Windows to the program's key.

#include <algorithm>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "diskusagescanprogressform.h"
#include "filetypecatalogue.h"
#include "savedscan.h"
#include "settingsstore.h"
#include "synthetictree.h"
#include "tickwatch.h"
#include "treemapview.h"

using namespace DiskUsageGlobal;

namespace {

const QSize kTreemapSize(1600, 900);
constexpr quint32 kFolders = 100000;   // ten entries each, and the top: 1,000,001
constexpr int kDragSteps = 60;
constexpr int kDragStep = -3;   // pixels per step: the treemap grows


void sendMouse(QWidget *handle, QEvent::Type type, const QPoint &at, const QPoint &screen, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, screen, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
}

// Opens fileName on page and waits until the result is shown.
bool openAndWait(DiskUsageScanProgressForm &page, const QString &fileName)
{
    QSignalSpy finished(&page, &DiskUsageScanProgressForm::scanFinish);
    page.openSavedScan(fileName);
    while (finished.isEmpty()) {
        if (!finished.wait(120000))
            return false;
    }
    return page.treemapView != nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    if (app.arguments().size() > 1) {
        std::fprintf(stderr, "usage: kestrune-gentab-bench\n");
        return 2;
    }
    buildDefaultCatalogue();
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    QTemporaryDir files;
    const QString saved = files.filePath(QStringLiteral("tree.json"));
    {
        const std::shared_ptr<ResultTree> tree = SyntheticTree::makeSyntheticTree(kFolders);
        QString error;
        if (!saveScanFile(*tree, saved, SavedScanInfo(), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("synthetic tree of %zu entries saved\n", tree->size());
    }

    // What the page puts around the treemap, found on a small result first:
    // the treemap's height is then stored so that it comes to 900 pixels.
    QSize around;
    int paneExtra = 0;
    {
        QTemporaryDir small;
        QFile file(small.filePath(QStringLiteral("a.bin")));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(1000))
            return 1;
        file.close();
        DiskUsageScanProgressForm page;
        page.resize(1700, 700);
        page.show();
        QSignalSpy finished(&page, &DiskUsageScanProgressForm::scanFinish);
        page.startScan(small.path());
        if (!finished.wait(20000))
            return 1;
        QCoreApplication::processEvents();
        TreemapView *view = page.treemapView;
        around = page.size() - view->size();
        paneExtra = view->parentWidget()->height() - view->height();
    }
    writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("TreemapHeight"),
                  quint32(kTreemapSize.height() + paneExtra));

    DiskUsageScanProgressForm page;
    // As wide as the treemap needs, and tall enough that the tree keeps room.
    page.resize(kTreemapSize.width() + around.width(), kTreemapSize.height() + around.height());
    page.show();
    QCoreApplication::processEvents();

    TickWatch watch;
    QElapsedTimer clock;
    TreemapView *view = nullptr;
    QObject::connect(&page, &DiskUsageScanProgressForm::scanFinish, &page, [&] {
        // After the page's own treemap has taken the result and asked for its image.
        clock.start();
        watch.begin();
    });
    if (!openAndWait(page, saved)) {
        std::fprintf(stderr, "the saved scan was not shown\n");
        return 1;
    }
    view = page.treemapView;
    while (view->image().isNull() || view->layout().root() != ResultTree::kRoot)
        QSignalSpy(view, &TreemapView::imageReady).wait(60000);
    const double firstMs = double(clock.nsecsElapsed()) / 1e6;
    const double firstGap = watch.end();
    std::printf("General tab treemap of the top folder at %dx%d (%d tiles): first image %.1f ms after the result "
                "was shown, longest GUI gap %.1f ms\n",
                view->image().width(), view->image().height(), view->layout().tileCount(), firstMs, firstGap);
    std::fflush(stdout);

    // The top folder again, from the map of its largest subfolder (its row
    // picked, then Enter on the treemap).
    QTreeView *tree = page.findChild<QTreeView *>(QStringLiteral("treeView"));
    const QModelIndex top = page.generalModel.index(0, 0);
    tree->setCurrentIndex(page.generalModel.index(0, 0, top));
    QTest::keyClick(view, Qt::Key_Return);
    while (view->image().isNull() || view->layout().root() == ResultTree::kRoot)
        QSignalSpy(view, &TreemapView::imageReady).wait(60000);
    watch.begin();
    clock.restart();
    tree->setCurrentIndex(top);
    while (view->image().isNull() || view->layout().root() != ResultTree::kRoot)
        QSignalSpy(view, &TreemapView::imageReady).wait(60000);
    const double againMs = double(clock.nsecsElapsed()) / 1e6;
    const double againGap = watch.end();
    std::printf("the top folder's row picked after a subfolder's: its image %.1f ms, longest GUI gap %.1f ms\n",
                againMs, againGap);
    std::fflush(stdout);

    // The splitter's handle dragged up, as a mouse does: one step every 5 ms.
    auto *splitter = page.findChild<QSplitter *>(QStringLiteral("generalSplitter"));
    QWidget *handle = splitter->handle(1);
    const QPoint start = handle->rect().center();
    const QPoint screenStart = handle->mapToGlobal(start);
    watch.begin();
    clock.restart();
    sendMouse(handle, QEvent::MouseButtonPress, start, screenStart, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= kDragSteps; ++step) {
        const QPoint offset(0, kDragStep * step);
        sendMouse(handle, QEvent::MouseMove, start + offset, screenStart + offset, Qt::NoButton, Qt::LeftButton);
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 5)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const QPoint end(0, kDragStep * kDragSteps);
    sendMouse(handle, QEvent::MouseButtonRelease, start + end, screenStart + end, Qt::LeftButton, Qt::NoButton);
    const QSize last = view->size();
    while (view->image().size() != last)
        QSignalSpy(view, &TreemapView::imageReady).wait(60000);
    const double dragMs = double(clock.nsecsElapsed()) / 1e6;
    const double dragGap = watch.end();
    std::printf(
        "splitter dragged %d steps to a treemap of %dx%d and its last image: %.1f ms, longest GUI gap %.1f ms\n",
        kDragSteps, last.width(), last.height(), dragMs, dragGap);
    return 0;
}
