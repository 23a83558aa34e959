// SPDX-License-Identifier: GPL-3.0-or-later
// The prefetching enumeration: a pool of threads opens, lists and looks at
// folders ahead of the walk, last in first out, so they work where the walk is
// about to go, while the walk takes every listing in its own order. What a
// thread fetched is exactly what the walk's own enumeration would have listed
// at that moment; whatever a thread cannot fetch that way (a path too long to
// open by name, a folder that fails to open, one whose identity is unknown or
// that is too big for the cap) is left to the walk's own enumeration, which
// follows the walk lazily and opens folders only when asked to list one.
#include "direnum.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "direnum_linux_p.h"

namespace DiskUsageGlobal {
namespace LinuxEnum {

namespace {

constexpr std::size_t kDefaultPrefetchBytes = std::size_t(64) << 20;
// Paths from the scanned folder at least this long are not opened by name.
constexpr std::size_t kLongestPath = PATH_MAX - 1;

// Opens the folder at path below the folder open as topFd without following any
// link on the way or leaving the file system; -1 with errno set on failure.
int openBelow(int topFd, const char *path)
{
    static std::atomic_bool noOpenat2{false};
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        struct open_how how = {};
        how.flags = kOpenFlags;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, topFd, path, &how, sizeof(how));
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return int(fd);
        // Not in this kernel, or refused by a system call filter.
        noOpenat2.store(true, std::memory_order_relaxed);
    }
    // Links on the way are then followed; the identity check catches a folder
    // reached that way that is not the one listed.
    return ::openat(topFd, path, kOpenFlags);
}

// An open folder that threads open subfolders from, closed when the last one
// holding it lets go.
struct Descriptor
{
    Descriptor(int descriptor, std::atomic_int &held)
        : fd(descriptor)
        , count(held)
    {
        ++count;
    }
    ~Descriptor()
    {
        ::close(fd);
        --count;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    const int fd;
    std::atomic_int &count;
};

// Most folders the threads keep open to open subfolders from; the others are
// opened by their path from the scanned folder.
constexpr int kMaxHeldDescriptors = 256;

// A folder known to the prefetcher: listed by its parent, waiting, being
// fetched or fetched, until the walk has left it or passed it by.
struct Node
{
    enum class State {
        Queued,       // on the stack, for a thread to fetch
        Fetching,     // a thread is fetching it
        Fetched,      // listing holds what the walk receives
        ByWalk,       // the walk's own enumeration lists it, if it is entered at all
    };

    Node *parent = nullptr;
    std::string name;            // raw bytes
    quint64 device = 0;
    quint64 inode = 0;
    quint32 nameOffset = 0;      // its entry in the parent's listing
    std::size_t pathLength = 0;  // of the path from the scanned folder
    State state = State::Queued;
    bool inStack = false;        // the stack points to it: only a popping thread deletes it
    bool cancelled = false;      // nobody owns it any more; whoever holds it last deletes it
    bool listed = false;         // the fetched listing's outcome
    std::size_t countedBytes = 0;   // its share of the prefetched bytes
    TDirListing listing;
    std::vector<std::unique_ptr<Node>> children;   // its subfolders, in listing order
    std::size_t cursor = 0;      // children before it were entered or passed by
    std::shared_ptr<Descriptor> dir;   // held while queued children may open from it
    // Its place in the walk's order: the positions among their siblings of the
    // folders from the scanned one down to it. Kept only until its children
    // have theirs.
    std::vector<quint32> order;
    int queuedChildren = 0;      // children on the stack not popped yet
};

class PrefetchingEnumerator final : public DirEnumerator
{
public:
    explicit PrefetchingEnumerator(const TDirEnumeratorOptions &options)
        : m_inner(options)
        , m_threadCount(options.threads > 0 ? options.threads : prefetchThreadsByMachine())
        , m_capBytes(options.prefetchBytes ? options.prefetchBytes : kDefaultPrefetchBytes)
        , m_beforeOpen(options.beforeOpen)
    {
        // Threads start fetching only while less than half the cap is taken,
        // and no single listing may take more than its share of the other half.
        m_startBelow = m_capBytes / 2;
        m_resumeBelow = m_startBelow / 2;
        m_poolSize = std::size_t(2 * m_threadCount);
        m_listingLimit = std::max<std::size_t>(m_capBytes / 2 / std::size_t(m_threadCount), 64 * 1024);
    }

