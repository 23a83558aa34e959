// SPDX-License-Identifier: GPL-3.0-or-later
// The prefetching enumeration: a pool of threads opens, lists and looks at
// folders ahead of the walk, taking first the folder the walk meets first, so
// they work where the walk is about to go, while the walk takes every listing
// in its own order. What a thread fetched is exactly what the walk's own
// enumeration would have listed at that moment; whatever a thread cannot fetch
// that way (a path too long to open by name, a folder that fails to open, one
// whose identity is unknown or that is too big for the cap) is left to the
// walk's own enumeration, which follows the walk lazily and opens folders only
// when asked to list one.
//
// No lock is taken per folder by all threads: each thread queues the
// subfolders it finds in a work queue of its own and takes its next folder
// from whichever queue's front the walk meets first (its own, mostly, since
// that holds the subfolders of the folder it just fetched), comparing the
// fronts' places in the walk's order without a lock; a queue's lock is only
// for its owner and a thread taking from it at the same moment.
//
// The walk's thread builds the whole result and allocates most of the
// process's memory; it must never wait for the threads. So it takes no lock
// they hold for long, takes each listing over by swapping buffers with it
// (its own emptied ones go to the thread that fetches into the node next),
// and never frees what a thread allocated (freeing another thread's memory
// takes that thread's allocator lock): folders it is done with go back to the
// threads in batches, buffers and all, to be fetched into again.
//
// An open folder is only ever used by the thread that opened it: a thread
// opens a subfolder from the folder it opened itself when it still holds it,
// and otherwise by its path from the scanned folder, which every thread may
// use. So a platform may give each thread descriptors of its own.
//
// Nothing here is bound to a platform: opening and listing one folder is the
// platform's FolderLister, and deciding which folders the walk enters is its
// single-threaded enumeration (direnum_prefetch_p.h).
#include "direnum_prefetch_p.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "processors.h"
#include "scanlogging.h"

namespace DiskUsageGlobal {
namespace Prefetch {

namespace {

constexpr std::size_t kDefaultPrefetchBytes = std::size_t(64) << 20;
// The folders a thread keeps open to open their subfolders from; the others
// are opened by their path from the scanned folder. A thread mostly fetches
// the subfolders of what it fetched last, so it needs about as many as the
// tree is deep. Where the threads share one limit on what they hold open,
// all of them together hold no more than kMostHeldShared.
constexpr std::size_t kHeldFoldersPerThread = 32;
constexpr std::size_t kMostHeldShared = 256;

// A folder's place in the walk's order, as a number: the first folder the
// walk meets has the smallest. See Node::orderKey.
using OrderKey = quint64;
constexpr OrderKey kNoFolder = ~OrderKey(0);   // a work queue's front when it is empty
// How long the walk waits for a thread fetching the folder it enters before it
// lists that folder itself.
constexpr std::chrono::milliseconds kLongestAwait{3};
// How often the threads let run are counted again against the time they
// spent on a processor while they fetched (see pace()).
constexpr qint64 kPaceNanoseconds = 10 * 1000 * 1000;
// Queues a thread tries in turn, best front first, before it looks again.
constexpr std::size_t kCandidates = 4;
// Ancestors a thread compares a subfolder's identity with before fetching it:
// a cycle through a bind mount longer than this is fetched a few times ahead
// of the walk until the cap stops it, and never entered by the walk, whose own
// enumeration checks its whole path.
constexpr std::size_t kCycleCheckAncestors = 32;

struct Node;

// A counted reference to a node. The last one to go hands the node to the
// list of spare nodes of the thread that lets go (see RecycleInto), together
// with the node's own reference to its parent: a deep chain goes in a loop,
// never in a recursion, and no node is freed until the walk ends.
class NodeRef
{
public:
    NodeRef() = default;
    // A new node, or (spare not empty) one from spare made new again.
    static NodeRef make(std::vector<std::unique_ptr<Node>> *spare = nullptr);
    NodeRef(const NodeRef &other);
    NodeRef(NodeRef &&other) noexcept
        : m_node(std::exchange(other.m_node, nullptr))
    {
    }
    NodeRef &operator=(NodeRef other) noexcept
    {
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~NodeRef() { reset(); }

    void reset();
    Node *get() const { return m_node; }
    Node *operator->() const { return m_node; }
    Node &operator*() const { return *m_node; }
    explicit operator bool() const { return m_node != nullptr; }

private:
    explicit NodeRef(Node *adopted)
        : m_node(adopted)
    {
    }
    Node *m_node = nullptr;
};

// A folder known to the prefetcher: listed by its parent, waiting, being
// fetched or fetched, until the walk has left it or passed it by.
//
// The walk and the threads hand a folder over through its state alone, so the
// walk never waits for a lock the threads share: whoever moves the state on
// owns what comes with it. A thread that claims a queued folder (Fetching)
// fills in its listing and subfolders and then publishes them (Fetched); from
// then on they are the walk's. The walk claims a queued folder to list it
// itself (ByWalk) and cancels what it passes by, and a thread finding its
// folder cancelled drops what it fetched.
//
// A node lives as long as it is referenced (NodeRef): by its place in the
// tree (its parent's children, or the walk's path), by the queue while it
// waits there and then by the thread fetching it, and by each of its
// children (so a thread can always look at a folder's ancestors), whose
// references are counted with their parent pointer and go when the child does.
struct Node
{
    enum State : int {
        Queued,      // in the queue, for a thread to fetch
        Fetching,    // a thread is fetching it
        Awaited,     // a thread is fetching it and the walk waits for it
        Fetched,     // listing and children hold what the walk receives
        ByWalk,      // the walk's own enumeration lists it, if it is entered at all
        Cancelled,   // the walk went past it, or gave up waiting for it
    };

    // For a folder whose entry left its look out, who looks at it: the thread
    // fetching it on opening it, before it reads it (so that its last access
    // is the one the walk's own look would see), unless the walk, having
    // given up waiting for it, takes that over first. Once ThreadLooked,
    // look holds what the thread saw, for the walk to take.
    enum LookedBy : int {
        NotLooked,
        ThreadLooked,
        WalkLooks,
    };

