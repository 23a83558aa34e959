// SPDX-License-Identifier: GPL-3.0-or-later
#include "treemaplayout.h"

#include <algorithm>
#include <cmath>

#include "direnum.h"
#include "treemapprefetch_p.h"

using DiskUsageGlobal::ResultSummary;
using DiskUsageGlobal::ResultTree;
using DiskUsageGlobal::TListResult;
using Index = ResultTree::Index;

namespace {

// How many entries (or tiles) the passes handle between two looks at their stop.
constexpr quint32 kStopInterval = 4096;
// Of the entries too small to draw, up to this many are picked out one by one
// as the rows ask for them; more are sorted a batch at a time.
constexpr std::size_t kPickedOneByOne = 48;
// The most tiles a layout keeps (2 GiB of them); past that, what is left stays
// with its folders' rectangles.
constexpr std::size_t kMaxTiles = std::size_t(1) << 27;

struct ChildRange
{
    Index begin = 0;
    Index end = 0;
};

// A folder's children. A scan's walk appends them after the folder; the
// saved-scan reader before it, since a folder's record joins its parent's
// listing only once the folder has been read. A range that holds the folder
// itself or runs past the tree is damaged and taken as empty.
ChildRange childrenOf(const ResultTree &tree, Index folder)
{
    const ResultTree::Entry &entry = tree.entry(folder);
    const Index first = entry.firstChild();
    const Index count = entry.childCount();
    if (count == 0 || first >= tree.size() || count > tree.size() - first
        || (folder >= first && folder - first < count))
        return {};
    return {first, first + count};
}

// What a walk down a tree may visit: every record is one folder's child, so a
// walk that enters more children than the tree has records goes round a loop
// of damaged ranges, and gives up.
class VisitBudget
{
public:
    explicit VisitBudget(const ResultTree &tree)
        : m_left(tree.size())
    {
    }
    // Counts children in; false once the walk has entered more than there are.
    bool take(const ChildRange &children)
    {
        const std::size_t count = children.end - children.begin;
        if (count > m_left)
            return false;
        m_left -= count;
        return true;
    }

private:
    std::size_t m_left;
};

// Asks for the first few cache lines of a folder's children ahead of their use.
void prefetchChildren(const ResultTree &tree, const ResultTree::Entry &folder)
{
    const Index first = folder.firstChild();
    const Index count = std::min<Index>(folder.childCount(), 8);
    if (first >= tree.size() || count > tree.size() - first)
        return;
    // Two records to a cache line.
    for (Index i = 0; i < count; i += 2)
        treemapPrefetch(&tree.entry(first + i));
}

int folderFlags(const ResultTree::Entry &entry)
{
    const TListResult result{entry.state(), 0};
    return TreemapTile::Folder | (result.unreadable() ? TreemapTile::Unreadable : 0)
        | (result.notEntered() ? TreemapTile::NotEntered : 0);
}

// The bytes below every folder of root's subtree, root included, each folder
// numbered in the order of a depth-first walk that takes children in record
// order: root is 0, a folder's first subfolder comes right after it, its next
// subfolder after everything below the first. Excluded folders count nothing
// and are not walked into.
struct FolderSizes
{
    std::vector<quint64> bytes;
    std::vector<quint32> folders;   // the folders of each one's subtree, itself included
};

// A file's bytes as the result's figures count them (its measure, a link
// counted elsewhere as 0); its size where there is no summary.
quint64 fileBytes(const ResultTree &tree, const ResultSummary *summary, Index file)
{
    return summary ? summary->countedSize(tree, file) : tree.entry(file).size();
}

bool sumFolders(const ResultTree &tree, Index root, FolderSizes &sizes, const TreemapStop &stop,
                const ResultSummary *summary)
{
    struct Frame
    {
        Index next = 0;
        Index end = 0;
        quint32 number = 0;
        quint64 bytes = 0;
    };
    std::vector<Frame> stack;
    stack.reserve(64);
    VisitBudget budget(tree);
    bool damaged = false;
    const auto enter = [&](Index folder) {
        const quint32 number = quint32(sizes.bytes.size());
        sizes.bytes.push_back(0);
        sizes.folders.push_back(1);
        if (tree.entry(folder).excluded())
            return;
        const ChildRange children = childrenOf(tree, folder);
        damaged = damaged || !budget.take(children);
        stack.push_back({children.begin, children.end, number, 0});
    };
    enter(root);
    quint32 untilCheck = kStopInterval;
    while (!stack.empty()) {
        if (damaged)
            return false;
        Frame &frame = stack.back();
        // The folder's files up to its next subfolder, in locals: the loop that
        // looks at every entry of the subtree.
        Index next = frame.next;
        const Index end = frame.end;
        quint64 bytes = frame.bytes;
        for (; next < end; ++next) {
            if (--untilCheck == 0) {
                untilCheck = kStopInterval;
                if (stop.requested())
                    return false;
            }
            const ResultTree::Entry &entry = tree.entry(next);
            if (entry.isFolder())
                break;
            bytes += summary ? fileBytes(tree, summary, next) : entry.size();
        }
        frame.bytes = bytes;
        if (next < end) {
            frame.next = next + 1;
            enter(next);   // may move the stack: frame is not used after this
            continue;
        }
        const Frame done = frame;
        stack.pop_back();
        sizes.bytes[done.number] = done.bytes;
        sizes.folders[done.number] = quint32(sizes.bytes.size() - done.number);
        if (!stack.empty())
            stack.back().bytes += done.bytes;
    }
    return true;
}

double worstRatio(double sum, double largest, double smallest, double side2)
{
    const double sum2 = sum * sum;
    return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
}

// The squarified rows of Bruls, Huizing and van Wijk (2000): the areas (largest
// first, together the rectangle's area) go into rows along the rectangle's
// shorter side; a row takes the next area as long as that leaves its worst
// aspect ratio no worse, and the rest of the rectangle is filled the same way.
// place(i, x0, y0, x1, y1) receives each area's rectangle. Neighbours share
// their common edge's coordinate exactly, so that rounding every coordinate
// gives rectangles that neither overlap nor leave gaps.
//
// Once a row would start with an area under a pixel, no later one can be drawn
// (a drawn rectangle is at least a pixel each way): rest(x0, y0, x1, y1) then
// receives what is left of the rectangle, all of it theirs.
template<typename Area, typename Place, typename Rest>
void squarify(std::size_t count, Area area, double x0, double y0, double x1, double y1, Place place, Rest rest)
{
    std::size_t i = 0;
    while (i < count) {
        const double width = x1 - x0;
        const double height = y1 - y0;
        const double largest = area(i);
        if (!(width > 0 && height > 0) || largest < 1) {
            rest(x0, y0, x1, y1);
            return;
        }
        // Wider than high: the row is a column along the left side.
        const bool column = width >= height;
        const double side = column ? height : width;
        const double side2 = side * side;
        double sum = largest;
        double worst = worstRatio(sum, largest, largest, side2);
        std::size_t end = i + 1;
        for (; end < count; ++end) {
            const double next = area(end);
            const double ratio = worstRatio(sum + next, largest, next, side2);
            if (ratio > worst)
                break;
            sum += next;
            worst = ratio;
        }
        // The last row takes whatever is left, so that drift leaves no sliver.
        const double thickness = end == count ? (column ? width : height) : sum / side;
        const double start = column ? y0 : x0;
        const double stop = column ? y1 : x1;
        double along = start;
        double cumulative = 0;
        for (std::size_t k = i; k < end; ++k) {
            cumulative += area(k);
            const double next = k + 1 == end ? stop : start + cumulative / thickness;
            if (column)
                place(k, x0, along, x0 + thickness, next);
            else
                place(k, along, y0, next, y0 + thickness);
            along = next;
        }
        if (column)
            x0 += thickness;
        else
            y0 += thickness;
        i = end;
    }
}

int snap(double coordinate)
{
    return int(std::floor(coordinate + 0.5));
}

// The pass that places the tiles, depth first.
class LayoutBuilder
{
public:
    LayoutBuilder(const ResultTree &tree, const FolderSizes &sizes, std::vector<TreemapTile> &tiles,
                  TreemapLayout::Extras *extras, const TreemapStop &stop, const ResultSummary *summary)
        : m_tree(tree)
        , m_summary(summary)
        , m_sizes(sizes)
        , m_tiles(tiles)
        , m_extras(extras)
        , m_stop(stop)
    {
    }