    ~PrefetchingEnumerator() override { endWalk(); }

    bool openTop(const QByteArray &path, TDirListing &listing) override
    {
        endWalk();
        m_inner.setStopFlag(stopFlag());
        const bool listed = m_inner.openTop(path, listing);
        m_rootDevice = m_inner.rootDevice();
        const int topFd = m_inner.topDescriptor();
        m_topFd = topFd >= 0 ? ::fcntl(topFd, F_DUPFD_CLOEXEC, 0) : -1;
        auto top = std::make_unique<Node>();
        top->state = Node::State::ByWalk;
        top->device = m_rootDevice;
        if (topFd >= 0) {
            struct stat st;
            if (::fstat(topFd, &st) == 0)
                top->inode = st.st_ino;
        }
        if (m_topFd >= 0)
            top->dir = std::make_shared<Descriptor>(::fcntl(m_topFd, F_DUPFD_CLOEXEC, 0), m_heldDescriptors);
        Node *topNode = top.get();
        m_path.push_back(std::move(top));
        if (listed && m_topFd >= 0 && !stopRequested()) {
            std::vector<std::unique_ptr<Node>> children = childrenOf(*topNode, listing);
            std::lock_guard<std::mutex> lock(m_mutex);
            adoptChildren(*topNode, std::move(children));
        }
        if (m_topFd >= 0 && !topNode->children.empty()) {
            m_threads.reserve(std::size_t(m_threadCount));
            for (int i = 0; i < m_threadCount; ++i)
                m_threads.emplace_back([this] {
                    ::pthread_setname_np(::pthread_self(), "kestrune-fetch");
                    fetchLoop();
                });
        }
        return listed;
    }

    bool enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing) override
    {
        listing.clear();
        const TDirEntry &entry = parent.entries[entryIndex];
        Node &current = *m_path.back();
        std::unique_ptr<Node> child;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            child = takeChild(current, entry.nameOffset);
        }
        if (!child) {
            child = std::make_unique<Node>();
            child->parent = &current;
            child->name.assign(parent.nameData(entry), entry.nameLength);
            child->device = entry.device;
            child->inode = entry.inode;
            child->pathLength = current.pathLength + (current.parent ? 1 : 0) + entry.nameLength;
            child->state = Node::State::ByWalk;
        }
        Node &node = *child;
        m_path.push_back(std::move(child));
        if (!m_inner.enterLazily(parent, entryIndex))
            return false;

        bool fetched = false;
        {
            // A thread may be changing the state of the node it fetches.
            std::unique_lock<std::mutex> lock(m_mutex);
            if (node.state == Node::State::Queued)
                node.state = Node::State::ByWalk;   // faster to list it now than to wait
            while (node.state == Node::State::Fetching) {
                m_waitingFor = &node;
                m_fetchedCondition.wait(lock);
            }
            m_waitingFor = nullptr;
            fetched = node.state == Node::State::Fetched;
            if (fetched) {
                std::swap(listing, node.listing);
                recycle(node.listing);
                uncount(node);
            }
        }
        if (fetched)
            return node.listed;

        const bool listed = m_inner.listCurrent(listing);
        if (listed && m_topFd >= 0 && !stopRequested()
            && LinuxEnum::listingBytes(listing) <= m_listingLimit) {
            // Its subfolders are fetched ahead again.
            std::vector<std::unique_ptr<Node>> children = childrenOf(node, listing);
            std::lock_guard<std::mutex> lock(m_mutex);
            adoptChildren(node, std::move(children));
        }
        return listed;
    }