    Node *parent = nullptr;      // holds a reference, counted in the parent's refs
    std::atomic_int refs{1};
    std::atomic_int state{Queued};
    std::atomic_int lookedBy{NotLooked};
    TFolderLook look;
    std::string name;            // raw bytes
    quint64 device = 0;
    quint64 inode = 0;
    quint32 mountId = 0;
    quint32 nameOffset = 0;      // its entry in the parent's listing
    std::size_t pathLength = 0;  // of the path from the scanned folder
    std::atomic_size_t countedBytes{0};   // its share of the prefetched bytes
    TDirListing listing;
    std::vector<NodeRef> children;   // its subfolders in listing order; empty once taken
    std::size_t cursor = 0;      // children before it were entered or passed by

    // Counts the node's uses: a thread that holds the folder it fetched into
    // the node knows it by the node and this (no node is freed while threads
    // fetch, so none other takes its place).
    quint32 generation = 0;
    // Its place in the walk's order: the scanned folder spans all numbers,
    // and each folder's span is shared out among its subfolders in listing
    // order, so of two folders where neither holds the other the one the walk
    // meets first has the smaller key. Deep below wide folders the spans run
    // out and keys come out equal; which is fetched first is then only a
    // matter of speed, never of what the walk receives.
    OrderKey orderKey = 0;
    OrderKey orderSpan = 0;

    // The folder's identity as its entry gives it: none (0 and 0) for one
    // looked at only once it is opened.
    void takeIdentity(const TDirEntry &entry)
    {
        const bool known = !entry.looksAtOpening();
        device = known ? entry.device : 0;
        inode = known ? entry.inode : 0;
        mountId = known ? entry.mountId : 0;
    }

    // Makes a node that is done with new again, keeping its buffers unless
    // they grew large for a folder of unusual size.
    void reuse()
    {
        parent = nullptr;
        refs.store(1, std::memory_order_relaxed);
        state.store(Queued, std::memory_order_relaxed);
        lookedBy.store(NotLooked, std::memory_order_relaxed);
        look = {};
        name.clear();
        device = 0;
        inode = 0;
        mountId = 0;
        nameOffset = 0;
        pathLength = 0;
        countedBytes.store(0, std::memory_order_relaxed);
        if (listingBytes(listing) > kLargestKeptListing)
            listing = TDirListing();
        else
            listing.clear();
        children.clear();   // empty already: a node has no live children when done with
        cursor = 0;
        ++generation;
        orderKey = 0;
        orderSpan = 0;
    }
    static constexpr std::size_t kLargestKeptListing = 64 * 1024;
};

using NodeList = std::vector<std::unique_ptr<Node>>;

// Where the nodes the calling thread lets go of go: the walk's nodes to hand
// back to the threads, or a thread's own spare ones. Set for the span of each
// call into the enumerator and of each thread's loop.
thread_local NodeList *t_recycled = nullptr;

class RecycleInto
{
public:
    explicit RecycleInto(NodeList &list)
        : m_previous(std::exchange(t_recycled, &list))
    {
    }
    ~RecycleInto() { t_recycled = m_previous; }
    RecycleInto(const RecycleInto &) = delete;
    RecycleInto &operator=(const RecycleInto &) = delete;

private:
    NodeList *m_previous;
};

NodeRef NodeRef::make(NodeList *spare)
{
    if (!spare || spare->empty())
        return NodeRef(new Node);
    Node *node = spare->back().release();
    spare->pop_back();
    node->reuse();
    return NodeRef(node);
}

NodeRef::NodeRef(const NodeRef &other)
    : m_node(other.m_node)
{
    if (m_node)
        m_node->refs.fetch_add(1, std::memory_order_relaxed);
}

// With the last reference the node is done with: its parent's reference goes
// too. Its children refer to it, so none of them is left by then.
void NodeRef::reset()
{
    Node *node = std::exchange(m_node, nullptr);
    while (node && node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Node *parent = std::exchange(node->parent, nullptr);
        t_recycled->emplace_back(node);
        node = parent;
    }
}

// Nodes done with, waiting to be used again by a thread, in batches.
constexpr std::size_t kSpareBatch = 256;

class PrefetchingEnumerator final : public DirEnumerator
{
public:
    explicit PrefetchingEnumerator(const TDirEnumeratorOptions &options)
        : m_inner(createFollowingEnumerator(options))
        , m_threadRange(options.threads > 0 ? TPrefetchThreads{options.threads, options.threads}
                                            : prefetchThreadsByMachine())
        , m_capBytes(options.prefetchBytes ? options.prefetchBytes : kDefaultPrefetchBytes)
        , m_beforeOpen(options.beforeOpen)
    {
        // Threads start fetching only while less than half the cap is taken,
        // and no single listing may take more than its share of the other half.
        m_startBelow = m_capBytes / 2;
        m_resumeBelow = m_startBelow / 2;
        m_listingLimit = std::max<std::size_t>(m_capBytes / 2 / std::size_t(m_threadRange.most), 64 * 1024);
        // The first queue for what the walk lists itself, then one per thread.
        m_queues.reserve(std::size_t(m_threadRange.most) + 1);
        for (int i = 0; i <= m_threadRange.most; ++i)
            m_queues.push_back(std::make_unique<WorkQueue>());
    }

    ~PrefetchingEnumerator() override { endWalk(); }

    TListResult openTop(const QByteArray &path, TDirListing &listing) override
    {
        endWalk();
        const RecycleInto recycle(m_done);
        m_inner->setStopFlag(stopFlag());
        const TListResult result = m_inner->openTop(path, listing);
        const bool listed = result.listed();
        m_top = m_inner->openTopAgain();
        NodeRef topRef = NodeRef::make();
        Node *top = topRef.get();
        top->state.store(Node::ByWalk, std::memory_order_relaxed);
        top->device = m_inner->rootDevice();
        top->mountId = m_inner->rootMountId();
        top->inode = m_inner->rootInode();
        top->orderSpan = ~OrderKey(0);
        m_path.push_back(std::move(topRef));
        if (listed && m_top && !stopRequested())
            adoptListed(*top, listing);
        if (m_top && !top->children.empty()) {
            m_paceDue.store(steadyNanoseconds() + kPaceNanoseconds, std::memory_order_relaxed);
            m_paceFetching.store(0, std::memory_order_relaxed);
            m_paceBlocked.store(0, std::memory_order_relaxed);
            m_starved.store(false, std::memory_order_relaxed);
            m_running.store(m_threadRange.least, std::memory_order_relaxed);
            startThreads(m_threadRange.least);
        }
        return result;
    }