    bool run(Index root, const QRect &area);

private:
    struct Child
    {
        quint64 bytes = 0;
        Index record = 0;
        quint32 number = 0;   // a folder's number in FolderSizes; 0 (the laid-out folder's) for a file
        bool isFolder() const { return number != 0; }
    };
    struct Placed
    {
        QRect rect;
        Child child;
    };
    struct Frame
    {
        quint32 tile = 0;
        std::size_t begin = 0;   // its children's run in m_placed
        std::size_t next = 0;
        std::size_t end = 0;
    };

    bool stopRequested()
    {
        if (--m_untilCheck != 0)
            return false;
        m_untilCheck = kStopInterval;
        return m_stop.requested();
    }
    bool placeChildren(Index folder, quint32 number, const QRect &rect, quint32 tile);
    void addFolderArea(const QRect &rect, quint32 tile);
    quint32 addTile(const QRect &rect, Index record, int flags, quint64 bytes, std::size_t depth);

    const ResultTree &m_tree;
    const ResultSummary *m_summary;
    const FolderSizes &m_sizes;
    std::vector<TreemapTile> &m_tiles;
    TreemapLayout::Extras *m_extras;
    const TreemapStop &m_stop;
    quint32 m_untilCheck = kStopInterval;
    std::vector<Child> m_children;   // one folder's, while they are sorted and placed
    std::vector<Placed> m_placed;    // the drawn children of every folder on the current path
};

quint32 LayoutBuilder::addTile(const QRect &rect, Index record, int flags, quint64 bytes, std::size_t depth)
{
    m_tiles.push_back(TreemapTile::make(rect, record, flags, bytes));
    if (m_extras)
        m_extras->depths.push_back(quint32(depth));
    return quint32(m_tiles.size() - 1);
}

void LayoutBuilder::addFolderArea(const QRect &rect, quint32 tile)
{
    if (!m_extras || rect.isEmpty())
        return;
    std::vector<TreemapLayout::Extras::Piece> &pieces = m_extras->folderArea;
    // The entries too small to draw come last in their rows: one piece per stretch.
    if (!pieces.empty() && pieces.back().tile == tile) {
        TreemapLayout::Extras::Piece &last = pieces.back();
        if (last.y == rect.y() && last.height == rect.height() && last.x + last.width == rect.x()) {
            last.width = qint16(last.width + rect.width());
            return;
        }
        if (last.x == rect.x() && last.width == rect.width() && last.y + last.height == rect.y()) {
            last.height = qint16(last.height + rect.height());
            return;
        }
    }
    pieces.push_back({qint16(rect.x()), qint16(rect.y()), qint16(rect.width()), qint16(rect.height()), tile});
}

bool LayoutBuilder::placeChildren(Index folder, quint32 number, const QRect &rect, quint32 tile)
{
    m_children.clear();
    const ChildRange range = m_tree.entry(folder).excluded() ? ChildRange{} : childrenOf(m_tree, folder);
    quint32 nextNumber = number + 1;
    quint64 total = 0;
    for (Index record = range.begin; record < range.end; ++record) {
        if (stopRequested())
            return false;
        const ResultTree::Entry &entry = m_tree.entry(record);
        quint64 bytes = entry.isFolder() ? 0 : fileBytes(m_tree, m_summary, record);
        quint32 childNumber = 0;
        if (entry.isFolder()) {
            childNumber = nextNumber;
            nextNumber += m_sizes.folders[childNumber];
            bytes = entry.excluded() ? 0 : m_sizes.bytes[childNumber];
            // Subfolders are entered soon after: fetch the start of their children
            // now, while this folder's are sorted and placed.
            if (bytes)
                prefetchChildren(m_tree, entry);
        }
        if (bytes == 0)
            continue;
        total += bytes;
        // Filled in place: a whole record built first and copied in costs more here.
        Child &child = m_children.emplace_back();
        child.bytes = bytes;
        child.record = record;
        child.number = childNumber;
    }
    if (m_children.empty()) {
        // Only the laid-out folder is drawn without bytes: it is all its own area.
        addFolderArea(rect, tile);
        return true;
    }

    // Largest first; equal sizes keep the walk's order. Only the entries of a
    // pixel or more can be drawn: they are sorted in full, the smaller ones only
    // as far as the rows ask for them (the row of the last drawn entry may take
    // a few), since the rest of the rectangle is all the folder's own.
    const double scale = double(rect.width()) * double(rect.height()) / double(total);
    const auto larger = [](const Child &a, const Child &b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.record < b.record;
    };
    const quint64 pixelBytes = quint64(std::ceil(1 / scale));
    const auto smallBegin = std::partition(m_children.begin(), m_children.end(),
                                           [&](const Child &child) { return child.bytes >= pixelBytes; });
    std::sort(m_children.begin(), smallBegin, larger);
    std::size_t sorted = std::size_t(smallBegin - m_children.begin());
    std::size_t batch = 4;   // doubling, so that a long row of small entries sorts in n log n
    const auto area = [&](std::size_t i) {
        while (i >= sorted) {
            const auto rest = m_children.begin() + std::ptrdiff_t(sorted);
            if (m_children.size() - sorted <= kPickedOneByOne) {
                // Few left: the largest of them to the front.
                std::iter_swap(rest, std::min_element(rest, m_children.end(), larger));
                ++sorted;
                continue;
            }
            const std::size_t upTo = std::min(m_children.size(), std::max(i + 1, sorted + batch));
            batch *= 2;
            std::partial_sort(rest, m_children.begin() + std::ptrdiff_t(upTo), m_children.end(), larger);
            sorted = upTo;
        }
        return double(m_children[i].bytes) * scale;
    };
    const auto pixels = [](double x0, double y0, double x1, double y1) {
        const int left = snap(x0);
        const int top = snap(y0);
        return QRect(left, top, snap(x1) - left, snap(y1) - top);
    };
    squarify(
        m_children.size(), area, rect.x(), rect.y(), double(rect.x()) + rect.width(),
        double(rect.y()) + rect.height(),
        [&](std::size_t i, double x0, double y0, double x1, double y1) {
            if (x1 - x0 >= 1 && y1 - y0 >= 1)
                m_placed.push_back({pixels(x0, y0, x1, y1), m_children[i]});
            else
                addFolderArea(pixels(x0, y0, x1, y1), tile);
        },
        [&](double x0, double y0, double x1, double y1) { addFolderArea(pixels(x0, y0, x1, y1), tile); });
    return true;
}

bool LayoutBuilder::run(Index root, const QRect &area)
{
    const ResultTree::Entry &top = m_tree.entry(root);
    const quint32 rootTile = addTile(area, root, folderFlags(top), m_sizes.bytes[0], 0);
    if (!placeChildren(root, 0, area, rootTile))
        return false;
    std::vector<Frame> frames{{rootTile, 0, 0, m_placed.size()}};
    while (!frames.empty()) {
        Frame &frame = frames.back();
        if (frame.next == frame.end) {
            m_placed.resize(frame.begin);
            frames.pop_back();
            continue;
        }
        if (stopRequested())
            return false;
        const Placed placed = m_placed[frame.next++];
        // The next sibling's children are needed once this one's subtree is
        // done: for most folders, a moment from now.
        if (frame.next < frame.end && m_placed[frame.next].child.isFolder())
            prefetchChildren(m_tree, m_tree.entry(m_placed[frame.next].child.record));
        if (m_tiles.size() >= kMaxTiles) {
            addFolderArea(placed.rect, frame.tile);
            continue;
        }
        const Child &child = placed.child;
        const ResultTree::Entry &entry = m_tree.entry(child.record);
        const int flags = child.isFolder() ? folderFlags(entry) : 0;
        const quint32 tile = addTile(placed.rect, child.record, flags, child.bytes, frames.size());
        if (!child.isFolder())
            continue;
        const std::size_t begin = m_placed.size();
        if (!placeChildren(child.record, child.number, placed.rect, tile))
            return false;
        frames.push_back({tile, begin, begin, m_placed.size()});   // frame is not used after this
    }
    return true;
}

} // namespace

