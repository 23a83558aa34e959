// SPDX-License-Identifier: GPL-3.0-or-later
#include "sidebyside.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace DiskUsageGlobal {

namespace {

// How many SideBySideStages live.
std::atomic<int> g_stagesOpen{0};

// Threads that take the calls of one job at a time. A job's calls are
// claimed one by one by whoever is free, the calling thread included, so a
// helper that wakes late holds nothing up; it finds the calls taken and
// goes back to waiting.
class Helpers
{
public:
    Helpers()
    {
        const int count = std::min(std::max(QThread::idealThreadCount(), 1), 16) - 1;
        // No job was opened yet: one opened before a new thread first runs
        // (the one these are made for, mostly) is still new to it.
        const unsigned none = m_job.load();
        for (int i = 0; i < count; ++i)
            std::thread([this, none] { serve(none); }).detach();
    }

    // false when another job holds the helpers: the caller then does all of it.
    bool run(int count, const std::function<void(int)> &work)
    {
        if (m_busy.exchange(true))
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_work = &work;
            m_count = count;
            m_next = 0;
            m_done = 0;
            m_job.fetch_add(1);
        }
        m_wake.notify_all();
        takeCalls();
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_finished.wait(lock, [this] { return m_done.load() == m_count; });
            m_work = nullptr;
        }
        // No helper may still be looking at this job once the caller's work
        // and finished flag can go.
        m_job.fetch_add(1);
        while (m_inside.load() != 0)
            std::this_thread::yield();
        m_busy = false;
        return true;
    }

private:
    void takeCalls()
    {
        for (int i = m_next.fetch_add(1); i < m_count; i = m_next.fetch_add(1)) {
            (*m_work)(i);
            if (m_done.fetch_add(1) + 1 == m_count) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_finished.notify_all();
            }
        }
    }

    // seen: the last job this thread knows of.
    [[noreturn]] void serve(unsigned seen)
    {
        for (;;) {
            // Within work in stages a helper looks for the next job for a
            // moment before it sleeps (see SideBySideStages).
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
            while (m_job.load() == seen && g_stagesOpen.load() > 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (m_job.load() == seen) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_job.load() != seen; });
            }
            seen = m_job.load();
            m_inside.fetch_add(1);
            if (m_job.load() == seen && seen % 2 == 1)
                takeCalls();
            m_inside.fetch_sub(1);
        }
    }

    std::atomic<bool> m_busy{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    // Odd while a job is open: opened and closed by one increment each.
    std::atomic<unsigned> m_job{0};
    std::atomic<int> m_inside{0};
    const std::function<void(int)> *m_work = nullptr;
    int m_count = 0;
    std::atomic<int> m_next{0};
    std::atomic<int> m_done{0};
};

}   // namespace

SideBySideStages::SideBySideStages()
{
    ++g_stagesOpen;
}

SideBySideStages::~SideBySideStages()
{
    --g_stagesOpen;
}

void runSideBySide(int count, const std::function<void(int)> &work)
{
    if (count > 1) {
        // Made for the first job that can share, never destroyed: its threads
        // wait for the program's whole life, since a result is changed long
        // after the scan that made it.
        static Helpers *const helpers = new Helpers;
        if (helpers->run(count, work))
            return;
    }
    for (int i = 0; i < count; ++i)
        work(i);
}

}   // namespace DiskUsageGlobal
