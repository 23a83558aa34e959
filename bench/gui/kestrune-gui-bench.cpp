// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the real results page on a folder tree, offscreen, and prints how long
// each stage takes, how responsive the GUI thread stays and what memory does:
//
//   kestrune-gui-bench [--runs N] [--per-entry] FOLDER
//
// For each run (the worker's coalesced item counts, and with --per-entry also
// one count per entry) it prints the walk time, the queue lag at resultReady()
// (how far the GUI thread's event queue was behind when the worker ended), the
// count the panel showed then, the time from resultReady() to the tree shown
// (fill, layout, and the end of the first paint with the tree where it stays),
// the time from Back to backToMain(), the longest gap between 10 ms timer
// ticks during the walk, the showing and the release, peak RSS, and RSS after
// the release against before the scan, without and with the program's own
// hand-back of freed memory (returnFreedMemoryToSystem). The
// same walk without a page (headless) gives the ratio. Then it stops a scan
// halfway through, once with Cancel and once as the window's close does, and
// prints the time from the click to the home page (backToMain()) or to the
// page being gone. Not part of the program.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "diskusageclearramthread.h"
#include "diskusagescaninfoform.h"
#include "diskusagescanprogressform.h"
#include "diskusageworkerthread.h"
#include "filetypecatalogue.h"
#include "freedmemory.h"
#include "ui_diskusagescaninfoform.h"
#include "ui_diskusagescanprogressform.h"

using namespace DiskUsageGlobal;

