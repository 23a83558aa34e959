// SPDX-License-Identifier: GPL-3.0-or-later
#include "treemaprenderthread.h"

#include <QMutexLocker>

using DiskUsageGlobal::ResultTree;

// Runs treemap rendering and path searches on one low-priority worker thread, which the first
// piece of work starts. Callers leave at most one waiting request of each kind under m_mutex and
// wake the thread; run() takes it, computes without the lock, stores the result and emits a
// signal, after which takeRendering() or takePath() collects it. Two counters number the requests,
// so a newer one or a cancellation makes the running computation give up and its result be
// dropped. Trees handed to release() are let go of on the worker. stop() ends the thread and waits
// for it.
TreemapRenderThread::TreemapRenderThread(QObject *parent)
    : QThread(parent)
{
}

TreemapRenderThread::~TreemapRenderThread()
{
    // The thread uses the members, so it must have ended before they are destroyed.
    stop();
}

// Testing m_quit keeps a thread from starting once stop() has begun; work queued after that gets a
// number but no result.
void TreemapRenderThread::startOnce()
{
    // Called with m_mutex held.
    if (!m_started && !m_quit) {
        m_started = true;
        start(QThread::LowPriority);
    }
}

quint64 TreemapRenderThread::render(Request request)
{
    QMutexLocker lock(&m_mutex);
    // Load and store can be separate steps because every writer holds m_mutex; the counter is
    // atomic for TreemapStop, which reads it without the lock. If request 5 is being drawn,
    // storing 6 makes its next check stop it.
    const quint64 number = m_latestRender.load() + 1;
    m_latestRender.store(number);
    m_request.emplace(number, std::move(request));
    m_rendering.reset();
    startOnce();
    m_wake.wakeAll();
    return number;
}

void TreemapRenderThread::cancelRendering()
{
    QMutexLocker lock(&m_mutex);
    // No request carries this number, so the running one no longer matches and nothing takes its
    // place.
    m_latestRender.store(m_latestRender.load() + 1);
    m_request.reset();
    m_rendering.reset();
}

quint64 TreemapRenderThread::findPath(PathSearch search)
{
    QMutexLocker lock(&m_mutex);
    const quint64 number = m_latestSearch.load() + 1;
    m_latestSearch.store(number);
    m_search.emplace(number, std::move(search));
    m_found.reset();
    startOnce();
    m_wake.wakeAll();
    return number;
}

void TreemapRenderThread::cancelPathSearch()
{
    QMutexLocker lock(&m_mutex);
    m_latestSearch.store(m_latestSearch.load() + 1);
    m_search.reset();
    m_found.reset();
}

std::optional<TreemapRenderThread::Rendering> TreemapRenderThread::takeRendering()
{
    QMutexLocker lock(&m_mutex);
    std::optional<Rendering> taken;
    // The swap leaves the member empty, so a rendering is handed out once; the result is empty
    // when none is ready.
    taken.swap(m_rendering);
    return taken;
}

std::optional<TreemapRenderThread::FoundPath> TreemapRenderThread::takePath()
{
    QMutexLocker lock(&m_mutex);
    std::optional<FoundPath> taken;
    taken.swap(m_found);
    return taken;
}

void TreemapRenderThread::release(std::shared_ptr<const ResultTree> tree)
{
    if (!tree)
        return;
    QMutexLocker lock(&m_mutex);
    if (m_quit) {
        // After stop() (the thread has ended): here, then.
        lock.unlock();
        tree.reset();
        return;
    }
    m_releases.push_back(std::move(tree));
    startOnce();
    m_wake.wakeAll();
}

void TreemapRenderThread::stop()
{
    {
        QMutexLocker lock(&m_mutex);
        m_quit = true;
        // Moving both counters on makes a computation under way give up, which shortens the wait
        // below.
        m_latestRender.store(m_latestRender.load() + 1);
        m_latestSearch.store(m_latestSearch.load() + 1);
        // What waits may hold a result's last reference: the thread lets go of it.
        if (m_request)
            m_releases.push_back(std::move(m_request->second.tree));
        if (m_search)
            m_releases.push_back(std::move(m_search->second.tree));
        m_request.reset();
        m_search.reset();
        m_wake.wakeAll();
    }
    wait();
}

void TreemapRenderThread::run()
{
    for (;;) {
        std::optional<std::pair<quint64, Request>> request;
        std::optional<std::pair<quint64, PathSearch>> search;
        std::vector<std::shared_ptr<const ResultTree>> releases;
        {
            QMutexLocker lock(&m_mutex);
            // The conditions are tested under the mutex before sleeping, so work queued while the
            // thread was busy is not missed.
            while (!m_quit && !m_request && !m_search && m_releases.empty())
                m_wake.wait(&m_mutex);
            // Taken before m_quit is looked at, so that trees queued by stop() are let go of here
            // too.
            releases.swap(m_releases);
            if (m_quit) {
                lock.unlock();
                releases.clear();
                return;
            }
            if (!releases.empty())
                continue;   // let go of outside the lock, then look again
            // An image first: a path is looked up in the tiles it brings.
            if (m_request)
                request.swap(m_request);
            else
                search.swap(m_search);
        }

        if (request) {
            const quint64 number = request->first;
            const Request &job = request->second;
            const TreemapStop stop(&m_latestRender, number);
            Rendering done;
            done.request = number;
            done.root = job.root;
            done.selected = job.selected;
            done.rootPath = job.rootPath.empty()
                ? TreemapLayout::pathBelow(*job.tree, ResultTree::kRoot, job.root, stop)
                : job.rootPath;
            done.rendering = renderTreemap(*job.tree, job.root, job.size, job.categories, job.colours, stop,
                                           job.summary.get());
            // An empty rendering can also mean nothing to draw; only a superseded one is dropped
            // here.
            if (stop.requested())
                continue;
            if (job.selected != TreemapLayout::kNoEntry)
                done.selectedTile = done.rendering.layout.tileOf(job.selected);
            {
                QMutexLocker lock(&m_mutex);
                // Checked again under the lock, since a newer request or a cancellation may have
                // come after the last look and already cleared m_rendering.
                if (m_latestRender.load() != number)
                    continue;
                m_rendering = std::move(done);
            }
            // Emitted with the lock released, so a directly connected slot can call
            // takeRendering(), which locks the same mutex.
            Q_EMIT renderingReady();
        } else {
            const quint64 number = search->first;
            const PathSearch &job = search->second;
            const TreemapStop stop(&m_latestSearch, number);
            FoundPath found{number, job.from, job.record,
                            TreemapLayout::pathBelow(*job.tree, job.from, job.record, stop)};
            {
                QMutexLocker lock(&m_mutex);
                if (m_latestSearch.load() != number)
                    continue;
                m_found = std::move(found);
            }
            Q_EMIT pathReady();
        }
    }
}