TreemapTile TreemapTile::make(const QRect &rect, Index record, int flags, quint64 size)
{
    TreemapTile tile;
    tile.m_x = quint16(quint16(rect.x()) | ((flags & Folder) ? 0x8000 : 0));
    tile.m_y = quint16(quint16(rect.y()) | ((flags & Unreadable) ? 0x8000 : 0));
    tile.m_width = quint16(quint16(rect.width()) | ((flags & NotEntered) ? 0x8000 : 0));
    tile.m_height = quint16(rect.height());
    tile.m_record = record;
    // The size in a floating point of the tile's own: rounded to 26 significant bits.
    quint32 shift = 0;
    while ((size >> shift) > kMantissaMask)
        ++shift;
    quint64 mantissa = size >> shift;
    if (shift > 0 && ((size >> (shift - 1)) & 1) && ++mantissa > kMantissaMask) {
        mantissa >>= 1;
        ++shift;
    }
    if (shift > 64 - kMantissaBits) {
        // Sizes at the very top of the range round down, not past it.
        shift = 64 - kMantissaBits;
        mantissa = kMantissaMask;
    }
    tile.m_size = (shift << kMantissaBits) | quint32(mantissa);
    return tile;
}

bool TreemapLayout::build(const ResultTree &tree, Index root, const QRect &area, const TreemapStop &stop,
                          Extras *extras, const ResultSummary *summary)
{
    clear();
    if (extras) {
        extras->depths.clear();
        extras->folderArea.clear();
    }
    if (root >= tree.size() || !tree.entry(root).isFolder() || area.isEmpty() || area.left() < 0 || area.top() < 0
        || area.right() > TreemapTile::kMaxSide || area.bottom() > TreemapTile::kMaxSide)
        return false;

    bool complete = false;
    {
        FolderSizes sizes;
        if (sumFolders(tree, root, sizes, stop, summary) && !stop.requested()) {
            LayoutBuilder builder(tree, sizes, m_tiles, extras, stop, summary);
            complete = builder.run(root, area);
        }
    }   // the sizes are let go here
    if (!complete) {
        clear();
        if (extras) {
            std::vector<quint32>().swap(extras->depths);
            std::vector<Extras::Piece>().swap(extras->folderArea);
        }
        return false;
    }
    if (extras) {
        std::vector<Extras::Piece> &pieces = extras->folderArea;
        const auto byTile = [](const Extras::Piece &a, const Extras::Piece &b) { return a.tile < b.tile; };
        if (!std::is_sorted(pieces.begin(), pieces.end(), byTile))
            std::stable_sort(pieces.begin(), pieces.end(), byTile);
    }
    m_tiles.shrink_to_fit();
    m_root = root;
    m_area = area;
    return true;
}