    void leave() override
    {
        m_inner.leave();
        if (m_path.size() <= 1)
            return;
        std::unique_ptr<Node> node = std::move(m_path.back());
        m_path.pop_back();
        std::lock_guard<std::mutex> lock(m_mutex);
        release(std::move(node));
        wakeFetchers();
    }

    // Stops and joins the threads and lets go of everything fetched.
    void endWalk() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shutdown = true;
        }
        m_workCondition.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
        m_threads.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        while (!m_path.empty()) {
            release(std::move(m_path.back()));
            m_path.pop_back();
        }
        // What is still on the stack was cancelled and waits for a thread to pop it.
        for (Node *node : m_stack) {
            node->inStack = false;
            if (node->cancelled)
                delete node;
        }
        m_stack.clear();
        m_pool.clear();
        m_bytes = 0;
        m_shutdown = false;
        if (m_topFd >= 0)
            ::close(m_topFd);
        m_topFd = -1;
        m_inner.endWalk();
    }

private:
    // The subfolders of node's listing that the walk may enter, as nodes not yet
    // placed; ones that can only be listed by the walk itself say so.
    std::vector<std::unique_ptr<Node>> childrenOf(Node &node, const TDirListing &listing) const
    {
        std::vector<std::unique_ptr<Node>> children;
        for (const TDirEntry &entry : listing.entries) {
            if (!entry.isFolder)
                continue;
            auto child = std::make_unique<Node>();
            child->parent = &node;
            child->name.assign(listing.nameData(entry), entry.nameLength);
            child->device = entry.device;
            child->inode = entry.inode;
            child->nameOffset = entry.nameOffset;
            child->pathLength = node.pathLength + (node.parent ? 1 : 0) + entry.nameLength;
            const bool identityKnown = entry.device != 0 || entry.inode != 0;
            if (!identityKnown || entry.device != m_rootDevice || child->pathLength >= kLongestPath)
                child->state = Node::State::ByWalk;
            child->countedBytes = sizeof(Node) + child->name.capacity();
            children.push_back(std::move(child));
        }
        return children;
    }

    // Places the children under node and queues the ones to fetch, the first on
    // top. Under the lock; node's ancestors are alive then.
    void adoptChildren(Node &node, std::vector<std::unique_ptr<Node>> children)
    {
        for (std::unique_ptr<Node> &child : children) {
            if (child->state == Node::State::Queued && onPath(node, child->device, child->inode))
                child->state = Node::State::ByWalk;   // a cycle: the walk will not enter it
            m_bytes += child->countedBytes;
        }
        node.children = std::move(children);
        int queued = 0;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            Node &child = *node.children[i];
            child.order.reserve(node.order.size() + 1);
            child.order = node.order;
            child.order.push_back(quint32(i));
            if (child.state != Node::State::Queued)
                continue;
            child.inStack = true;
            m_stack.push_back(&child);
            std::push_heap(m_stack.begin(), m_stack.end(), walkOrderAfter);
            ++queued;
        }
        node.order = std::vector<quint32>();
        node.queuedChildren = queued;
        if (queued == 0)
            node.dir.reset();
        wakeFetchers(queued);
    }

    // The stack is a heap with the folder the walk meets first on top: threads
    // taking the folders last listed would fetch far ahead of the walk and
    // fill the cap with listings it needs last.
    static bool walkOrderAfter(const Node *a, const Node *b) { return a->order > b->order; }

    static bool onPath(const Node &node, quint64 device, quint64 inode)
    {
        for (const Node *n = &node; n; n = n->parent) {
            if (n->device == device && n->inode == inode)
                return true;
        }
        return false;
    }

    // The child of current whose entry starts at nameOffset, taken out of the
    // tree; the children before it were passed by and are let go. nullptr when
    // there is none. Under the lock.
    std::unique_ptr<Node> takeChild(Node &current, quint32 nameOffset)
    {
        std::vector<std::unique_ptr<Node>> &children = current.children;
        const auto begin = children.begin() + std::ptrdiff_t(current.cursor);
        const auto found = std::lower_bound(begin, children.end(), nameOffset,
                                            [](const std::unique_ptr<Node> &node, quint32 offset) {
                                                // Taken slots lie before the cursor.
                                                return node->nameOffset < offset;
                                            });
        if (found == children.end() || (*found)->nameOffset != nameOffset)
            return nullptr;
        for (auto it = begin; it != found; ++it)
            release(std::move(*it));
        std::unique_ptr<Node> child = std::move(*found);
        current.cursor = std::size_t(found - children.begin()) + 1;
        if (current.cursor == children.size()) {
            // Past every child: nothing left to find.
            children.clear();
            children.shrink_to_fit();
            current.cursor = 0;
        }
        uncount(*child);
        child->countedBytes = 0;
        wakeFetchers();
        return child;
    }

    // Keeps a listing's buffers for a thread to fill again: allocating them
    // afresh on many threads contends in the allocator. The few kept are
    // bounded like a single prefetched listing. Under the lock.
    void recycle(TDirListing &listing)
    {
        if (m_pool.size() >= m_poolSize || LinuxEnum::listingBytes(listing) > m_listingLimit) {
            listing = TDirListing();
            return;
        }
        listing.clear();
        m_pool.push_back(std::move(listing));
        listing = TDirListing();
    }

    void uncount(Node &node)
    {
        m_bytes -= node.countedBytes;
        node.countedBytes = 0;
    }

    // Lets go of a subtree the walk is done with. A node a thread is fetching,
    // or that the stack still points to, is left to that thread. Under the lock.
    void release(std::unique_ptr<Node> root)
    {
        std::vector<std::unique_ptr<Node>> pending;
        pending.push_back(std::move(root));
        while (!pending.empty()) {
            std::unique_ptr<Node> node = std::move(pending.back());
            pending.pop_back();
            if (!node)
                continue;
            for (std::unique_ptr<Node> &child : node->children)
                pending.push_back(std::move(child));
            node->children.clear();
            node->dir.reset();
            uncount(*node);
            if (node->state == Node::State::Fetching || node->inStack) {
                node->cancelled = true;
                node->parent = nullptr;
                node.release();
            }
        }
    }

    // Wakes up to count idle threads when there is work they may start. Threads
    // that stopped at the cap are woken only once the walk has taken a good part
    // of it back, not for every listing it takes: waking them all per folder
    // would cost the walk more than they save it.
    void wakeFetchers(int count = INT_MAX)
    {
        if (m_idle == 0 || m_stack.empty())
            return;
        if (count == INT_MAX && m_bytes >= m_resumeBelow)
            return;
        if (m_bytes >= m_startBelow)
            return;
        const int wake = std::min({count, m_idle, int(std::min<std::size_t>(m_stack.size(), INT_MAX))});
        if (wake >= m_idle) {
            m_workCondition.notify_all();
        } else {
            for (int i = 0; i < wake; ++i)
                m_workCondition.notify_one();
        }
    }

    void fetchLoop()
    {
        std::vector<char> buffer(64 * 1024);
        std::string path;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // The stop flag is nobody's to notify; look at it now and then.
            while (!m_shutdown && !stopRequested() && (m_stack.empty() || m_bytes >= m_startBelow)) {
                ++m_idle;
                m_workCondition.wait_for(lock, std::chrono::milliseconds(20));
                --m_idle;
            }
            if (m_shutdown || stopRequested())
                return;
            std::pop_heap(m_stack.begin(), m_stack.end(), walkOrderAfter);
            Node *node = m_stack.back();
            m_stack.pop_back();
            node->inStack = false;
            if (node->cancelled) {
                delete node;
                continue;
            }
            std::shared_ptr<Descriptor> base;
            if (Node *parent = node->parent) {
                base = parent->dir;
                if (--parent->queuedChildren <= 0)
                    parent->dir.reset();
            }
            if (node->state != Node::State::Queued)
                continue;   // the walk took it over
            if (!base && node->pathLength >= kLongestPath) {
                node->state = Node::State::ByWalk;
                continue;
            }
            node->state = Node::State::Fetching;
            if (!base)
                buildPath(*node, path);
            TDirListing listing;
            if (!m_pool.empty()) {
                listing = std::move(m_pool.back());
                m_pool.pop_back();
            }
            lock.unlock();

            int fd = -1;
            const bool fetched = fetch(*node, base.get(), path, listing, buffer, fd);
            base.reset();
            std::vector<std::unique_ptr<Node>> children;
            if (fetched && !stopRequested())
                children = childrenOf(*node, listing);

            lock.lock();
            if (node->cancelled) {
                delete node;
                recycle(listing);
                lock.unlock();
                if (fd >= 0)
                    ::close(fd);
                lock.lock();
                continue;
            }
            if (fetched) {
                node->listing = std::move(listing);
                node->countedBytes += LinuxEnum::listingBytes(node->listing);
                m_bytes += LinuxEnum::listingBytes(node->listing);
                node->state = Node::State::Fetched;
                if (fd >= 0 && m_heldDescriptors.load() < kMaxHeldDescriptors) {
                    node->dir = std::make_shared<Descriptor>(fd, m_heldDescriptors);
                    fd = -1;
                }
                adoptChildren(*node, std::move(children));
            } else {
                node->state = Node::State::ByWalk;
                recycle(listing);
            }
            if (fd >= 0) {
                lock.unlock();
                ::close(fd);
                lock.lock();
            }
            if (m_waitingFor == node)
                m_fetchedCondition.notify_one();
        }
    }

    // The path of node from the scanned folder. Under the lock.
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

    // Opens and lists node, from its parent's descriptor when there is one, else
    // by its path from the scanned folder; fd is left open on success. False
    // when it is the walk's to list after all: the folder did not open, is not
    // the one its parent listed, or is too big.
    bool fetch(Node &node, const Descriptor *base, const std::string &path, TDirListing &listing,
               std::vector<char> &buffer, int &fd)
    {
        if (m_beforeOpen)
            m_beforeOpen(node.name);
        fd = base ? ::openat(base->fd, node.name.c_str(), kOpenFlags) : openBelow(m_topFd, path.c_str());
        if (fd < 0)
            return false;
        struct stat st;
        if (::fstat(fd, &st) != 0 || quint64(st.st_dev) != node.device || quint64(st.st_ino) != node.inode) {
            ::close(fd);
            fd = -1;
            return false;
        }
        const ListOutcome outcome = listFolder(fd, listing, buffer, stopFlag(), m_listingLimit);
        if (outcome != ListOutcome::Listed) {
            ::close(fd);
            fd = -1;
            return false;
        }
        node.listed = true;
        return true;
    }

    Enumerator m_inner;   // follows the walk; lists what was not fetched
    const int m_threadCount;
    const std::size_t m_capBytes;
    std::size_t m_startBelow = 0;
    std::size_t m_resumeBelow = 0;
    std::size_t m_listingLimit = 0;
    std::function<void(std::string_view)> m_beforeOpen;
    quint64 m_rootDevice = 0;
    int m_topFd = -1;

    std::vector<std::unique_ptr<Node>> m_path;   // the walk's current path; the walk's own

    std::mutex m_mutex;   // guards everything below and every node's state, children and listing
    std::condition_variable m_workCondition;
    std::condition_variable m_fetchedCondition;
    std::vector<Node *> m_stack;
    std::vector<TDirListing> m_pool;   // emptied listings whose buffers are kept
    std::size_t m_poolSize = 0;
    std::size_t m_bytes = 0;
    Node *m_waitingFor = nullptr;
    int m_idle = 0;   // threads waiting for work
    bool m_shutdown = false;
    std::atomic_int m_heldDescriptors{0};
    std::vector<std::thread> m_threads;
};

} // namespace

std::unique_ptr<DirEnumerator> createPrefetchingEnumerator(const TDirEnumeratorOptions &options)
{
    return std::make_unique<PrefetchingEnumerator>(options);
}

} // namespace LinuxEnum
} // namespace DiskUsageGlobal