namespace {

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}
double rssMiB() { return statusKiB("VmRSS") / 1024.0; }
double peakRssMiB() { return statusKiB("VmHWM") / 1024.0; }
// Starts a new peak measurement (Linux: writing 5 to clear_refs resets VmHWM).
void resetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The longest interval between ticks of a 10 ms timer on the GUI thread, per phase.
class TickWatch : public QObject
{
public:
    TickWatch()
    {
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void begin()
    {
        longest = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    // Closes the phase at the current moment and returns its longest gap.
    qint64 end()
    {
        tick();
        const qint64 result = longest;
        longest = 0;
        return result;
    }
    void stop() { timer.stop(); }

private:
    void tick()
    {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

// When each paint of a widget ended, and where the widget was in its window
// then. Its paint event comes in the middle of the window's paint: an event
// posted from it is handled once that paint is done and flushed.
class PaintTimes : public QObject
{
public:
    PaintTimes(QWidget *widget, const QElapsedTimer &clock)
        : m_widget(widget)
        , m_clock(clock)
    {
        widget->installEventFilter(this);
    }
    ~PaintTimes() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    // The end of the first paint with the widget where it is now, laid out
    // for good; -1 when there was none.
    qint64 firstInPlace() const
    {
        const QRect place = placeNow();
        for (const Paint &paint : m_paints) {
            if (paint.place == place)
                return paint.endedAt;
        }
        return -1;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const QRect place = placeNow();
            QTimer::singleShot(0, this, [this, place] { m_paints.push_back({m_clock.nsecsElapsed(), place}); });
        }
        return false;
    }

private:
    struct Paint
    {
        qint64 endedAt;
        QRect place;
    };
    QRect placeNow() const { return QRect(m_widget->mapTo(m_widget->window(), QPoint()), m_widget->size()); }
    QPointer<QWidget> m_widget;
    const QElapsedTimer &m_clock;
    std::vector<Paint> m_paints;
};

struct Figures
{
    double walkMs = 0;
    double queueLagMs = 0;
    double showMs = 0;
    double backMs = 0;
    qint64 gapWalkMs = 0;
    qint64 gapShowMs = 0;
    qint64 gapReleaseMs = 0;
    int countShownAtResult = -1;
    int countReports = 0;
    qulonglong topSize = 0;
    int folderRows = 0;
    double rssBeforeMiB = 0;
    double peakMiB = 0;
    double rssResultMiB = 0;
    double rssAfterMiB = 0;
    double rssAfterTrimMiB = 0;
    double trimMs = 0;
};

// Every row below parent, without recursion (a tree may be far deeper than the stack).
int countRows(const QAbstractItemModel &model, const QModelIndex &parent)
{
    int rows = 0;
    std::vector<QModelIndex> pending{parent};
    while (!pending.empty()) {
        const QModelIndex index = pending.back();
        pending.pop_back();
        const int n = model.rowCount(index);
        rows += n;
        for (int r = 0; r < n; ++r)
            pending.push_back(model.index(r, 0, index));
    }
    return rows;
}

double headlessWalkMs(const QString &folder)
{
    QElapsedTimer clock;
    DiskUsageWorkerThread worker;
    worker.scanPath = folder;
    clock.start();
    worker.start();
    worker.wait();
    return clock.nsecsElapsed() / 1e6;
}

// A scan stopped halfway through (after afterMs): Cancel on the progress panel
// until the page says backToMain(), or (close true) the window's close, which
// tells the page to stop and, once it reports scanFinish(), deletes it, until
// the page is gone. Returns the milliseconds from the click.
double stoppedRun(const QString &folder, double afterMs, bool close, double &peakMiB)
{
    DiskUsageGlobal::returnFreedMemoryToSystem();
    resetPeakRss();
    auto *page = new DiskUsageScanProgressForm;
    page->resize(1132, 597);
    page->show();
    QCoreApplication::processEvents();
    QSignalSpy finished(page, &DiskUsageScanProgressForm::scanFinish);
    QSignalSpy back(page, &DiskUsageScanProgressForm::backToMain);
    page->startScan(folder);
    QTest::qWait(int(afterMs));
    QElapsedTimer clock;
    clock.start();
    if (close) {
        page->setStopRequest(true);
        while (finished.isEmpty())
            finished.wait(60000);
        delete page;
    } else {
        page->findChild<DiskUsageScanInfoForm *>()->form()->pushButton->click();
        while (back.isEmpty())
            back.wait(60000);
        delete page;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    peakMiB = peakRssMiB();
    return ms;
}

Figures guiRun(const QString &folder, bool coalesce, TickWatch &ticks)
{
    Figures f;
    DiskUsageGlobal::returnFreedMemoryToSystem();
    f.rssBeforeMiB = rssMiB();
    resetPeakRss();

    auto *page = new DiskUsageScanProgressForm;
    page->resize(1132, 597);
    page->show();
    QCoreApplication::processEvents();
    page->coalesceProgress = coalesce;

    QElapsedTimer clock;
    std::atomic<qint64> readyAt{0};
    qint64 handledAt = 0;
    QSignalSpy finished(page, &DiskUsageScanProgressForm::scanFinish);
    QSignalSpy back(page, &DiskUsageScanProgressForm::backToMain);

    ticks.begin();
    clock.start();
    page->startScan(folder);
    DiskUsageWorkerThread *worker = page->workerThread;
    QObject::connect(worker, &DiskUsageWorkerThread::resultReady, worker,
                     [&] { readyAt = clock.nsecsElapsed(); }, Qt::DirectConnection);
    QObject::connect(worker, &DiskUsageWorkerThread::updateTotalItemScan, page, [&](int) { ++f.countReports; });
    // Queued ahead of the page's own handler of the same signal, which is
    // connected again behind it: the lag is the queue's alone, not the
    // showing's too. Every report the worker sent before resultReady() has
    // been handled by then.
    QPointer<DiskUsageScanInfoForm> panel = page->scanInfoForm;
    // The page's only receiver of resultReady() is handleResults(), a private
    // slot: it is taken off by receiver and connected again by name.
    if (!QObject::disconnect(worker, &DiskUsageWorkerThread::resultReady, page, nullptr))
        std::fprintf(stderr, "kestrune-gui-bench: the page's handler of resultReady() was not found\n");
    QObject::connect(worker, &DiskUsageWorkerThread::resultReady, page, [&] {
        handledAt = clock.nsecsElapsed();
        f.gapWalkMs = ticks.end();
        if (panel)
            f.countShownAtResult = panel->form()->itemScanLabel->text().section(QLatin1Char(' '), 0, 0).toInt();
    }, Qt::QueuedConnection);
    QObject::connect(worker, SIGNAL(resultReady()), page, SLOT(handleResults()));
    // The tree's rows are hidden during the walk: their first paint in the
    // place where they stay is the result shown.
    PaintTimes treePaints(page->form()->treeView->viewport(), clock);
    while (finished.isEmpty())
        finished.wait(60000);
    // Look at the result for a moment, as a user would: the page finishes
    // showing (it selects the top row after scanFinish) and settles.
    QTest::qWait(200);
    qint64 shownAt = treePaints.firstInPlace();
    if (shownAt < 0) {
        std::fprintf(stderr, "kestrune-gui-bench: the tree was not painted where it stays\n");
        shownAt = clock.nsecsElapsed();
    }
    f.gapShowMs = ticks.end();
    f.walkMs = readyAt.load() / 1e6;
    f.queueLagMs = std::max<qint64>(0, handledAt - readyAt.load()) / 1e6;
    f.showMs = (shownAt - readyAt.load()) / 1e6;
    f.topSize = page->generalModel.index(0, 4).data().toULongLong();
    f.folderRows = countRows(page->generalModel, QModelIndex());
    f.rssResultMiB = rssMiB();
    QElapsedTimer backClock;
    backClock.start();
    page->form()->backButton->click();
    while (back.isEmpty())
        back.wait(60000);
    f.backMs = backClock.nsecsElapsed() / 1e6;
    f.gapReleaseMs = ticks.end();
    f.peakMiB = peakRssMiB();

    page->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    f.rssAfterMiB = rssMiB();
    QElapsedTimer trimClock;
    trimClock.start();
    DiskUsageGlobal::returnFreedMemoryToSystem();
    f.trimMs = trimClock.nsecsElapsed() / 1e6;
    f.rssAfterTrimMiB = rssMiB();
    return f;
}

void print(const char *title, const Figures &f, double headlessMs)
{
    std::printf("%s\n", title);
    std::printf("  walk (startScan to resultReady)     %9.1f ms  (%.3f x headless)\n", f.walkMs, f.walkMs / headlessMs);
    std::printf("  item-count reports to the GUI        %9d\n", f.countReports);
    std::printf("  panel count when results arrived     %9d\n", f.countShownAtResult);
    std::printf("  GUI queue lag at resultReady         %9.1f ms\n", f.queueLagMs);
    std::printf("  resultReady to tree shown            %9.1f ms  (%.1f %% of the walk)\n", f.showMs,
                100.0 * f.showMs / f.walkMs);
    std::printf("  Back to backToMain                   %9.1f ms\n", f.backMs);
    std::printf("  longest GUI gap: walk %lld ms, showing %lld ms, release %lld ms\n", (long long)f.gapWalkMs,
                (long long)f.gapShowMs, (long long)f.gapReleaseMs);
    std::printf("  folder rows %d, scanned bytes %llu\n", f.folderRows, f.topSize);
    std::printf("  RSS before %.1f MiB, with result %.1f MiB, peak %.1f MiB\n", f.rssBeforeMiB, f.rssResultMiB,
                f.peakMiB);
    std::printf("  RSS after release %.1f MiB (%+.1f %% of before); after hand-back (%.1f ms) %.1f MiB (%+.1f %%)\n",
                f.rssAfterMiB, 100.0 * (f.rssAfterMiB - f.rssBeforeMiB) / f.rssBeforeMiB, f.trimMs, f.rssAfterTrimMiB,
                100.0 * (f.rssAfterTrimMiB - f.rssBeforeMiB) / f.rssBeforeMiB);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 1;
    bool perEntryRun = false;
    for (;;) {
        if (args.size() >= 2 && args.first() == QLatin1String("--runs")) {
            runs = std::max(1, args.at(1).toInt());
            args = args.mid(2);
        } else if (!args.isEmpty() && args.first() == QLatin1String("--per-entry")) {
            perEntryRun = true;
            args = args.mid(1);
        } else {
            break;
        }
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: kestrune-gui-bench [--runs N] [--per-entry] FOLDER\n");
        return 2;
    }
    const QString folder = args.first();
    buildDefaultCatalogue();
    // The figures are the output; the program's diagnostics and the offscreen
    // platform's notes would only bury them.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    // Warm the caches so that no run pays for the disk.
    const double warm = headlessWalkMs(folder);
    std::printf("tree %s (warm-up walk %.0f ms)\n", qPrintable(folder), warm);

    TickWatch ticks;
    // One page on a tiny tree first, so fonts, styles and icon themes are loaded
    // before "RSS before" is taken.
    {
        QTemporaryDir tiny;
        QDir().mkpath(tiny.filePath(QStringLiteral("a/b")));
        guiRun(tiny.path(), true, ticks);
    }
    for (int run = 1; run <= runs; ++run) {
        std::printf("\n== run %d ==\n", run);
        const Figures coalesced = guiRun(folder, true, ticks);
        const double headless = headlessWalkMs(folder);
        DiskUsageGlobal::returnFreedMemoryToSystem();
        std::printf("headless walk (worker alone)           %9.1f ms\n", headless);
        print("results page, coalesced item counts (the program):", coalesced, headless);
        double cancelPeak = 0;
        double closePeak = 0;
        const double cancelMs = stoppedRun(folder, headless / 2, false, cancelPeak);
        const double closeMs = stoppedRun(folder, headless / 2, true, closePeak);
        std::printf("stopped halfway through the walk (%.0f ms in):\n", headless / 2);
        std::printf("  Cancel to backToMain (home page back) %8.1f ms, peak RSS %.1f MiB\n", cancelMs, cancelPeak);
        std::printf("  close to the page gone               %8.1f ms, peak RSS %.1f MiB\n", closeMs, closePeak);
        if (perEntryRun) {
            const Figures perEntry = guiRun(folder, false, ticks);
            print("results page, one item-count report per entry (for comparison):", perEntry, headless);
        }
    }
    ticks.stop();
    return 0;
}