    TListResult enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing) override
    {
        const RecycleInto recycle(m_done);
        listing.clear();
        const TDirEntry &entry = parent.entries[entryIndex];
        Node &current = *m_path.back();
        NodeRef taken = takeChild(current, entry.nameOffset);
        if (!taken) {
            taken = NodeRef::make();
            Node *node = taken.get();
            node->parent = &current;
            current.refs.fetch_add(1, std::memory_order_relaxed);
            node->name.assign(parent.nameData(entry), entry.nameLength);
            node->takeIdentity(entry);
            node->pathLength = current.pathLength + (current.parent ? 1 : 0) + entry.nameLength;
            node->state.store(Node::ByWalk, std::memory_order_relaxed);
        }
        Node *node = taken.get();
        m_path.push_back(std::move(taken));
        // Whether a folder is entered is decided here, in the walk's order,
        // whatever a thread fetched: so every enumeration decides alike.
        const TListResult entered = m_inner->enterLazily(parent, entryIndex);
        if (!entered.listed())
            return entered;

        int state = node->state.load(std::memory_order_acquire);
        if (state == Node::Queued && node->state.compare_exchange_strong(state, Node::ByWalk))
            state = Node::ByWalk;   // faster to list it now than to wait for a thread
        if (state == Node::Fetching) {
            std::unique_lock<std::mutex> lock(m_awaitMutex);
            if (node->state.compare_exchange_strong(state, Node::Awaited)) {
                // A thread that fetches is done within a few milliseconds
                // unless it waits for a processor (it yields to everyone):
                // then the walk does not wait for it.
                if (!m_fetchedCondition.wait_for(lock, kLongestAwait, [node] {
                        return node->state.load(std::memory_order_acquire) != Node::Awaited;
                    })) {
                    int awaited = Node::Awaited;
                    node->state.compare_exchange_strong(awaited, Node::Cancelled);
                }
                state = node->state.load(std::memory_order_acquire);
            }
        }
        const bool lookLeftOut = entry.looksAtOpening();
        if (state == Node::Cancelled) {
            // Given up on: the thread drops what it fetched into the node, and
            // a node of the walk's own stands in for it on the path, with the
            // thread's look at the folder when it made one.
            NodeRef fresh = NodeRef::make();
            Node *stand = fresh.get();
            stand->parent = &current;
            current.refs.fetch_add(1, std::memory_order_relaxed);
            stand->name = node->name;
            stand->takeIdentity(entry);
            stand->nameOffset = node->nameOffset;
            stand->pathLength = node->pathLength;
            stand->orderKey = node->orderKey;
            stand->orderSpan = node->orderSpan;
            stand->state.store(Node::ByWalk, std::memory_order_relaxed);
            int lookedBy = Node::NotLooked;
            if (lookLeftOut
                && !node->lookedBy.compare_exchange_strong(lookedBy, Node::WalkLooks, std::memory_order_acq_rel)
                && lookedBy == Node::ThreadLooked) {
                stand->look = node->look;
                stand->lookedBy.store(Node::ThreadLooked, std::memory_order_relaxed);
            }
            NodeRef given = std::exchange(m_path.back(), std::move(fresh));
            release(std::move(given));
            node = stand;
            state = Node::ByWalk;
        }
        if (state == Node::Fetched) {
            // Swapped, not copied: the walk's emptied buffers go with the node
            // for a thread to fill again, so neither side allocates anew.
            std::swap(listing, node->listing);
            uncount(*node);
            if (lookLeftOut) {
                // The thread fetched it on its look: the walk decides on the same.
                const TListResult verdict = m_inner->identify(listing.self);
                if (!verdict.listed()) {
                    const TFolderLook self = listing.self;
                    listing.clear();
                    if (verdict.state != TFolderState::Replaced)
                        listing.self = self;
                    return verdict;
                }
            }
            return {};
        }

        TListResult result;
        if (lookLeftOut && node->lookedBy.load(std::memory_order_acquire) == Node::ThreadLooked) {
            // A thread looked at it and left it to the walk (another mount, say, or too big
            // to fetch): what it saw stands, before it read the folder.
            result = m_inner->identify(node->look);
            if (result.listed())
                result = m_inner->listCurrent(listing);
            if (result.state != TFolderState::Replaced)
                listing.self = node->look;
        } else {
            result = m_inner->listCurrent(listing);
        }
        if (lookLeftOut && listing.self.known) {
            // Its subfolders are compared with it.
            node->device = listing.self.device;
            node->inode = listing.self.inode;
            node->mountId = listing.self.mountId;
        }
        const bool listed = result.listed();
        if (listed && m_top && !stopRequested() && listingBytes(listing) <= m_listingLimit)
            adoptListed(*node, listing);   // its subfolders are fetched ahead again
        return result;
    }

    void leave() override
    {
        const RecycleInto recycle(m_done);
        m_inner->leave();
        if (m_path.size() <= 1)
            return;
        NodeRef node = std::move(m_path.back());
        m_path.pop_back();
        release(std::move(node));
    }

    // Stops and joins the threads and lets go of everything fetched.
    TFolderLook lookAtFolder(const TDirListing &parent, std::size_t entryIndex) override
    {
        const RecycleInto recycle(m_done);
        const TDirEntry &entry = parent.entries[entryIndex];
        if (entry.looksAtOpening()) {
            // A thread fetching it ahead may have read it by now: its look,
            // made before that, stands. One that has not looked yet leaves
            // the look to the walk.
            if (Node *node = findChild(*m_path.back(), entry.nameOffset)) {
                int lookedBy = Node::NotLooked;
                if (!node->lookedBy.compare_exchange_strong(lookedBy, Node::WalkLooks, std::memory_order_acq_rel)
                    && lookedBy == Node::ThreadLooked)
                    return node->look;
            }
        }
        return m_inner->lookAtFolder(parent, entryIndex);
    }