void TreemapLayout::clear()
{
    std::vector<TreemapTile>().swap(m_tiles);   // an assignment of {} would keep the capacity
    m_root = kNoEntry;
    m_area = QRect();
}

bool TreemapLayout::inside(int tile, int container) const
{
    const TreemapTile &a = m_tiles[std::size_t(tile)];
    const TreemapTile &b = m_tiles[std::size_t(container)];
    return a.x() >= b.x() && a.y() >= b.y() && a.x() + a.width() <= b.x() + b.width()
        && a.y() + a.height() <= b.y() + b.height();
}

int TreemapLayout::subtreeEnd(int tile) const
{
    // A tile's descendants are the run right after it, all inside its rectangle,
    // and every tile after that run lies outside it (no two tiles of a folder
    // overlap, and none is empty). So the run's end is found by doubling steps
    // and then halving them, without a link in the tile.
    const int count = tileCount();
    if (tile + 1 >= count || !inside(tile + 1, tile))
        return tile + 1;
    int low = tile + 1;   // inside
    int high = count;     // outside, or the end
    for (int step = 1; step < count - low; step *= 2) {
        const int probe = low + step;
        if (!inside(probe, tile)) {
            high = probe;
            break;
        }
        low = probe;
    }
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        if (inside(middle, tile))
            low = middle;
        else
            high = middle;
    }
    return high;
}

