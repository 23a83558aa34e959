// SPDX-License-Identifier: GPL-3.0-or-later
// The prefetching enumeration: a pool of threads opens, lists and looks at
// folders ahead of the walk, taking them from a queue in the walk's order (the
// folder the walk meets first goes first), so they work where the walk is
// about to go, while the walk takes every listing in its own order. What a
// thread fetched is exactly what the walk's own enumeration would have listed
// at that moment; whatever a thread cannot fetch that way (a path too long to
// open by name, a folder that fails to open, one whose identity is unknown or
// that is too big for the cap) is left to the walk's own enumeration, which
// follows the walk lazily and opens folders only when asked to list one.
//
// The walk's thread builds the whole result and allocates most of the
// process's memory; it must never wait for the threads. So it takes no lock
// they hold for long, copies each listing into its own buffers, and never
// frees what a thread allocated (freeing another thread's memory takes that
// thread's allocator lock): folders it is done with go back to the threads
// in batches, buffers and all, to be fetched into again.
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

namespace DiskUsageGlobal {
namespace Prefetch {

namespace {

constexpr std::size_t kDefaultPrefetchBytes = std::size_t(64) << 20;
// An open folder that threads open subfolders from, closed when the last one
// holding it lets go.
struct HeldFolder
{
    HeldFolder(FolderHandle handle, std::atomic_int &held)
        : folder(std::move(handle))
        , count(held)
    {
        ++count;
    }
    ~HeldFolder() { --count; }
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    const FolderHandle folder;
    std::atomic_int &count;
};

// Most folders the threads keep open to open subfolders from; the others are
// opened by their path from the scanned folder.
constexpr int kMaxHeldDescriptors = 256;

// Levels of a folder's place in the walk's order that the threads compare.
constexpr std::size_t kOrderLevels = 16;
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
        Queued,       // in the queue, for a thread to fetch
        Fetching,     // a thread is fetching it
        Awaited,      // a thread is fetching it and the walk waits for it
        Fetched,      // listing and children hold what the walk receives
        ByWalk,       // the walk's own enumeration lists it, if it is entered at all
        Cancelled,    // the walk went past it
    };

    Node *parent = nullptr;      // holds a reference, counted in the parent's refs
    std::atomic_int refs{1};
    std::atomic_int state{Queued};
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

    // The threads' own, under the queue's lock.
    std::shared_ptr<HeldFolder> dir;   // held while queued children may open from it
    int queuedChildren = 0;      // children in the queue not taken yet
    // Its place in the walk's order: the positions among their siblings of the
    // folders from the scanned one down to it, the first kOrderLevels of them
    // (a whole path would cost every folder the depth). Deeper folders that
    // share those are taken last queued, first fetched: near where the walk is.
    std::array<quint32, kOrderLevels> order{};
    quint32 orderLength = 0;
    quint64 queuedAs = 0;        // its number when queued