    void endWalk() override
    {
        const RecycleInto recycle(m_done);
        handOverDone(true);   // for the threads to free as they go
        {
            std::lock_guard<std::mutex> lock(m_sleepMutex);
            m_shutdown.store(true, std::memory_order_relaxed);
        }
        m_sleepCondition.notify_all();
        m_runCondition.notify_all();
        std::vector<std::thread> threads;
        {
            // No thread starts another from now on.
            std::lock_guard<std::mutex> lock(m_threadsMutex);
            threads.swap(m_threads);
        }
        for (std::thread &thread : threads)
            thread.join();
        m_started.store(0, std::memory_order_relaxed);
        // No thread is left: what follows needs no lock.
        while (!m_path.empty()) {
            NodeRef node = std::move(m_path.back());
            m_path.pop_back();
            release(std::move(node));
        }
        // What is still queued was cancelled with the rest.
        for (const std::unique_ptr<WorkQueue> &queue : m_queues) {
            queue->nodes.clear();
            queue->front.store(kNoFolder, std::memory_order_relaxed);
        }
        m_done.clear();
        m_spare.clear();
        m_spare.shrink_to_fit();
        m_bytes.store(0);
        m_shutdown.store(false, std::memory_order_relaxed);
        m_top.reset();
        m_inner->endWalk();
    }

private:
    // Makes nodes for the subfolders of node's listing that the walk may enter,
    // each referring to node and referred to by children; the ones to fetch
    // are also in queued and carry the queue's reference. Their bytes are
    // counted.
    void makeChildren(Node &node, const TDirListing &listing, std::vector<NodeRef> &children,
                      std::vector<NodeRef> &queued, NodeList *spare)
    {
        children.clear();
        queued.clear();
        std::size_t bytes = 0;
        std::size_t folders = 0;
        for (const TDirEntry &entry : listing.entries)
            folders += entry.isFolder ? 1 : 0;
        const OrderKey span = folders ? node.orderSpan / folders : 0;
        for (const TDirEntry &entry : listing.entries) {
            if (!entry.isFolder)
                continue;
            NodeRef childRef = spare ? spareNode(*spare) : NodeRef::make();
            Node *child = childRef.get();
            child->parent = &node;
            child->name.assign(listing.nameData(entry), entry.nameLength);
            child->takeIdentity(entry);
            child->nameOffset = entry.nameOffset;
            child->pathLength = node.pathLength + (node.parent ? 1 : 0) + entry.nameLength;
            child->orderKey = node.orderKey + span * children.size();
            child->orderSpan = span;
            // Mount points and subvolumes (another mount or device than the
            // parent's) are for the walk to decide on; a cycle is not entered.
            // A folder whose entry left its look out is looked at by the thread
            // that opens it, which leaves it to the walk on the same grounds.
            if ((!entry.looksAtOpening()
                 && (entry.device != node.device || entry.mountId != node.mountId
                     || onPath(node, entry.device, entry.inode)))
                || child->pathLength >= m_longestPath) {
                child->state.store(Node::ByWalk, std::memory_order_relaxed);
            } else {
                queued.push_back(childRef);   // the queue's reference
            }
            const std::size_t counted = sizeof(Node) + child->name.capacity();
            child->countedBytes.store(counted, std::memory_order_relaxed);
            bytes += counted;
            children.push_back(std::move(childRef));
        }
        node.refs.fetch_add(int(children.size()), std::memory_order_relaxed);   // theirs on node
        m_bytes.fetch_add(bytes, std::memory_order_relaxed);
    }

    // Puts the subfolders to fetch of one folder (in the walk's order) in the
    // work queue queue, and wakes as many sleeping threads as there are
    // folders. Only that queue's lock is taken, and, but by the walk, the
    // sleepers' when some sleep: the walk never waits for a sleeping thread.
    void push(std::size_t queue, std::vector<NodeRef> &queued, bool byWalk = false)
    {
        if (queued.empty())
            return;
        const int count = int(queued.size());
        WorkQueue &work = *m_queues[queue];
        {
            std::lock_guard<std::mutex> lock(work.mutex);
            // The queue is kept sorted, the first in the walk's order at the
            // back. Mostly they go at the back (a thread takes the smallest
            // key it sees, and these lie between it and the next); but another
            // thread may have taken that one first, so they are put in place.
            std::vector<NodeRef> &nodes = work.nodes;
            const OrderKey first = queued.front()->orderKey;
            const auto at = std::partition_point(nodes.begin(), nodes.end(),
                                                 [first](const NodeRef &node) { return node->orderKey >= first; });
            nodes.insert(at, std::make_move_iterator(queued.rbegin()), std::make_move_iterator(queued.rend()));
            work.front.store(nodes.back()->orderKey, std::memory_order_relaxed);
        }
        queued.clear();
        // Either a thread about to sleep sees the folders, or this sees it asleep.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const int sleeping = m_sleepers.load(std::memory_order_relaxed);
        if (sleeping == 0)
            return;
        if (!byWalk) {
            // Not between a sleeper's look at the queues and its wait.
            std::lock_guard<std::mutex> lock(m_sleepMutex);
        }
        if (count >= sleeping) {
            m_sleepCondition.notify_all();
        } else {
            for (int i = 0; i < count; ++i)
                m_sleepCondition.notify_one();
        }
    }

    // The walk listed node itself: its subfolders get nodes and are queued,
    // to be opened by their paths.
    void adoptListed(Node &node, const TDirListing &listing)
    {
        makeChildren(node, listing, node.children, m_queued, nullptr);
        push(0, m_queued, true);
    }

    // Whether the folder device:inode is node or one of its nearest ancestors.
    static bool onPath(const Node &node, quint64 device, quint64 inode)
    {
        std::size_t looked = 0;
        for (const Node *n = &node; n && looked < kCycleCheckAncestors; n = n->parent, ++looked) {
            if (n->device == device && n->inode == inode)
                return true;
        }
        return false;
    }

