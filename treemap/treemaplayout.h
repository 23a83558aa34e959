// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include "resultsummary.h"
#include "resulttree.h"

// Tells a long treemap computation to give up: when its flag is set, or when
// the counter it watches has moved on from the request it was made for (a
// newer request superseded it). The default one never asks.
class TreemapStop
{
public:
    TreemapStop() = default;
    explicit TreemapStop(const std::atomic_bool *flag)
        : m_flag(flag)
    {
    }
    TreemapStop(const std::atomic<quint64> *latest, quint64 request)
        : m_latest(latest)
        , m_request(request)
    {
    }

    bool requested() const
    {
        return (m_flag && m_flag->load(std::memory_order_relaxed))
            || (m_latest && m_latest->load(std::memory_order_relaxed) != m_request);
    }

private:
    const std::atomic_bool *m_flag = nullptr;
    const std::atomic<quint64> *m_latest = nullptr;
    quint64 m_request = 0;
};

// One drawn rectangle of a treemap, in 16 bytes: its pixels, its record, what
// it is and its bytes. A file's exact size is its record's; a folder's is kept
// here, exact below 64 MiB and above that to within one part in 2^26.
class TreemapTile
{
public:
    enum Flag : quint8 {
        Folder = 1,        // a folder; otherwise a file (or link, or other entry counted as a file)
        Unreadable = 2,    // a folder that could not be read, at all or in part
        NotEntered = 4,    // a folder the scan left out on purpose
    };

    int x() const { return m_x & kCoordinateMask; }
    int y() const { return m_y & kCoordinateMask; }
    int width() const { return m_width & kCoordinateMask; }
    int height() const { return m_height & kCoordinateMask; }
    QRect rect() const { return QRect(x(), y(), width(), height()); }
    QPoint center() const { return rect().center(); }
    bool contains(const QPoint &point) const
    {
        return point.x() >= x() && point.x() < x() + width() && point.y() >= y() && point.y() < y() + height();
    }

    DiskUsageGlobal::ResultTree::Index record() const { return m_record; }
    int flags() const
    {
        return ((m_x >> 15) & 1) | (((m_y >> 15) & 1) << 1) | (((m_width >> 15) & 1) << 2);
    }
    bool isFolder() const { return flags() & Folder; }
    quint64 size() const { return quint64(m_size & kMantissaMask) << (m_size >> kMantissaBits); }

    // The largest side a tile (and so a treemap) can have.
    static constexpr int kMaxSide = 0x7FFF;

    // The tile of record at rect (inside 0..kMaxSide), with flags (Flag values)
    // and size in bytes.
    static TreemapTile make(const QRect &rect, DiskUsageGlobal::ResultTree::Index record, int flags, quint64 size);

private:
    static constexpr quint16 kCoordinateMask = 0x7FFF;
    static constexpr int kMantissaBits = 26;
    static constexpr quint32 kMantissaMask = (quint32(1) << kMantissaBits) - 1;

    // The coordinates take 15 bits; the top bits of x, y and width hold the flags.
    quint16 m_x = 0;
    quint16 m_y = 0;
    quint16 m_width = 0;
    quint16 m_height = 0;
    DiskUsageGlobal::ResultTree::Index m_record = 0;
    quint32 m_size = 0;   // a 26-bit mantissa shifted left by the top 6 bits
};

static_assert(sizeof(TreemapTile) == 16, "a tile is meant to take 16 bytes");

// A squarified treemap (Bruls, Huizing and van Wijk) of every file and folder
// below one folder of a result: each entry a rectangle of area in proportion
// to its bytes, a folder's children inside its rectangle, largest first. The
// tiles are kept in depth-first order, every folder before what it holds, so
// that drawing them in order paints parents first; a tile's descendants follow
// it as one run, all inside its rectangle, and no two tiles of one folder
// overlap, which is what finding a point's tile relies on.
//
// Entries of no bytes take no area; excluded folders are left out. An entry
// whose rectangle would be under a pixel on either side is not drawn: its area
// stays with its folder's rectangle, as do the entries below it.
class TreemapLayout
{
public:
    using Index = DiskUsageGlobal::ResultTree::Index;
    static constexpr Index kNoEntry = ~Index(0);