int TreemapLayout::tileAt(const QPoint &point) const
{
    if (m_tiles.empty() || !m_tiles.front().contains(point))
        return -1;
    const int count = tileCount();
    int current = 0;
    for (;;) {
        int child = current + 1;
        while (child < count && inside(child, current) && !tile(child).contains(point))
            child = subtreeEnd(child);
        if (child >= count || !inside(child, current))
            return current;
        current = child;
    }
}

TreemapLayout::Index TreemapLayout::hitTest(const QPoint &point) const
{
    const int found = tileAt(point);
    return found < 0 ? kNoEntry : tile(found).record();
}

int TreemapLayout::tileOf(Index record) const
{
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles[i].record() == record)
            return int(i);
    }
    return -1;
}

QRect TreemapLayout::rectOf(Index record) const
{
    const int found = tileOf(record);
    return found < 0 ? QRect() : tile(found).rect();
}

QRect TreemapLayout::rectOf(const ResultTree &tree, Index record) const
{
    if (m_tiles.empty())
        return {};
    const int found = tileOf(record);
    if (found >= 0)
        return tile(found).rect();
    const std::vector<Index> path = pathBelow(tree, m_root, record);
    if (path.empty())
        return {};
    // Down the drawn tiles of the path for as long as there are some.
    int current = 0;
    for (std::size_t level = 1; level < path.size(); ++level) {
        const int child = childTileOf(current, path[level]);
        if (child < 0)
            break;
        current = child;
    }
    return tile(current).rect();
}