    // The child of current whose entry starts at nameOffset, taken out of the
    // tree; the children before it were passed by and are let go. Empty when
    // there is none. The walk's own.
    NodeRef takeChild(Node &current, quint32 nameOffset)
    {
        std::vector<NodeRef> &children = current.children;
        const auto begin = children.begin() + std::ptrdiff_t(current.cursor);
        const auto found = std::lower_bound(begin, children.end(), nameOffset,
                                            [](const NodeRef &node, quint32 offset) { return node->nameOffset < offset; });
        for (auto it = begin; it != found; ++it)
            release(std::move(*it));
        current.cursor = std::size_t(found - children.begin());
        if (found == children.end() || (*found)->nameOffset != nameOffset)
            return {};
        NodeRef child = std::move(*found);
        ++current.cursor;
        if (current.cursor == children.size()) {
            // Past every child: nothing left to find.
            children.clear();
            current.cursor = 0;
        }
        return child;
    }

    // The child of current whose entry starts at nameOffset, left in the
    // tree; nullptr when there is none. The walk's own.
    static Node *findChild(Node &current, quint32 nameOffset)
    {
        std::vector<NodeRef> &children = current.children;
        const auto found = std::lower_bound(
            children.begin() + std::ptrdiff_t(current.cursor), children.end(), nameOffset,
            [](const NodeRef &node, quint32 offset) { return node->nameOffset < offset; });
        return found != children.end() && (*found)->nameOffset == nameOffset ? found->get() : nullptr;
    }

    // A node for a thread to fill in: one the walk is done with when there is
    // one, so that a thread's buffers are allocated once and then reused.
    NodeRef spareNode(NodeList &spare)
    {
        if (spare.empty()) {
            std::lock_guard<std::mutex> lock(m_spareMutex);
            const std::size_t take = std::min(m_spare.size(), kSpareBatch);
            spare.insert(spare.end(), std::make_move_iterator(m_spare.end() - std::ptrdiff_t(take)),
                         std::make_move_iterator(m_spare.end()));
            m_spare.resize(m_spare.size() - take);
        }
        return NodeRef::make(&spare);
    }

    // Hands the nodes the walk is done with to the threads, a batch at a time.
    void handOverDone(bool all = false)
    {
        if (m_done.size() < (all ? 1 : kSpareBatch))
            return;
        {
            std::lock_guard<std::mutex> lock(m_spareMutex);
            m_spare.insert(m_spare.end(), std::make_move_iterator(m_done.begin()),
                           std::make_move_iterator(m_done.end()));
        }
        m_done.clear();
    }

    // Takes node's bytes off the prefetched ones; threads that stopped at the
    // cap start again once the walk has taken a good part of it back, not for
    // every listing it takes: waking them all per folder would cost the walk
    // more than they save it.
    void uncount(Node &node)
    {
        const std::size_t counted = node.countedBytes.exchange(0, std::memory_order_relaxed);
        const std::size_t before = m_bytes.fetch_sub(counted, std::memory_order_relaxed);
        if (before - counted < m_resumeBelow && m_pausedAtCap.exchange(false, std::memory_order_relaxed)) {
            // Without the sleepers' lock: a thread that misses this looks again soon.
            m_sleepCondition.notify_all();
        }
    }

    // Lets go of a subtree the walk is done with, taking over the tree's
    // reference to root: what a thread has not started is cancelled, what one
    // is fetching is left to it to drop. The walk's own.
    void release(NodeRef root)
    {
        if (!root)
            return;
        std::vector<NodeRef> &pending = m_releasing;
        pending.push_back(std::move(root));
        while (!pending.empty()) {
            NodeRef node = std::move(pending.back());
            pending.pop_back();
            int state = node->state.load(std::memory_order_acquire);
            while ((state == Node::Queued || state == Node::Fetching)
                   && !node->state.compare_exchange_weak(state, Node::Cancelled, std::memory_order_acq_rel)) {
            }
            if (state == Node::Fetched || state == Node::ByWalk) {
                for (NodeRef &child : node->children) {
                    if (child)
                        pending.push_back(std::move(child));
                }
                node->children.clear();
            }
            uncount(*node);
            node.reset();   // the tree's reference
        }
        handOverDone();
    }

    // A folder a thread fetched and keeps open for its subfolders: the node it
    // was fetched into, as long as the node is that use of it.
    struct HeldFolder
    {
        const Node *node = nullptr;
        quint32 generation = 0;
        quint64 lastUsed = 0;
        FolderHandle folder;
    };

    // A thread's own scratch space, kept across the folders it fetches.
    struct ThreadScratch
    {
        std::array<HeldFolder, kHeldFoldersPerThread> held;
        std::size_t mostHeld = kHeldFoldersPerThread;
        quint64 uses = 0;
        std::vector<char> buffer;
        std::string path;
        std::vector<NodeRef> queued;
        NodeList spare;   // this thread's nodes to use again
        // For pace(): since when this thread adds up, its times then, and
        // how long it fetched since.
        qint64 paceStarted = 0;
        TThreadTimes paceTimes;
        qint64 fetching = 0;
    };

    // Fetches folders until the walk ends or stops, taking them from the work
    // queues and putting the subfolders found in its own queue (self).
    void fetchLoop(std::size_t self, bool ownDescriptors)
    {
        ThreadScratch scratch;
        if (!ownDescriptors) {
            scratch.mostHeld = std::clamp<std::size_t>(kMostHeldShared / std::size_t(m_threadRange.most), 1,
                                                       kHeldFoldersPerThread);
        }
        const RecycleInto recycle(scratch.spare);
        for (;;) {
            FolderHandle base;
            NodeRef node = claim(self, base, scratch);
            if (!node)
                break;
            const qint64 started = steadyNanoseconds();
            fetchAndPublish(*node, std::move(base), scratch);
            push(queueOf(self), scratch.queued);
            node.reset();   // the queue's reference
            if (m_threadRange.most > m_threadRange.least)
                pace(scratch, started);
        }
        // What is left over is freed on the way out, by every thread at
        // once rather than by the walk alone: its own nodes, and a share of
        // those the walk handed back. Its folders are closed by itself.
        scratch.held = {};
        scratch.spare.clear();
        for (;;) {
            NodeList batch;
            {
                std::lock_guard<std::mutex> spareLock(m_spareMutex);
                const std::size_t take = std::min(m_spare.size(), kSpareBatch);
                batch.assign(std::make_move_iterator(m_spare.end() - std::ptrdiff_t(take)),
                             std::make_move_iterator(m_spare.end()));
                m_spare.resize(m_spare.size() - take);
            }
            if (batch.empty())
                break;
        }
    }

