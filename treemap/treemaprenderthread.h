// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QList>
#include <QMutex>
#include <QSize>
#include <QThread>
#include <QWaitCondition>

#include "filetypecatalogue.h"
#include "resulttree.h"
#include "treemaprenderer.h"

// Makes a view's treemap images on a thread of its own, one at a time: a newer
// request supersedes the one in hand, which stops at its next check, and any
// still waiting. It also looks up the paths of entries too small to draw, after
// any image asked for. Each result is handed over by a queued signal and taken
// with takeRendering() or takePath(); the owner calls stop() (or destroys it),
// which stops the work and waits for the thread, before it goes away itself.
class TreemapRenderThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TreemapRenderThread)

public:
    using Index = DiskUsageGlobal::ResultTree::Index;

    struct Request
    {
        std::shared_ptr<const DiskUsageGlobal::ResultTree> tree;
        // What the tiles count (see TreemapLayout::build); none: file sizes.
        std::shared_ptr<const DiskUsageGlobal::ResultSummary> summary;
        Index root = DiskUsageGlobal::ResultTree::kRoot;
        QSize size;   // in pixels
        QList<DiskUsageGlobal::TFileTypeCategory> categories;
        TreemapColours colours;
        // The records from the tree's top down to root, when the owner knows
        // them; empty to have them looked up here.
        std::vector<Index> rootPath;
        // The entry whose tile is looked up in the new tiles; kNoEntry for none.
        Index selected = TreemapLayout::kNoEntry;
    };
    struct Rendering
    {
        quint64 request = 0;   // the number render() gave the request
        Index root = 0;
        TreemapRendering rendering;
        std::vector<Index> rootPath;   // empty when root was not found below the top
        Index selected = TreemapLayout::kNoEntry;
        int selectedTile = -1;
    };
    struct PathSearch
    {
        std::shared_ptr<const DiskUsageGlobal::ResultTree> tree;
        Index from = 0;
        Index record = 0;
    };
    struct FoundPath
    {
        quint64 request = 0;   // the number findPath() gave the search
        Index from = 0;
        Index record = 0;
        std::vector<Index> path;   // TreemapLayout::pathBelow(), empty when record is not below from
    };

    explicit TreemapRenderThread(QObject *parent = nullptr);
    // Stops the work and waits for the thread.
    ~TreemapRenderThread() override;

    // Queues request in place of any earlier one, which stops; starts the thread
    // when it has not run yet. Returns the request's number: numbers increase.
    quint64 render(Request request);
    // Stops the image in hand and drops a waiting request.
    void cancelRendering();
    // Queues a path search in place of any earlier one, which stops.
    quint64 findPath(PathSearch search);
    // Stops the path search in hand and drops a waiting one.
    void cancelPathSearch();
    // The last image made and not taken yet; nullopt when there is none.
    std::optional<Rendering> takeRendering();
    // The last path found and not taken yet.
    std::optional<FoundPath> takePath();
    // Lets go of tree on this thread: when it holds a large result's last
    // reference, freeing it takes longer than the GUI thread may wait.
    void release(std::shared_ptr<const DiskUsageGlobal::ResultTree> tree);
    // Stops the work in hand and waits until the thread has ended (having let
    // go of what it was given to). Nothing is made after this.
    void stop();

Q_SIGNALS:
    void renderingReady();
    void pathReady();

protected:
    void run() override;

private:
    void startOnce();

    QMutex m_mutex;
    QWaitCondition m_wake;
    std::optional<std::pair<quint64, Request>> m_request;
    std::optional<std::pair<quint64, PathSearch>> m_search;
    std::optional<Rendering> m_rendering;
    std::optional<FoundPath> m_found;
    std::vector<std::shared_ptr<const DiskUsageGlobal::ResultTree>> m_releases;
    bool m_quit = false;
    bool m_started = false;
    // The newest numbers handed out: the work in hand stops when they move on.
    std::atomic<quint64> m_latestRender{0};
    std::atomic<quint64> m_latestSearch{0};
};