    // What a layout leaves for drawing beside the tiles, when asked. Held only
    // while an image is made.
    struct Extras
    {
        // Per tile: its levels below the laid-out folder (whose tile is 0).
        std::vector<quint32> depths;
        // The parts of folders' rectangles that no drawn child covers (the area of
        // the entries too small to draw), each with its folder's tile, in tile order.
        struct Piece
        {
            qint16 x = 0;
            qint16 y = 0;
            qint16 width = 0;
            qint16 height = 0;
            quint32 tile = 0;
            QRect rect() const { return QRect(x, y, width, height); }
        };
        std::vector<Piece> folderArea;
    };

    TreemapLayout() = default;

    // Lays out root (a folder record of tree) and everything below it in area
    // (inside 0..TreemapTile::kMaxSide; root's own tile is the whole of it).
    // Subtree sizes are summed in one pass without recursion, into a buffer let
    // go before this returns. Returns false, leaving the layout empty, when root
    // is not a folder of tree, area is empty, stop asked before the end, or the
    // children's ranges below root do not make a tree (damaged records that
    // lead round a loop). Children may come before or after their folder.
    // summary, when given, says what a file's tile counts (the result's
    // measure; a link counted elsewhere takes no area); else its size.
    bool build(const DiskUsageGlobal::ResultTree &tree, Index root, const QRect &area, const TreemapStop &stop = {},
               Extras *extras = nullptr, const DiskUsageGlobal::ResultSummary *summary = nullptr);
    // Lets go of the tiles.
    void clear();

    bool isEmpty() const { return m_tiles.empty(); }
    int tileCount() const { return int(m_tiles.size()); }
    const TreemapTile &tile(int index) const { return m_tiles[std::size_t(index)]; }
    const std::vector<TreemapTile> &tiles() const { return m_tiles; }
    Index root() const { return m_root; }
    QRect area() const { return m_area; }
    // The memory the tiles take, in bytes.
    std::size_t memoryBytes() const { return m_tiles.capacity() * sizeof(TreemapTile); }

    // The deepest tile that holds point; -1 outside the map.
    int tileAt(const QPoint &point) const;
    // That tile's record; kNoEntry outside the map.
    Index hitTest(const QPoint &point) const;
    // The tile of record; -1 when it is not drawn. Looks at every tile.
    int tileOf(Index record) const;
    // The rectangle of a drawn record; a null rectangle for any other.
    QRect rectOf(Index record) const;
    // The rectangle of record or, when it is not drawn, of its nearest drawn
    // folder; a null rectangle when it is not below the laid-out folder. For
    // an entry not drawn, searches tree (the one laid out) as pathBelow() does.
    QRect rectOf(const DiskUsageGlobal::ResultTree &tree, Index record) const;

    // A tile's folder, children and siblings, found from the tiles alone: each
    // walks down from the root's tile along the drawn children of the folders
    // on the way, so a tile among many drawn siblings costs as many steps
    // (a fraction of a millisecond for 100,000). Each -1 where there is none.
    int parentTile(int tile) const;
    int firstChildTile(int tile) const;
    int nextSiblingTile(int tile) const;
    int previousSiblingTile(int tile) const;
    // The tile of record among folder tile parent's children; -1 when none is its.
    int childTileOf(int parent, Index record) const;
    // One past the last tile below tile.
    int subtreeEnd(int tile) const;
    // The tiles from the root's (0) down to tile.
    std::vector<int> tilePath(int tile) const;

    // The records from `from` (a folder) down to record, both included; empty
    // when record is not from or below it, when stop asks, or when the ranges
    // below `from` lead round a loop. A walk over the folders below `from`,
    // without recursion, that ends where record's parent is found: at worst a
    // look at every entry below it.
    static std::vector<Index> pathBelow(const DiskUsageGlobal::ResultTree &tree, Index from, Index record,
                                        const TreemapStop &stop = {});

private:
    bool inside(int tile, int container) const;

    std::vector<TreemapTile> m_tiles;
    Index m_root = kNoEntry;
    QRect m_area;
};