    // Waits for a queued folder below the cap and claims it (Fetching), with
    // its parent's open folder to open it from when this thread holds it;
    // its path from the scanned folder is in scratch.path otherwise. nullptr
    // when the walk is over or stopped.
    //
    // It takes the folder the walk meets first of those at the queues'
    // fronts, its own queue's on equal keys: a thread's own queue holds the
    // subfolders of what it fetched last, so mostly the thread goes on where
    // it was, near the walk, and takes no lock another thread is waiting for.
    NodeRef claim(std::size_t self, FolderHandle &base, ThreadScratch &scratch)
    {
        for (;;) {
            if (m_shutdown.load(std::memory_order_relaxed) || stopRequested())
                return {};
            if (int(self) >= m_running.load(std::memory_order_relaxed)) {
                park(self);
                continue;
            }
            if (m_bytes.load(std::memory_order_relaxed) >= m_startBelow) {
                m_pausedAtCap.store(true, std::memory_order_relaxed);
                sleep();
                continue;
            }
            // The few best fronts, best first, of the queues that may hold
            // folders: the walk's and those of the threads started.
            std::array<std::size_t, kCandidates> candidates;
            std::array<OrderKey, kCandidates> keys;
            std::size_t found = 0;
            const std::size_t queues = queueOf(std::size_t(m_started.load(std::memory_order_acquire)));
            for (std::size_t i = 0; i < queues; ++i) {
                const std::size_t queue = (queueOf(self) + i) % queues;
                const OrderKey key = m_queues[queue]->front.load(std::memory_order_relaxed);
                if (key == kNoFolder || (found == kCandidates && key >= keys[found - 1]))
                    continue;
                std::size_t at = found < kCandidates ? found++ : found - 1;
                for (; at > 0 && keys[at - 1] > key; --at) {
                    keys[at] = keys[at - 1];
                    candidates[at] = candidates[at - 1];
                }
                keys[at] = key;
                candidates[at] = queue;
            }
            if (found == 0) {
                sleep();
                continue;
            }
            // Never waits for a queue: the next best is nearly as good, and
            // threads that all go for the best would only wait for each other.
            NodeRef node;
            for (std::size_t c = 0; c < found && !node; ++c) {
                WorkQueue &work = *m_queues[candidates[c]];
                std::unique_lock<std::mutex> lock(work.mutex, std::try_to_lock);
                if (lock.owns_lock() && !work.nodes.empty()) {
                    node = std::move(work.nodes.back());
                    work.nodes.pop_back();
                    work.front.store(work.nodes.empty() ? kNoFolder : work.nodes.back()->orderKey,
                                     std::memory_order_relaxed);
                }
            }
            if (!node) {
                // Others were quicker at every one of them.
                std::this_thread::yield();
                continue;
            }
            int state = Node::Queued;
            if (node->state.compare_exchange_strong(state, Node::Fetching, std::memory_order_acq_rel)) {
                base = heldFolder(*node->parent, scratch);
                if (!base && node->pathLength < m_longestPath)
                    buildPath(*node, scratch.path);
                return node;
            }
            // The walk took it over or went past it.
            node.reset();
        }
    }

    // Sleeps until folders are queued, the cap frees up, the walk ends, or
    // (the stop flag is nobody's to notify) a little while has passed.
    void sleep()
    {
        m_starved.store(true, std::memory_order_relaxed);
        std::unique_lock<std::mutex> lock(m_sleepMutex);
        m_sleepers.fetch_add(1, std::memory_order_relaxed);
        // Either push() sees this thread asleep, or this sees the folders it queued.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!m_shutdown.load(std::memory_order_relaxed) && !stopRequested() && !workWaiting())
            m_sleepCondition.wait_for(lock, std::chrono::milliseconds(20));
        m_sleepers.fetch_sub(1, std::memory_order_relaxed);
    }

    // Waits while thread self is not let run (see pace()).
    void park(std::size_t self)
    {
        std::unique_lock<std::mutex> lock(m_sleepMutex);
        if (!m_shutdown.load(std::memory_order_relaxed) && !stopRequested()
            && int(self) >= m_running.load(std::memory_order_relaxed))
            m_runCondition.wait_for(lock, std::chrono::milliseconds(20));
    }

    // Starts threads until there are count, unless the walk is over.
    void startThreads(int count)
    {
        std::lock_guard<std::mutex> lock(m_threadsMutex);
        if (m_shutdown.load(std::memory_order_relaxed))
            return;
        while (int(m_threads.size()) < count) {
            const std::size_t self = m_threads.size();
            m_started.store(int(self) + 1, std::memory_order_release);
            m_threads.emplace_back([this, self] {
                fetchLoop(self, FolderLister::prepareThread(*m_top));
            });
        }
    }