int TreemapLayout::parentTile(int tile) const
{
    if (tile <= 0 || tile >= tileCount())
        return -1;
    int current = 0;
    for (;;) {
        int child = current + 1;
        for (;;) {
            const int end = subtreeEnd(child);
            if (child == tile)
                return current;
            if (tile < end)
                break;
            child = end;
        }
        current = child;
    }
}

int TreemapLayout::childTileOf(int parent, Index record) const
{
    if (parent < 0 || parent >= tileCount())
        return -1;
    const int count = tileCount();
    for (int child = parent + 1; child < count && inside(child, parent); child = subtreeEnd(child)) {
        if (tile(child).record() == record)
            return child;
    }
    return -1;
}

int TreemapLayout::firstChildTile(int tile) const
{
    return tile + 1 < tileCount() && inside(tile + 1, tile) ? tile + 1 : -1;
}

int TreemapLayout::nextSiblingTile(int tile) const
{
    const int parent = parentTile(tile);
    if (parent < 0)
        return -1;
    const int next = subtreeEnd(tile);
    return next < tileCount() && inside(next, parent) ? next : -1;
}

int TreemapLayout::previousSiblingTile(int tile) const
{
    const int parent = parentTile(tile);
    if (parent < 0)
        return -1;
    int previous = -1;
    for (int child = parent + 1; child != tile; child = subtreeEnd(child))
        previous = child;
    return previous;
}

std::vector<int> TreemapLayout::tilePath(int tile) const
{
    std::vector<int> path;
    if (tile < 0 || tile >= tileCount())
        return path;
    int current = 0;
    path.push_back(0);
    while (current != tile) {
        int child = current + 1;
        for (int end = subtreeEnd(child); end <= tile; end = subtreeEnd(child))
            child = end;
        current = child;
        path.push_back(current);
    }
    return path;
}

std::vector<Index> TreemapLayout::pathBelow(const ResultTree &tree, Index from, Index record, const TreemapStop &stop)
{
    if (from >= tree.size() || record >= tree.size())
        return {};
    if (record == from)
        return {from};
    if (!tree.entry(from).isFolder())
        return {};
    struct Frame
    {
        Index folder = 0;
        Index next = 0;
        Index end = 0;
    };
    std::vector<Frame> stack;
    VisitBudget budget(tree);
    bool damaged = false;
    // True when record is one of folder's children.
    const auto enter = [&](Index folder) {
        const ChildRange children = childrenOf(tree, folder);
        damaged = damaged || !budget.take(children);
        stack.push_back({folder, children.begin, children.end});
        return record >= children.begin && record < children.end;
    };
    bool found = enter(from);
    quint32 untilCheck = kStopInterval;
    while (!found && !stack.empty() && !damaged) {
        Frame &frame = stack.back();
        if (frame.next == frame.end) {
            stack.pop_back();
            continue;
        }
        if (--untilCheck == 0) {
            untilCheck = kStopInterval;
            if (stop.requested())
                return {};
        }
        const Index child = frame.next++;
        const ResultTree::Entry &entry = tree.entry(child);
        if (entry.isFolder() && entry.childCount() > 0)
            found = enter(child);   // may move the stack: frame is not used after this
    }
    if (!found || damaged)
        return {};
    std::vector<Index> path;
    path.reserve(stack.size() + 1);
    for (const Frame &frame : stack)
        path.push_back(frame.folder);
    path.push_back(record);
    return path;
}
