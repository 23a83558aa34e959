// SPDX-License-Identifier: GPL-3.0-or-later
// Jobs run side by side: every call once, and the program's first job shared
// with the waiting threads that are started for it.

#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sidebyside.h"

using namespace DiskUsageGlobal;

class TestSideBySide : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: no job was run in this process before it.
    void firstJobIsShared();
    void everyCallOnce_data();
    void everyCallOnce();
};

void TestSideBySide::firstJobIsShared()
{
    // As many calls as there are threads to take them, the caller's included.
    const int count = std::min(QThread::idealThreadCount(), 16);
    if (count < 2)
        QSKIP("one processor: every job runs on the calling thread");
    // Each call waits for every other one to start: each needs a thread of its own.
    std::atomic_int started{0};
    std::vector<std::thread::id> threads(static_cast<std::size_t>(count));
    std::atomic_int waitedInVain{0};
    runSideBySide(count, [&](int k) {
        threads[std::size_t(k)] = std::this_thread::get_id();
        ++started;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (started.load() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        if (started.load() < count)
            ++waitedInVain;
    });
    QCOMPARE(started.load(), count);
    QCOMPARE(waitedInVain.load(), 0);
    std::sort(threads.begin(), threads.end());
    QVERIFY(std::adjacent_find(threads.begin(), threads.end()) == threads.end());
}

void TestSideBySide::everyCallOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("jobs");
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("one call") << 1 << 3;
    QTest::newRow("two calls") << 2 << 3;
    QTest::newRow("more calls than processors") << 4 * QThread::idealThreadCount() + 1 << 50;
}

void TestSideBySide::everyCallOnce()
{
    QFETCH(int, count);
    QFETCH(int, jobs);
    for (int job = 0; job < jobs; ++job) {
        std::vector<std::atomic_int> calls(static_cast<std::size_t>(count));
        runSideBySide(count, [&](int k) { ++calls[std::size_t(k)]; });
        for (int k = 0; k < count; ++k)
            QCOMPARE(calls[std::size_t(k)].load(), 1);
    }
}

QTEST_GUILESS_MAIN(TestSideBySide)
#include "tst_sidebyside.moc"