    static qint64 steadyNanoseconds()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Every little while each thread adds up how long it fetched and how much
    // of that it was blocked (neither running nor waiting for a processor),
    // and one of them decides how many may fetch. As many threads as
    // processors keep them all busy while what they read is cached; more
    // would only take turns on them. But a thread that waits for the disk
    // leaves its processor idle, and more requests at once keep a disk
    // busier: so while the threads are blocked more than half the time they
    // fetch (and never ran out of folders to fetch), twice as many are let
    // run; once they are hardly blocked at all, fewer again.
    void pace(ThreadScratch &scratch, qint64 fetchStarted)
    {
        const qint64 now = steadyNanoseconds();
        scratch.fetching += now - fetchStarted;
        if (scratch.paceStarted == 0) {
            scratch.paceStarted = now;
            scratch.paceTimes = threadTimes();
            scratch.fetching = 0;
            return;
        }
        if (now - scratch.paceStarted < kPaceNanoseconds)
            return;
        const TThreadTimes times = threadTimes();
        const qint64 notBlocked = times.running - scratch.paceTimes.running + times.waitingToRun
            - scratch.paceTimes.waitingToRun;
        m_paceFetching.fetch_add(scratch.fetching, std::memory_order_relaxed);
        m_paceBlocked.fetch_add(std::max<qint64>(0, scratch.fetching - notBlocked), std::memory_order_relaxed);
        scratch.paceStarted = now;
        scratch.paceTimes = times;
        scratch.fetching = 0;
        if (now < m_paceDue.load(std::memory_order_relaxed))
            return;
        std::unique_lock<std::mutex> lock(m_paceMutex, std::try_to_lock);
        if (!lock.owns_lock() || now < m_paceDue.load(std::memory_order_relaxed))
            return;
        m_paceDue.store(now + kPaceNanoseconds, std::memory_order_relaxed);
        const qint64 fetching = m_paceFetching.exchange(0, std::memory_order_relaxed);
        const qint64 blocked = m_paceBlocked.exchange(0, std::memory_order_relaxed);
        const bool starved = m_starved.exchange(false, std::memory_order_relaxed);
        const double share = double(blocked) / double(std::max<qint64>(1, fetching));
        const int running = m_running.load(std::memory_order_relaxed);
        int next = running;
        if (share > 0.5 && !starved)
            next = std::min(m_threadRange.most, 2 * running);
        else if (share < 0.05)
            next = std::max(m_threadRange.least, running - std::max(1, running / 4));
        if (next == running)
            return;
        qCDebug(lcScan) << "prefetching threads:" << next << "(blocked for" << share << "of their fetching time)";
        m_running.store(next, std::memory_order_relaxed);
        if (next > running) {
            startThreads(next);
            std::lock_guard<std::mutex> sleepLock(m_sleepMutex);
            m_runCondition.notify_all();
        }
    }

    // The work queue of thread self; the walk's is the first.
    static std::size_t queueOf(std::size_t self) { return self + 1; }

    // Whether a thread would find a folder to fetch now.
    bool workWaiting() const
    {
        if (m_bytes.load(std::memory_order_relaxed) >= m_startBelow)
            return false;
        for (const std::unique_ptr<WorkQueue> &queue : m_queues) {
            if (queue->front.load(std::memory_order_relaxed) != kNoFolder)
                return true;
        }
        return false;
    }

    // Fetches a claimed node and publishes what it found: its listing and
    // children for the walk, with the subfolders to queue left in
    // scratch.queued; or, when it could not be fetched, the node left to the
    // walk's own enumeration. A folder with subfolders queued stays open for
    // this thread to open them from, for a while.
    void fetchAndPublish(Node &node, FolderHandle base, ThreadScratch &scratch)
    {
        const bool openable = base || node.pathLength < m_longestPath;
        FolderHandle folder = openable ? fetch(node, base.get(), scratch) : nullptr;
        base.reset();
        const bool fetched = folder != nullptr;
        scratch.queued.clear();
        if (fetched) {
            // Once published, the children are the walk's to change: whatever
            // the queued ones need comes with them now.
            if (!stopRequested())
                makeChildren(node, node.listing, node.children, scratch.queued, &scratch.spare);
            if (!scratch.queued.empty())
                hold(node, std::move(folder), scratch);
            const std::size_t bytes = listingBytes(node.listing);
            node.countedBytes.fetch_add(bytes, std::memory_order_relaxed);
            m_bytes.fetch_add(bytes, std::memory_order_relaxed);
        } else {
            node.listing.clear();
        }
        if (!publish(node, fetched ? Node::Fetched : Node::ByWalk))
            dropFetched(node, scratch);
    }

    // Lets go of what was fetched for a node the walk went past meanwhile.
    void dropFetched(Node &node, ThreadScratch &scratch)
    {
        scratch.queued.clear();   // the queue's references they would have had
        for (NodeRef &child : node.children) {
            uncount(*child);
            child->parent = nullptr;   // its reference on node goes below, with the others
        }
        node.refs.fetch_sub(int(node.children.size()), std::memory_order_relaxed);
        node.children.clear();   // into this thread's spare nodes
        uncount(node);
    }

    // Moves a node a thread fetched on to outcome, waking the walk when it
    // waits for it; false when the walk went past it meanwhile.
    bool publish(Node &node, int outcome)
    {
        int state = Node::Fetching;
        if (node.state.compare_exchange_strong(state, outcome, std::memory_order_acq_rel))
            return true;
        if (state == Node::Cancelled)
            return false;
        {
            // Awaited: the walk sleeps until it sees the outcome, or gives up
            // waiting and lists the folder itself.
            std::lock_guard<std::mutex> lock(m_awaitMutex);
            state = Node::Awaited;
            if (!node.state.compare_exchange_strong(state, outcome, std::memory_order_acq_rel))
                return false;
        }
        m_fetchedCondition.notify_one();
        return true;
    }

    // Keeps folder, fetched into node, open for its subfolders, in place of
    // the one this thread used longest ago.
    static void hold(const Node &node, FolderHandle folder, ThreadScratch &scratch)
    {
        HeldFolder *oldest = &scratch.held[0];
        for (std::size_t i = 0; i < scratch.mostHeld; ++i) {
            HeldFolder &held = scratch.held[i];
            if (!held.folder) {
                oldest = &held;
                break;
            }
            if (held.lastUsed < oldest->lastUsed)
                oldest = &held;
        }
        *oldest = {&node, node.generation, ++scratch.uses, std::move(folder)};
    }

    // The folder this thread fetched into node and still holds; nullptr
    // when it holds none.
    static FolderHandle heldFolder(const Node &node, ThreadScratch &scratch)
    {
        for (HeldFolder &held : scratch.held) {
            if (held.node == &node && held.generation == node.generation && held.folder) {
                held.lastUsed = ++scratch.uses;
                return held.folder;
            }
        }
        return nullptr;
    }