    // Makes a node that is done with new again, keeping its buffers unless
    // they grew large for a folder of unusual size.
    void reuse()
    {
        parent = nullptr;
        refs.store(1, std::memory_order_relaxed);
        state.store(Queued, std::memory_order_relaxed);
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
        dir.reset();
        queuedChildren = 0;
        orderLength = 0;
        queuedAs = 0;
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
        node->dir.reset();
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
        , m_threadCount(options.threads > 0 ? options.threads : prefetchThreadsByMachine())
        , m_capBytes(options.prefetchBytes ? options.prefetchBytes : kDefaultPrefetchBytes)
        , m_beforeOpen(options.beforeOpen)
    {
        // Threads start fetching only while less than half the cap is taken,
        // and no single listing may take more than its share of the other half.
        m_startBelow = m_capBytes / 2;
        m_resumeBelow = m_startBelow / 2;
        m_listingLimit = std::max<std::size_t>(m_capBytes / 2 / std::size_t(m_threadCount), 64 * 1024);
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
        if (m_top) {
            if (FolderHandle again = m_inner->openTopAgain())
                top->dir = std::make_shared<HeldFolder>(std::move(again), m_heldDescriptors);
        }
        m_path.push_back(std::move(topRef));
        if (listed && m_top && !stopRequested())
            adoptListed(*top, listing);
        if (m_top && !top->children.empty()) {
            m_threads.reserve(std::size_t(m_threadCount));
            for (int i = 0; i < m_threadCount; ++i)
                m_threads.emplace_back([this] {
                    FolderLister::prepareThread();
                    fetchLoop();
                });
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
            node->device = entry.device;
            node->inode = entry.inode;
            node->mountId = entry.mountId;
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
                m_fetchedCondition.wait(lock, [node] {
                    return node->state.load(std::memory_order_acquire) != Node::Awaited;
                });
                state = node->state.load(std::memory_order_acquire);
            }
        }
        if (state == Node::Fetched) {
            // Copied, not taken over: the buffers stay with the node for a
            // thread to fill again, and the walk's stay with the walk.
            listing.entries = node->listing.entries;
            listing.names = node->listing.names;
            listing.summary = node->listing.summary;
            uncount(*node);
            return {};
        }

        const TListResult result = m_inner->listCurrent(listing);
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
    void endWalk() override
    {
        const RecycleInto recycle(m_done);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shutdown = true;
        }
        m_workCondition.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
        m_threads.clear();
        // No thread is left: what follows needs no lock.
        while (!m_path.empty()) {
            NodeRef node = std::move(m_path.back());
            m_path.pop_back();
            release(std::move(node));
        }
        // What is still queued was cancelled with the rest.
        m_queue.clear();
        m_done.clear();
        m_spare.clear();
        m_spare.shrink_to_fit();
        m_bytes.store(0);
        m_shutdown = false;
        m_top.reset();
        m_inner->endWalk();
    }

private:
    // Makes nodes for the subfolders of node's listing that the walk may enter,
    // each referring to node and referred to by children; the ones to fetch
    // are also in queued and carry the queue's reference. Their bytes are counted.
    void makeChildren(Node &node, const TDirListing &listing, std::vector<NodeRef> &children,
                      std::vector<NodeRef> &queued, NodeList *spare)
    {
        children.clear();
        queued.clear();
        std::size_t bytes = 0;
        for (const TDirEntry &entry : listing.entries) {
            if (!entry.isFolder)
                continue;
            NodeRef childRef = spare ? spareNode(*spare) : NodeRef::make();
            Node *child = childRef.get();
            child->parent = &node;
            child->name.assign(listing.nameData(entry), entry.nameLength);
            child->device = entry.device;
            child->inode = entry.inode;
            child->mountId = entry.mountId;
            child->nameOffset = entry.nameOffset;
            child->pathLength = node.pathLength + (node.parent ? 1 : 0) + entry.nameLength;
            const bool identityKnown = entry.device != 0 || entry.inode != 0;
            // Mount points and subvolumes (another mount or device than the
            // parent's) are for the walk to decide on; a cycle is not entered.
            if (!identityKnown || entry.device != node.device || entry.mountId != node.mountId
                || child->pathLength >= m_longestPath || onPath(node, entry.device, entry.inode)) {
                child->state.store(Node::ByWalk, std::memory_order_relaxed);
            } else {
                child->order = node.order;
                child->orderLength = node.orderLength;
                if (child->orderLength < kOrderLevels)
                    child->order[child->orderLength++] = quint32(children.size());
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

    // Puts the children to fetch in the queue, the first ahead of the others. They may be
    // the walk's already, so they are not looked at beyond their place in
    // the walk's order, which never changes. Returns how many waiting threads
    // to wake, for the caller to wake once it has let go of the lock: woken
    // under it, they would only wait for it again. Under the queue's lock.
    int queueChildren(Node &node, std::vector<NodeRef> &queued)
    {
        const int count = int(queued.size());
        for (NodeRef &child : queued) {
            child->queuedAs = ++m_queuedCount;
            m_queue.push_back(std::move(child));
            std::push_heap(m_queue.begin(), m_queue.end(), walkOrderAfter);
        }
        queued.clear();
        node.queuedChildren = count;
        return std::min(count, m_idle);
    }

    void wake(int threads)
    {
        if (threads >= m_threadCount - 1) {
            m_workCondition.notify_all();
        } else {
            for (int i = 0; i < threads; ++i)
                m_workCondition.notify_one();
        }
    }

    // The walk listed node itself: its subfolders get nodes and are queued.
    void adoptListed(Node &node, const TDirListing &listing)
    {
        makeChildren(node, listing, node.children, m_queued, nullptr);
        if (m_queued.empty())
            return;
        int waking = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            waking = queueChildren(node, m_queued);
        }
        wake(waking);
    }

    // The queue is a heap with the folder the walk meets first on top: threads
    // taking the folders last listed would fetch far ahead of the walk and
    // fill the cap with listings it needs last.
    static bool walkOrderAfter(const NodeRef &a, const NodeRef &b)
    {
        const quint32 common = std::min(a->orderLength, b->orderLength);
        for (quint32 i = 0; i < common; ++i) {
            if (a->order[i] != b->order[i])
                return a->order[i] > b->order[i];
        }
        if (a->orderLength != b->orderLength)
            return a->orderLength > b->orderLength;
        return a->queuedAs < b->queuedAs;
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
        if (before - counted < m_resumeBelow && m_pausedAtCap.load(std::memory_order_relaxed)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pausedAtCap.store(false, std::memory_order_relaxed);
            m_workCondition.notify_all();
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

    // A thread's own scratch space, kept across the folders it fetches.
    struct ThreadScratch
    {
        std::vector<char> buffer;
        std::string path;
        std::vector<NodeRef> queued;
        NodeList spare;   // this thread's nodes to use again
    };

    // Fetches folders until the walk ends or stops. Publishing what one
    // folder held and claiming the next take the queue's lock once: with
    // dozens of threads, each taking it is where they wait for each other.
    void fetchLoop()
    {
        ThreadScratch scratch;
        const RecycleInto recycle(scratch.spare);
        std::unique_lock<std::mutex> lock(m_mutex);
        std::shared_ptr<HeldFolder> base;
        NodeRef node = claim(lock, base, scratch);
        lock.unlock();
        while (node) {
            FolderHandle folder = fetchAndPublish(*node, std::move(base), scratch);
            std::shared_ptr<HeldFolder> held;
            if (!scratch.queued.empty() && m_heldDescriptors.load() < kMaxHeldDescriptors)
                held = std::make_shared<HeldFolder>(std::move(folder), m_heldDescriptors);
            lock.lock();
            int waking = 0;
            if (!scratch.queued.empty()) {
                node->dir = std::move(held);
                waking = queueChildren(*node, scratch.queued);
            }
            NodeRef done = std::exchange(node, claim(lock, base, scratch));
            // The next one is claimed: one thread fewer to wake.
            if (node && waking > 0)
                --waking;
            lock.unlock();
            wake(waking);
            // The queue's reference and the folder; either may close a
            // descriptor, which is not for under the lock.
            done.reset();
            folder.reset();
        }
        std::lock_guard<std::mutex> spareLock(m_spareMutex);
        m_spare.insert(m_spare.end(), std::make_move_iterator(scratch.spare.begin()),
                       std::make_move_iterator(scratch.spare.end()));
    }

    // Waits for a queued folder below the cap and claims it (Fetching), with
    // its parent's open folder to open it from, if it is held; its path from
    // the scanned folder is then in scratch.path. nullptr when the walk is
    // over or stopped. Under the queue's lock, which it may release while it waits.
    NodeRef claim(std::unique_lock<std::mutex> &lock, std::shared_ptr<HeldFolder> &base, ThreadScratch &scratch)
    {
        for (;;) {
            // The stop flag is nobody's to notify; look at it now and then.
            while (!m_shutdown && !stopRequested()
                   && (m_queue.empty() || m_bytes.load(std::memory_order_relaxed) >= m_startBelow)) {
                if (!m_queue.empty())
                    m_pausedAtCap.store(true, std::memory_order_relaxed);
                ++m_idle;
                m_workCondition.wait_for(lock, std::chrono::milliseconds(20));
                --m_idle;
            }
            if (m_shutdown || stopRequested())
                return {};
            std::pop_heap(m_queue.begin(), m_queue.end(), walkOrderAfter);
            NodeRef node = std::move(m_queue.back());
            m_queue.pop_back();
            base.reset();
            if (Node *parent = node->parent) {
                base = parent->dir;
                if (--parent->queuedChildren <= 0)
                    parent->dir.reset();
            }
            int state = Node::Queued;
            if (node->state.compare_exchange_strong(state, Node::Fetching, std::memory_order_acq_rel)) {
                if (!base && node->pathLength < m_longestPath)
                    buildPath(*node, scratch.path);
                return node;
            }
            // The walk took it over or went past it.
            lock.unlock();
            base.reset();
            node.reset();
            lock.lock();
        }
    }

    // Fetches a claimed node and publishes what it found: its listing and
    // children for the walk, with the subfolders to queue left in
    // scratch.queued; or, when it could not be fetched, the node left to the
    // walk's own enumeration. Returns the folder when it was fetched and the
    // walk still wants it. Without the lock.
    FolderHandle fetchAndPublish(Node &node, std::shared_ptr<HeldFolder> base, ThreadScratch &scratch)
    {
        const bool openable = base || node.pathLength < m_longestPath;
        FolderHandle folder = openable ? fetch(node, base.get(), scratch) : nullptr;
        base.reset();
        const bool fetched = folder != nullptr;
        scratch.queued.clear();
        if (fetched) {
            // Once published, the children are the walk's to change.
            if (!stopRequested())
                makeChildren(node, node.listing, node.children, scratch.queued, &scratch.spare);
            const std::size_t bytes = listingBytes(node.listing);
            node.countedBytes.fetch_add(bytes, std::memory_order_relaxed);
            m_bytes.fetch_add(bytes, std::memory_order_relaxed);
        } else {
            node.listing.clear();
        }
        if (!publish(node, fetched ? Node::Fetched : Node::ByWalk)) {
            dropFetched(node, scratch);
            return nullptr;
        }
        return folder;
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
            // Awaited: the walk sleeps until it sees the outcome.
            std::lock_guard<std::mutex> lock(m_awaitMutex);
            node.state.store(outcome, std::memory_order_release);
        }
        m_fetchedCondition.notify_one();
        return true;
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
    // the folder did not open, is not the one its parent listed, could not be
    // read in full, or is too big. The walk then lists it itself and sees the reason.
    FolderHandle fetch(Node &node, const HeldFolder *base, ThreadScratch &scratch)
    {
        if (m_beforeOpen)
            m_beforeOpen(node.name);
        FolderHandle folder = FolderLister::open(base ? base->folder.get() : nullptr, *m_top,
                                                 base ? node.name.c_str() : scratch.path.c_str(), node.device,
                                                 node.inode);
        if (!folder)
            return nullptr;
        if (FolderLister::list(*folder, node.listing, scratch.buffer, stopFlag(), m_listingLimit)
            != ListOutcome::Listed)
            return nullptr;
        // The walk's work on the files, done here on the way.
        if (const ListingSummarizer *summarizer = listingSummarizer())
            summarizer->summarize(node.listing);
        return folder;
    }

    const std::unique_ptr<FollowingEnumerator> m_inner;   // follows the walk; lists what was not fetched
    const int m_threadCount;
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
    std::atomic_int m_heldDescriptors{0};

    std::mutex m_mutex;   // the queue's lock: guards the members below and the nodes' dir and queuedChildren
    std::condition_variable m_workCondition;
    std::vector<NodeRef> m_queue;   // a heap in the walk's order (walkOrderAfter)
    int m_idle = 0;   // threads waiting for work
    quint64 m_queuedCount = 0;
    bool m_shutdown = false;
    std::vector<std::thread> m_threads;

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

int prefetchThreadsByMachine()
{
    // Four threads for each processor but one, which the walk needs for
    // itself: on a cold disk most of them wait for it, and more requests at
    // once keep it busier; on a warm one the cap on fetched listings makes the
    // surplus sleep. On two processors more than four take the walk's time.
    // Each thread costs some memory (its buffers and spare folders), hence
    // the upper bound.
    return std::clamp(4 * (usableProcessors() - 1), 4, 64);
}

std::unique_ptr<DirEnumerator> createDirEnumerator(const TDirEnumeratorOptions &options)
{
    if (options.threads != 0)
        return Prefetch::createPrefetchingEnumerator(options);
    return Prefetch::createFollowingEnumerator(options);
}

} // namespace DiskUsageGlobal