    // The path of node from the scanned folder; its ancestors are alive as
    // long as it is.
    static void buildPath(const Node &node, std::string &path)
    {
        path.resize(node.pathLength);
        std::size_t end = node.pathLength;
        for (const Node *n = &node; n && n->parent; n = n->parent) {
            end -= n->name.size();
            path.replace(end, n->name.size(), n->name);
            if (end > 0)
                path[--end] = '/';
        }
    }

    // Opens and lists node, from its parent's open folder when there is one,
    // else by its path from the scanned folder (scratch.path); returns the
    // open folder on success. nullptr when it is the walk's to list after all:
    // the folder did not open, is not the one its parent listed, lies on
    // another device or mount than its parent or on the path above it, could
    // not be read in full, or is too big. The walk then lists it itself and
    // sees the reason.
    FolderHandle fetch(Node &node, const OpenFolder *base, ThreadScratch &scratch)
    {
        if (m_beforeOpen)
            m_beforeOpen(node.name);
        const bool lookLeftOut = node.device == 0 && node.inode == 0;
        FolderHandle folder = FolderLister::open(base, *m_top, base ? node.name.c_str() : scratch.path.c_str(),
                                                 node.device, node.inode, node.look);
        if (!folder)
            return nullptr;
        if (lookLeftOut) {
            // Read by this thread and by the walk alike: set before anything
            // is published, and no child of it exists yet.
            node.device = node.look.device;
            node.inode = node.look.inode;
            node.mountId = node.look.mountId;
            int lookedBy = Node::NotLooked;
            if (!node.lookedBy.compare_exchange_strong(lookedBy, Node::ThreadLooked, std::memory_order_acq_rel))
                return nullptr;   // the walk gave up waiting and looks at it itself
            const Node &parent = *node.parent;
            if (node.device != parent.device || node.mountId != parent.mountId
                || onPath(parent, node.device, node.inode))
                return nullptr;
        }
        if (FolderLister::list(*folder, node.listing, scratch.buffer, stopFlag(), m_listingLimit)
            != ListOutcome::Listed)
            return nullptr;
        if (lookLeftOut)
            node.listing.self = node.look;
        return folder;
    }

    const std::unique_ptr<FollowingEnumerator> m_inner;   // follows the walk; lists what was not fetched
    const TPrefetchThreads m_threadRange;   // how many threads run: least at first, up to most
    const std::size_t m_capBytes;
    std::size_t m_startBelow = 0;
    std::size_t m_resumeBelow = 0;
    std::size_t m_listingLimit = 0;
    std::function<void(std::string_view)> m_beforeOpen;
    FolderHandle m_top;   // the scanned folder, for the threads to open paths below
    const std::size_t m_longestPath = FolderLister::longestPath();

    // The walk's own.
    std::vector<NodeRef> m_path;        // the current path; each holds the tree's reference
    std::vector<NodeRef> m_releasing;   // scratch for release()
    std::vector<NodeRef> m_queued;      // scratch for adoptListed()
    NodeList m_done;                    // nodes to hand back to the threads

    std::atomic_size_t m_bytes{0};     // fetched and not yet taken, with the nodes waiting
    std::atomic_bool m_pausedAtCap{false};

    // Folders waiting to be fetched: one queue per thread, holding the
    // subfolders of what it fetched, and the walk's, for those of what it
    // listed itself. Any thread takes from any queue.
    struct alignas(64) WorkQueue
    {
        std::mutex mutex;                         // guards nodes
        std::vector<NodeRef> nodes;               // the back comes first in the walk's order
        std::atomic<OrderKey> front{kNoFolder};   // the back's key, for the threads to compare without the lock
    };
    std::vector<std::unique_ptr<WorkQueue>> m_queues;
    std::atomic_bool m_shutdown{false};
    std::mutex m_threadsMutex;            // guards m_threads: a thread may start others
    std::vector<std::thread> m_threads;   // their queues follow the walk's, in order
    std::atomic_int m_started{0};         // how many were started
    std::atomic_int m_running{0};         // the threads numbered below may fetch; the others wait
    std::condition_variable m_runCondition;   // with m_sleepMutex, for those that wait

    // For pace(): what the threads added up since it last decided, and when
    // it decides next (one thread at a time).
    std::mutex m_paceMutex;
    std::atomic<qint64> m_paceDue{0};
    std::atomic<qint64> m_paceFetching{0};
    std::atomic<qint64> m_paceBlocked{0};
    std::atomic_bool m_starved{false};    // a thread found nothing to fetch (or the cap reached) since

    // Only for threads with nothing to fetch, and whoever wakes them.
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepCondition;
    std::atomic_int m_sleepers{0};

    std::mutex m_awaitMutex;   // only for the walk waiting for a folder being fetched
    std::condition_variable m_fetchedCondition;

    std::mutex m_spareMutex;
    NodeList m_spare;   // nodes done with, for the threads to use again
};

} // namespace

std::unique_ptr<DirEnumerator> createPrefetchingEnumerator(const TDirEnumeratorOptions &options)
{
    return std::make_unique<PrefetchingEnumerator>(options);
}

} // namespace Prefetch
} // namespace DiskUsageGlobal

namespace DiskUsageGlobal {

TPrefetchThreads prefetchThreadsByMachine()
{
    // As many as there are processors keep them busy on a warm disk, the
    // walk's own share included (it waits for the threads most of the time);
    // more only take turns and hold memory (their buffers and spare folders).
    // On one or two processors four do better: while one waits for the walk
    // to take its listings another runs. On a cold disk most of them wait
    // for it, and more requests at once keep it busier.
    const int processors = usableProcessors();
    return {std::clamp(processors, 4, 64), std::clamp(4 * processors, 4, 64)};
}

std::unique_ptr<DirEnumerator> createDirEnumerator(const TDirEnumeratorOptions &options)
{
    if (options.threads != 0)
        return Prefetch::createPrefetchingEnumerator(options);
    return Prefetch::createFollowingEnumerator(options);
}

} // namespace DiskUsageGlobal
