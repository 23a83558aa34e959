// SPDX-License-Identifier: GPL-3.0-or-later
// The squarified layout on small and hostile trees: every tile inside its
// folder's, none overlapping a sibling, each as large as its bytes' share, none
// under a pixel, rows as square as the paper's algorithm makes them, exactly
// the entries it can draw drawn, and every tile found again at its centre.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

#include "direnum.h"
#include "resulttree.h"
#include "savedscan.h"
#include "treemapfixtures.h"
#include "treemaplayout.h"

using namespace TreemapFixtures;
using DiskUsageGlobal::TListResult;

namespace {

// Builds result trees of awkward shapes and checks the layout made from each against results
// worked out separately here. The tests that share fixtureRows() call layOut() and read the Laid
// it returns: the tree, the layout, each record's parent and bytes, and the tile of each drawn
// record. Tile numbers and record numbers are different things, joined by tileOf one way and
// tile().record() the other. The later tests call build(), pathBelow() or TreemapTile::make()
// directly, for stops, refusals, damaged trees, great depth and rounding.
enum class Fixture {
    OneFile,
    TwoEqualFiles,
    NineOrders,
    HugeFolder,
    Chain,
    ChainWithFiles,
    ZeroBytes,
    NotRead,
    Excluded,
    Mixed,
};

// Folders in a chain. With the top at level 0 and the bottom file below the last folder, the file
// is at level 2501 and a plain chain has 2502 records.
constexpr int kChainLevels = 2500;

// Builds one tree per fixture. add() hands out consecutive records and returns the first, so first
// + 2 is the third entry of a list; a folder's children can be added once its own record is known.
std::shared_ptr<ResultTree> makeFixture(Fixture fixture)
{
    TreeBuilder builder;
    // A fixed seed gives the same sizes on every run and every call, so a failing row can be
    // repeated.
    QRandomGenerator random(20240611);
    switch (fixture) {
    case Fixture::OneFile:
        builder.add(ResultTree::kRoot, {file("only.txt", 4096)});
        break;
    case Fixture::TwoEqualFiles:
        builder.add(ResultTree::kRoot, {file("a.bin", 5000), file("b.bin", 5000)});
        break;
    case Fixture::NineOrders: {
        std::vector<Item> files;
        // The exponent is drawn evenly, not the size, so each order of magnitude gets about as
        // many files: a draw of 0 gives 1 + 1 = 2 bytes, one of 0.5 gives 31622 + 1 = 31623, and
        // the top is 10^9.
        for (int i = 0; i < 1000; ++i)
            files.push_back(file("f" + std::to_string(i), quint64(std::pow(10.0, 9.0 * random.generateDouble())) + 1));
        builder.add(ResultTree::kRoot, files);
        break;
    }
    case Fixture::HugeFolder: {
        const Index big = builder.add(ResultTree::kRoot, {folder("big"), file("beside.dat", 50000000)});
        std::vector<Item> files;
        // The files come to about 10^11 bytes, and 1600 by 900 pixels leave some 7 for an average
        // one, so the layout has to leave out many that do have bytes.
        for (int i = 0; i < 200000; ++i)
            files.push_back(file("n" + std::to_string(i) + ".log", random.bounded(1, 1000000)));
        builder.add(big, files);
        break;
    }
    case Fixture::Chain:
    case Fixture::ChainWithFiles: {
        const bool withFiles = fixture == Fixture::ChainWithFiles;
        Index parent = ResultTree::kRoot;
        for (int level = 0; level < kChainLevels; ++level) {
            std::vector<Item> items{folder("level" + std::to_string(level))};
            if (withFiles)
                items.push_back(file("at" + std::to_string(level), 1000));
            parent = builder.add(parent, items);
        }
        builder.add(parent, {file("bottom.bin", 1000000)});
        break;
    }
    // Counted are big.bin with 300000 and the 200000 inside "some bytes", so these two split the
    // area 3 to 2 and the four other top entries get no tile.
    case Fixture::ZeroBytes: {
        const Index first = builder.add(ResultTree::kRoot,
                                        {file("empty.txt", 0), folder("empty folder"), folder("zero files"),
                                         folder("some bytes"), file("big.bin", 300000), file("also empty", 0)});
        builder.add(first + 2, {file("z1", 0), file("z2", 0)});
        builder.add(first + 3, {file("z3", 0), file("b1", 120000), file("z4", 0), file("b2", 80000)});
        break;
    }
    // The unreadable folder and the loop hold nothing and have no bytes, while the mounted one
    // counts with its 120000: the total is 240000 + 120000 + 200000 = 560000.
    case Fixture::NotRead: {
        const Index first = builder.add(
            ResultTree::kRoot,
            {folder("partly read", TFolderState::PartlyRead), folder("unreadable", TFolderState::Unreadable),
             folder("other disk", TFolderState::FileSystemMount), folder("loop", TFolderState::Cycle),
             file("plain.bin", 200000)});
        builder.add(first, {file("read1", 150000), file("read2", 90000)});
        // A saved scan may hold what a folder left out had when it was saved.
        builder.add(first + 2, {file("mounted", 120000)});
        break;
    }
    // The folder left out holds 1.4 billion bytes against 160000 kept. Counted by mistake it would
    // crowd out the rest; ignored, kept1 gets 100000 of 160000, five eighths of the area.
    case Fixture::Excluded: {
        const Index first = builder.add(ResultTree::kRoot, {folder("left out", TFolderState::Listed, true),
                                                            file("kept1", 100000), file("kept2", 60000)});
        const Index inside = builder.add(first, {file("hidden", 900000000), folder("deeper")});
        builder.add(inside + 1, {file("deeper file", 500000000)});
        break;
    }
    case Fixture::Mixed: {
        // Folders of 0 to 12 entries, a third of them folders, down to 6 levels.
        std::vector<std::pair<Index, int>> pending{{ResultTree::kRoot, 0}};
        int number = 0;
        while (!pending.empty()) {
            // The pair is copied, not referenced, because pop_back() ends the element it came
            // from.
            const auto [parent, depth] = pending.back();
            pending.pop_back();
            std::vector<Item> items;
            // At the top 8 to 12 entries, so the tree does not come out empty; below it 0 to 12,
            // as the upper bound is left out.
            const int count = int(random.bounded(depth == 0 ? 8 : 0, 13));
            for (int i = 0; i < count; ++i) {
                if (depth < 6 && random.bounded(3) == 0)
                    items.push_back(folder("d" + std::to_string(number++)));
                else
                    items.push_back(file("f" + std::to_string(number++), random.bounded(2) ? random.bounded(1, 5000000) : 0));
            }
            if (items.empty())
                continue;
            const Index first = builder.add(parent, items);
            for (int i = 0; i < count; ++i) {
                if (items[std::size_t(i)].folder)
                    pending.emplace_back(first + Index(i), depth + 1);
            }
        }
        break;
    }
    }
    return builder.take();
}

// A float rectangle of the reference layout.
struct Placement
{
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

// The worst aspect ratio in a row of these areas laid along side. The largest and the smallest
// area decide it, so the others matter just through the sum. Areas 6 and 6 along a side of 4 make
// a row 3 thick with pieces 2 long: the terms are 16 * 6 / 144 = 0.67 and 144 / (16 * 6) = 1.5,
// and 1.5 is 3 to 2.
double worstOf(const std::vector<double> &row, double side)
{
    // Infinity lets the first area join whatever its shape, so the loop in referenceSquarify()
    // cannot stall on an empty row.
    if (row.empty())
        return std::numeric_limits<double>::infinity();
    double sum = 0;
    double largest = 0;
    double smallest = std::numeric_limits<double>::infinity();
    for (const double area : row) {
        sum += area;
        largest = std::max(largest, area);
        smallest = std::min(smallest, area);
    }
    return std::max(side * side * largest / (sum * sum), sum * sum / (side * side * smallest));
}

// The paper's squarify as it stands there, worked out anew at every step:
// areas (largest first) join the row while its worst aspect ratio gets no
// worse; then the row is laid along the shorter side of what is left.
std::vector<Placement> referenceSquarify(const std::vector<double> &areas, double x, double y, double width,
                                         double height)
{
    // Answers keep the order of areas, so placements[i] belongs to areas[i]; callers pair them
    // with children by that index.
    std::vector<Placement> placements(areas.size());
    std::vector<double> row;
    std::size_t rowBegin = 0;
    // Lays the collected row and cuts it off the rectangle left over. It works on the surrounding
    // variables: rowBegin tells which placements the row's areas own, and must move on by the
    // row's size before the row is emptied.
    const auto layRow = [&] {
        double sum = 0;
        for (const double area : row)
            sum += area;
        double along = 0;
        // A wide rest gets a column down its left edge, a tall one a row across its top; either
        // way the pieces run along the shorter side and fill it, as thickness is the row's sum
        // divided by that side.
        if (width >= height) {
            const double thickness = sum / height;
            for (std::size_t i = 0; i < row.size(); ++i) {
                const double length = row[i] / thickness;
                placements[rowBegin + i] = {x, y + along, x + thickness, y + along + length};
                along += length;
            }
            x += thickness;
            width -= thickness;
        } else {
            const double thickness = sum / width;
            for (std::size_t i = 0; i < row.size(); ++i) {
                const double length = row[i] / thickness;
                placements[rowBegin + i] = {x + along, y, x + along + length, y + thickness};
                along += length;
            }
            y += thickness;
            height -= thickness;
        }
        rowBegin += row.size();
        row.clear();
    };
    std::size_t next = 0;
    // Areas 4, 4 and 2 in 5 by 2: the first 4 alone is a square, ratio 1; with the second it would
    // be 4, so it is laid as 2 by 2 and 3 by 2 is left. The second 4 goes the same way, and the 2
    // fills the last 1 by 2.
    while (next < areas.size()) {
        const double side = std::min(width, height);
        std::vector<double> longer = row;
        longer.push_back(areas[next]);
        // When the area does not join, next stays put: it is tried again with an empty row and a
        // new shorter side.
        if (worstOf(row, side) >= worstOf(longer, side)) {
            row = std::move(longer);
            ++next;
        } else {
            layRow();
        }
    }
    if (!row.empty())
        layRow();
    return placements;
}

double aspectRatio(double width, double height)
{
    return std::max(width, height) / std::min(width, height);
}

// A tile's size against the exact bytes: the tile keeps 26 significant bits.
bool sameSize(const TreemapTile &tile, quint64 bytes)
{
    const quint64 difference = tile.size() > bytes ? tile.size() - bytes : bytes - tile.size();
    // The shift gives 0 below 2^26, so such sizes must match exactly; 200000000 bytes may be off
    // by 2.
    return difference <= (bytes >> 26);
}

// What the tests work out for one laid-out tree.
struct Laid
{
    std::shared_ptr<ResultTree> tree;
    TreemapLayout layout;
    std::vector<Index> parents;      // each record's
    std::vector<quint64> bytes;      // each record's, as the map counts them
    // Records left out have no key, so count() tells whether one is drawn, and at() throws for one
    // that is not.
    std::map<Index, int> tileOf;     // drawn records' tiles
};

Laid layOut(Fixture fixture, const QRect &area)
{
    Laid laid;
    laid.tree = makeFixture(fixture);
    // QVERIFY would return without a value, which a function returning Laid cannot do, so a
    // refused layout ends the program.
    if (!laid.layout.build(*laid.tree, ResultTree::kRoot, area))
        qFatal("the layout did not finish");
    laid.parents = parentsOf(*laid.tree);
    laid.bytes = bytesOf(*laid.tree);
    // emplace() keeps the first tile of a record, so one drawn twice leaves the map smaller than
    // the tile count, which tilesLieInsideTheirFoldersAfterThem() checks.
    for (int tile = 0; tile < laid.layout.tileCount(); ++tile)
        laid.tileOf.emplace(laid.layout.tile(tile).record(), tile);
    return laid;
}

// The tiles to put the questions that walk a folder's tiles to (each costs up
// to the folder's tile count): all of them, or for the largest trees a spread
// of a few hundred, which keeps them quick.
std::vector<int> sampledTiles(const TreemapLayout &layout)
{
    constexpr int kAll = 5000;
    constexpr int kSpread = 300;
    std::vector<int> tiles;
    // 5000 tiles are all taken; 5001 give a step of 5001 / 300 = 16 and so 313 tiles, to which the
    // last one is added.
    const int step = layout.tileCount() <= kAll ? 1 : layout.tileCount() / kSpread;
    for (int tile = 0; tile < layout.tileCount(); tile += step)
        tiles.push_back(tile);
    // The layout must hold at least one tile, or back() has nothing to return. The last tile is
    // added when the steps miss it.
    if (tiles.back() != layout.tileCount() - 1)
        tiles.push_back(layout.tileCount() - 1);
    return tiles;
}

// The children of a drawn folder that have bytes, largest first, equal ones in
// walk order: the order the paper's algorithm takes them in.
std::vector<Index> childrenBySize(const Laid &laid, Index folder)
{
    const ResultTree::Entry &entry = laid.tree->entry(folder);
    std::vector<Index> children;
    for (Index child = entry.firstChild(); child < entry.firstChild() + entry.childCount(); ++child) {
        // Bytes of 0 take no area, and in referenceSquarify() they would make worstOf() divide by
        // zero.
        if (laid.bytes[child] > 0)
            children.push_back(child);
    }
    // Children are gathered by rising record, and the stable sort keeps that order among equal
    // sizes; the reference's placements are matched to them by position.
    std::stable_sort(children.begin(), children.end(),
                     [&](Index a, Index b) { return laid.bytes[a] > laid.bytes[b]; });
    return children;
}

// Each tile as its entry's names from the top, its rectangle and its flags:
// what a layout draws, whichever records hold it.
QStringList drawnEntries(const ResultTree &tree, const TreemapLayout &layout)
{
    // Record numbers are left out of the text because two trees with the same entries may number
    // them differently. The lines follow the tiles' order, so comparing two lists compares that
    // order too.
    const std::vector<Index> parents = parentsOf(tree);
    QStringList drawn;
    for (const TreemapTile &tile : layout.tiles()) {
        QString path;
        for (Index record = tile.record(); record != ResultTree::kRoot; record = parents[record])
            path.prepend(QLatin1Char('/') + DiskUsageGlobal::decodeFileName(tree.name(record)));
        const QRect rect = tile.rect();
        drawn << QStringLiteral("%1 %2,%3 %4x%5 %6")
                     .arg(path)
                     .arg(rect.x())
                     .arg(rect.y())
                     .arg(rect.width())
                     .arg(rect.height())
                     .arg(tile.flags());
    }
    return drawn;
}

} // namespace

// Lets QTest columns carry a Fixture. The macro specialises a Qt template, so it stands outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Fixture)

class TestTreemapLayout : public QObject
{
    Q_OBJECT

private:
    static void fixtureRows()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QRect>("area");
        QTest::newRow("one file") << Fixture::OneFile << QRect(0, 0, 640, 400);
        QTest::newRow("two equal files") << Fixture::TwoEqualFiles << QRect(0, 0, 640, 400);
        // Alone in its row, one file is 30 by 350, a ratio of 11.7; side by side both would be 15
        // by 700, ratio 46.7. So they end up one above the other.
        QTest::newRow("two equal files in a tall strip") << Fixture::TwoEqualFiles << QRect(0, 0, 30, 700);
        QTest::newRow("1000 files over nine orders of magnitude") << Fixture::NineOrders << QRect(0, 0, 800, 600);
        QTest::newRow("a folder of 200000 files") << Fixture::HugeFolder << QRect(0, 0, 1600, 900);
        QTest::newRow("a 2500-level chain") << Fixture::Chain << QRect(0, 0, 300, 200);
        QTest::newRow("a 2500-level chain with a file at every level")
            << Fixture::ChainWithFiles << QRect(0, 0, 300, 200);
        QTest::newRow("zero-byte entries") << Fixture::ZeroBytes << QRect(0, 0, 400, 300);
        QTest::newRow("unreadable and not-entered folders") << Fixture::NotRead << QRect(0, 0, 400, 300);
        QTest::newRow("an excluded folder") << Fixture::Excluded << QRect(0, 0, 400, 300);
        QTest::newRow("nested folders of mixed sizes") << Fixture::Mixed << QRect(0, 0, 500, 500);
        // An area that starts at 37,11 shows up coordinates that were counted from 0 instead of
        // from its corner.
        QTest::newRow("nested folders in an area off the origin") << Fixture::Mixed << QRect(37, 11, 333, 222);
    }

private Q_SLOTS:
    void rootTileIsTheWholeArea_data() { fixtureRows(); }
    void rootTileIsTheWholeArea()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QRect, area);
        const Laid laid = layOut(fixture, area);
        QVERIFY(!laid.layout.isEmpty());
        QCOMPARE(laid.layout.tile(0).record(), ResultTree::kRoot);
        QCOMPARE(laid.layout.tile(0).rect(), area);
        QVERIFY(sameSize(laid.layout.tile(0), laid.bytes[ResultTree::kRoot]));
        QCOMPARE(laid.layout.root(), ResultTree::kRoot);
    }

    void tilesLieInsideTheirFoldersAfterThem_data() { fixtureRows(); }
    void tilesLieInsideTheirFoldersAfterThem()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QRect, area);
        const Laid laid = layOut(fixture, area);
        QCOMPARE(int(laid.tileOf.size()), laid.layout.tileCount());   // no record drawn twice
        for (int tile = 1; tile < laid.layout.tileCount(); ++tile) {
            const Index record = laid.layout.tile(tile).record();
            const auto parent = laid.tileOf.find(laid.parents[record]);
            QVERIFY2(parent != laid.tileOf.end(), "a tile whose folder is not drawn");
            // Folders come before what is in them, so tiles painted in order put entries on top of
            // their folder.
            QVERIFY(parent->second < tile);
            QVERIFY(laid.layout.tile(parent->second).rect().contains(laid.layout.tile(tile).rect()));
        }
        for (const int tile : sampledTiles(laid.layout)) {
            const Index parent = laid.parents[laid.layout.tile(tile).record()];
            QCOMPARE(laid.layout.parentTile(tile), parent == kNoParent ? -1 : laid.tileOf.at(parent));
        }
    }

    void siblingsDoNotOverlap_data() { fixtureRows(); }
    void siblingsDoNotOverlap()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QRect, area);
        const Laid laid = layOut(fixture, area);
        std::map<int, std::vector<int>> children;
        for (int tile = 1; tile < laid.layout.tileCount(); ++tile)
            children[laid.tileOf.at(laid.parents[laid.layout.tile(tile).record()])].push_back(tile);
        // A few siblings pair by pair; many painted into a grid, each pixel
        // marked with the folder's tile, so that no sibling takes a pixel twice.
        std::vector<int> taken(std::size_t(area.width()) * std::size_t(area.height()), -1);
        // Counts what was compared, so that the test cannot pass by having checked nothing.
        int pairs = 0;
        for (const auto &[parent, tiles] : children) {
            // 64 siblings make 64 * 63 / 2 = 2016 pairs; the count grows with the square, so
            // larger folders go to the grid.
            if (tiles.size() <= 64) {
                for (std::size_t i = 0; i < tiles.size(); ++i) {
                    for (std::size_t j = i + 1; j < tiles.size(); ++j) {
                        QVERIFY(!laid.layout.tile(tiles[i]).rect().intersects(laid.layout.tile(tiles[j]).rect()));
                        ++pairs;
                    }
                }
                continue;
            }
            for (const int tile : tiles) {
                // Moved so that the area's corner is 0,0: in the row with the shifted area, the
                // pixel at 37,11 becomes index 0.
                const QRect rect = laid.layout.tile(tile).rect().translated(-area.topLeft());
                for (int y = rect.top(); y <= rect.bottom(); ++y) {
                    for (int x = rect.left(); x <= rect.right(); ++x) {
                        int &pixel = taken[std::size_t(y) * std::size_t(area.width()) + std::size_t(x)];
                        // A folder's tiles are painted in one go, so its number on a pixel can
                        // only come from a sibling. Marks of other folders are overwritten, and
                        // the grid needs no clearing between them.
                        QVERIFY2(pixel != parent, qPrintable(QStringLiteral("tile %1 overlaps a sibling").arg(tile)));
                        pixel = parent;
                    }
                }
                ++pairs;
            }
        }
        // The plain chain and the single file have no siblings and so no pairs; the chain has at
        // most 2502 tiles, one for each record.
        QVERIFY(pairs > 0 || laid.layout.tileCount() <= kChainLevels + 2);
    }

    void areasFollowTheirShareOfTheFolder_data() { fixtureRows(); }
    void areasFollowTheirShareOfTheFolder()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QRect, area);
        const Laid laid = layOut(fixture, area);
        for (int tile = 1; tile < laid.layout.tileCount(); ++tile) {
            const TreemapTile &shown = laid.layout.tile(tile);
            const Index parent = laid.parents[shown.record()];
            const QRect folder = laid.layout.tile(laid.tileOf.at(parent)).rect();
            // A drawn entry has bytes, so its folder has some too and the division holds. In the
            // zero-byte fixture b1 has 120000 of its folder's 200000 and should get 60 per cent of
            // its pixels.
            const double share = double(laid.bytes[shown.record()]) / double(laid.bytes[parent]) * folder.width()
                * folder.height();
            // One pixel more on each side adds width + height + 1 pixels, so a 10 by 10 tile may
            // be off by 21 and a 200 by 150 one by 351, where one per cent is about 300.
            const double drawn = double(shown.width()) * shown.height();
            // Within one per cent, or within a pixel on each side.
            const double tolerance = std::max(0.01 * share, double(shown.width() + shown.height() + 1));
            QVERIFY2(std::abs(drawn - share) <= tolerance,
                     qPrintable(QStringLiteral("tile %1: %2 pixels for a share of %3").arg(tile).arg(drawn).arg(share)));
        }
    }

    void noTileIsUnderAPixel_data() { fixtureRows(); }
    void noTileIsUnderAPixel()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QRect, area);
        const Laid laid = layOut(fixture, area);
        for (const TreemapTile &tile : laid.layout.tiles()) {
            QVERIFY(tile.width() >= 1);
            QVERIFY(tile.height() >= 1);
        }
    }

    void rowsAreNoLessSquareThanThePapers_data() { fixtureRows(); }
    void rowsAreNoLessSquareThanThePapers()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QRect, area);
        const Laid laid = layOut(fixture, area);
        int comparedFolders = 0;
        for (int tile = 0; tile < laid.layout.tileCount(); ++tile) {
            const TreemapTile &folder = laid.layout.tile(tile);
            if (!folder.isFolder() || laid.bytes[folder.record()] == 0)
                continue;
            const std::vector<Index> children = childrenBySize(laid, folder.record());
            // Pixels per byte. The children's areas then add up to the folder's, as
            // referenceSquarify() needs to fill it.
            const double scale = double(folder.width()) * folder.height() / double(laid.bytes[folder.record()]);
            std::vector<double> areas;
            for (const Index child : children)
                areas.push_back(double(laid.bytes[child]) * scale);
            const std::vector<Placement> reference =
                referenceSquarify(areas, folder.x(), folder.y(), folder.width(), folder.height());
            // Area-weighted mean aspect ratios over the children drawn; the
            // reference's rounded to pixels at its least favourable.
            double mine = 0;
            double mineWeight = 0;
            double theirs = 0;
            double theirsWeight = 0;
            for (std::size_t i = 0; i < children.size(); ++i) {
                const auto drawn = laid.tileOf.find(children[i]);
                // Entries too small to draw are left out of both means, which so cover the same
                // children.
                if (drawn == laid.tileOf.end())
                    continue;
                const TreemapTile &child = laid.layout.tile(drawn->second);
                const double childArea = double(child.width()) * child.height();
                mine += childArea * aspectRatio(child.width(), child.height());
                mineWeight += childArea;
                const Placement &placement = reference[i];
                // Rounding can make the long side a pixel longer and the short one a pixel
                // shorter: 10 by 8 counts as 11 / 7 = 1.57, not 1.25. The short side is held at 1
                // or more so that a thin placement does not divide by zero.
                const double longer = std::max(placement.width(), placement.height()) + 1;
                const double shorter = std::max(std::min(placement.width(), placement.height()) - 1, 1.0);
                theirs += areas[i] * longer / shorter;
                theirsWeight += areas[i];
            }
            if (mineWeight == 0)
                continue;
            ++comparedFolders;
            QVERIFY2(mine / mineWeight <= theirs / theirsWeight,
                     qPrintable(QStringLiteral("folder tile %1: mean aspect ratio %2, the paper's %3")
                                    .arg(tile)
                                    .arg(mine / mineWeight)
                                    .arg(theirs / theirsWeight)));
        }
        QVERIFY(comparedFolders > 0);
    }

    void drawsWhatThePaperLeavesAPixelEachWay_data() { fixtureRows(); }
    void drawsWhatThePaperLeavesAPixelEachWay()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QRect, area);
        const Laid laid = layOut(fixture, area);
        for (int tile = 0; tile < laid.layout.tileCount(); ++tile) {
            const TreemapTile &folder = laid.layout.tile(tile);
            if (!folder.isFolder())
                continue;
            const ResultTree::Entry &entry = laid.tree->entry(folder.record());
            // Entries without bytes, and whatever an excluded folder holds, take no area.
            for (Index child = entry.firstChild(); child < entry.firstChild() + entry.childCount(); ++child) {
                if (laid.bytes[child] == 0)
                    QVERIFY(!laid.tileOf.count(child));
            }
            if (laid.bytes[folder.record()] == 0)
                continue;
            const std::vector<Index> children = childrenBySize(laid, folder.record());
            const double scale = double(folder.width()) * folder.height() / double(laid.bytes[folder.record()]);
            std::vector<double> areas;
            for (const Index child : children)
                areas.push_back(double(laid.bytes[child]) * scale);
            const std::vector<Placement> reference =
                referenceSquarify(areas, folder.x(), folder.y(), folder.width(), folder.height());
            for (std::size_t i = 0; i < children.size(); ++i) {
                // The shorter side of the exact, unrounded placement decides: 7 by 1.2 is drawn, 7
                // by 0.8 is not, although its area is over 5 pixels.
                const double side = std::min(reference[i].width(), reference[i].height());
                if (std::abs(side - 1) < 1e-6)
                    continue;   // a pixel each way, give or take rounding: either is right
                QCOMPARE(laid.tileOf.count(children[i]) == 1, side >= 1);
            }
        }
        // Nothing below an excluded folder is drawn at all.
        for (Index record = 0; record < laid.tree->size(); ++record) {
            // The flagged folder itself has no tile. A tile needs a drawn folder above it, as
            // tilesLieInsideTheirFoldersAfterThem() checks, so its contents have none either.
            if (laid.tree->entry(record).excluded())
                QVERIFY(!laid.tileOf.count(record));
        }
    }

    void foldersCarryTheirMarks_data() { fixtureRows(); }
    void foldersCarryTheirMarks()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QRect, area);
        const Laid laid = layOut(fixture, area);
        for (const TreemapTile &tile : laid.layout.tiles()) {
            const ResultTree::Entry &entry = laid.tree->entry(tile.record());
            QCOMPARE(tile.isFolder(), entry.isFolder());
            // The expected marks come from the program's own reading of the entry's state, and a
            // file must have neither, whatever its state says.
            const TListResult result{entry.state(), 0};
            QCOMPARE(bool(tile.flags() & TreemapTile::Unreadable), entry.isFolder() && result.unreadable());
            QCOMPARE(bool(tile.flags() & TreemapTile::NotEntered), entry.isFolder() && result.notEntered());
            QVERIFY(sameSize(tile, laid.bytes[tile.record()]));
        }
    }

    void everyTileIsFoundAtItsCentre_data() { fixtureRows(); }
    void everyTileIsFoundAtItsCentre()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QRect, area);
        const Laid laid = layOut(fixture, area);
        for (const int tile : sampledTiles(laid.layout)) {
            const TreemapTile &shown = laid.layout.tile(tile);
            // hitTest() answers with a record, not a tile number. A file's tile has nothing on top
            // of it, so there the answer is the file itself.
            const Index found = laid.layout.hitTest(shown.center());
            if (!shown.isFolder()) {
                QCOMPARE(found, shown.record());
                continue;
            }
            // A folder's centre may lie on one of its entries: the deepest tile there.
            const int foundTile = laid.tileOf.at(found);
            QVERIFY(laid.layout.tile(foundTile).contains(shown.center()));
            // The climb from the entry found must come to the folder asked about; if it runs out
            // at the top instead, up is kNoParent and the comparison fails.
            Index up = found;
            while (up != shown.record() && up != kNoParent)
                up = laid.parents[up];
            QCOMPARE(up, shown.record());
            // and none of its drawn children holds the point.
            for (int child = foundTile + 1; child < laid.layout.subtreeEnd(foundTile);
                 child = laid.layout.subtreeEnd(child))
                QVERIFY(!laid.layout.tile(child).contains(shown.center()));
        }
        // bottomRight() of a QRect is its last pixel inside, so one left of the first corner and
        // one below the last are just outside.
        QCOMPARE(laid.layout.hitTest(area.topLeft() - QPoint(1, 0)), TreemapLayout::kNoEntry);
        QCOMPARE(laid.layout.hitTest(area.bottomRight() + QPoint(0, 1)), TreemapLayout::kNoEntry);
    }

    void rectOfFindsEntriesAndTheirDrawnFolders_data() { fixtureRows(); }
    void rectOfFindsEntriesAndTheirDrawnFolders()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QRect, area);
        const Laid laid = layOut(fixture, area);
        // Every record of the small trees, a spread of the large ones.
        const Index step = std::max<Index>(1, Index(laid.tree->size() / 300));
        // A tree under 300 records would divide to a step of 0 and the loop would not move, hence
        // the 1 above. The huge folder's tree has 200003 records and is taken in steps of 666.
        for (Index record = 0; record < laid.tree->size(); record += step) {
            Index drawn = record;
            while (drawn != kNoParent && !laid.tileOf.count(drawn))
                drawn = laid.parents[drawn];
            const QRect expected = laid.layout.tile(laid.tileOf.at(drawn)).rect();
            // With the tree at hand an entry too small to draw gets the rectangle of its nearest
            // drawn folder; by record alone it gets an empty one.
            QCOMPARE(laid.layout.rectOf(*laid.tree, record), expected);
            QCOMPARE(laid.layout.rectOf(record), drawn == record ? expected : QRect());
        }
        QCOMPARE(laid.layout.rectOf(*laid.tree, Index(laid.tree->size())), QRect());
    }

    void siblingLinksFollowTheTilesOrder_data() { fixtureRows(); }
    void siblingLinksFollowTheTilesOrder()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QRect, area);
        const Laid laid = layOut(fixture, area);
        // Each folder's drawn children, from the tiles' parents.
        std::map<int, std::vector<int>> children;
        for (int tile = 1; tile < laid.layout.tileCount(); ++tile)
            children[laid.tileOf.at(laid.parents[laid.layout.tile(tile).record()])].push_back(tile);
        std::vector<int> previous(std::size_t(laid.layout.tileCount()), -1);
        std::vector<int> next(std::size_t(laid.layout.tileCount()), -1);
        for (const auto &[parent, tiles] : children) {
            QCOMPARE(laid.layout.firstChildTile(parent), tiles.front());
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                previous[std::size_t(tiles[i])] = i > 0 ? tiles[i - 1] : -1;
                next[std::size_t(tiles[i])] = i + 1 < tiles.size() ? tiles[i + 1] : -1;
                // Largest first, as laid out; equal sizes in the walk's order.
                if (i > 0) {
                    const Index before = laid.layout.tile(tiles[i - 1]).record();
                    const Index after = laid.layout.tile(tiles[i]).record();
                    QVERIFY(laid.bytes[before] > laid.bytes[after]
                            || (laid.bytes[before] == laid.bytes[after] && before < after));
                }
            }
        }
        for (const int tile : sampledTiles(laid.layout)) {
            QCOMPARE(laid.layout.nextSiblingTile(tile), next[std::size_t(tile)]);
            QCOMPARE(laid.layout.previousSiblingTile(tile), previous[std::size_t(tile)]);
            if (!children.count(tile))
                QCOMPARE(laid.layout.firstChildTile(tile), -1);
        }
        // A tile's subtree ends after its last descendant, found from the tree.
        std::vector<int> lastBelow(std::size_t(laid.layout.tileCount()));
        for (int tile = 0; tile < laid.layout.tileCount(); ++tile)
            lastBelow[std::size_t(tile)] = tile;
        // Children come after their folder, so going backwards a tile's own value is final before
        // it is passed up. With tiles 2 and 3 in folder 1 and 4 beside it, lastBelow ends as 4, 3,
        // 2, 3, 4 and the subtree of 1 ends at 4.
        for (int tile = laid.layout.tileCount() - 1; tile > 0; --tile) {
            int &parentLast = lastBelow[std::size_t(laid.tileOf.at(laid.parents[laid.layout.tile(tile).record()]))];
            parentLast = std::max(parentLast, lastBelow[std::size_t(tile)]);
        }
        for (int tile = 0; tile < laid.layout.tileCount(); ++tile)
            QCOMPARE(laid.layout.subtreeEnd(tile), lastBelow[std::size_t(tile)] + 1);
        const int last = laid.layout.tileCount() - 1;
        const std::vector<int> path = laid.layout.tilePath(last);
        QCOMPARE(path.front(), 0);
        QCOMPARE(path.back(), last);
        for (std::size_t i = 1; i < path.size(); ++i)
            QCOMPARE(laid.layout.parentTile(path[i]), path[i - 1]);
    }

    void stopsWhenAsked_data()
    {
        QTest::addColumn<bool>("byFlag");
        QTest::newRow("a stop flag set") << true;
        QTest::newRow("a newer request") << false;
    }
    void stopsWhenAsked()
    {
        QFETCH(bool, byFlag);
        const std::shared_ptr<ResultTree> tree = makeFixture(Fixture::HugeFolder);
        const std::atomic_bool flag{true};
        const std::atomic<quint64> latest{8};
        // Request 7 is out of date when the latest is 8. Either way the stop already holds before
        // build() starts.
        const TreemapStop stop = byFlag ? TreemapStop(&flag) : TreemapStop(&latest, 7);
        TreemapLayout layout;
        TreemapLayout::Extras extras;
        QVERIFY(!layout.build(*tree, ResultTree::kRoot, QRect(0, 0, 800, 600), stop, &extras));
        QVERIFY(layout.isEmpty());
        QVERIFY(extras.depths.empty());
        QVERIFY(extras.folderArea.empty());
        // The same request, not superseded, runs to its end.
        const std::atomic<quint64> current{7};
        QVERIFY(layout.build(*tree, ResultTree::kRoot, QRect(0, 0, 800, 600), TreemapStop(&current, 7)));
        QVERIFY(!layout.isEmpty());
        // A search through ten thousand folders stops too.
        TreeBuilder builder;
        const Index first = builder.add(ResultTree::kRoot, std::vector<Item>(10000, folder("sub")));
        for (Index i = 0; i < 10000; ++i)
            builder.add(first + i, {file("inside", 1)});
        const std::shared_ptr<ResultTree> wide = builder.take();
        // The top is record 0, the folders 1 to 10000 and their files 10001 to 20000, so the last
        // record is the file in the last folder, first + 9999.
        const Index last = Index(wide->size() - 1);
        QVERIFY(TreemapLayout::pathBelow(*wide, ResultTree::kRoot, last, stop).empty());
        QCOMPARE(TreemapLayout::pathBelow(*wide, ResultTree::kRoot, last),
                 (std::vector<Index>{ResultTree::kRoot, first + 9999, last}));
    }

    void refusesWhatCannotBeLaidOut_data()
    {
        QTest::addColumn<Index>("root");
        QTest::addColumn<QRect>("area");
        // The fixture's top entries are records 1 to 6, and 5 is big.bin, a file. The tree has 1 +
        // 6 + 2 + 4 = 13 records, so 1000 is past its end.
        QTest::newRow("a file as the root") << Index(5) << QRect(0, 0, 100, 100);
        QTest::newRow("a record past the end") << Index(1000) << QRect(0, 0, 100, 100);
        QTest::newRow("an empty area") << ResultTree::kRoot << QRect(0, 0, 0, 100);
        QTest::newRow("an area wider than a tile can be") << ResultTree::kRoot << QRect(0, 0, 40000, 100);
    }
    void refusesWhatCannotBeLaidOut()
    {
        QFETCH(Index, root);
        QFETCH(QRect, area);
        const std::shared_ptr<ResultTree> tree = makeFixture(Fixture::ZeroBytes);
        TreemapLayout layout;
        QVERIFY(!layout.build(*tree, root, area));
        QVERIFY(layout.isEmpty());
        QCOMPARE(layout.tileAt(QPoint(1, 1)), -1);
    }

    // A saved scan read back holds each folder's children before the folder
    // (and the top's after it): the same entries make the same tiles.
    void savedScanOrderLaysOutAsTheScan_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::newRow("nested folders of mixed sizes") << Fixture::Mixed;
        QTest::newRow("a 2500-level chain with a file at every level") << Fixture::ChainWithFiles;
        QTest::newRow("unreadable and not-entered folders") << Fixture::NotRead;
    }
    void savedScanOrderLaysOutAsTheScan()
    {
        QFETCH(Fixture, fixture);
        const std::shared_ptr<ResultTree> scanned = makeFixture(fixture);
        QBuffer file;
        QVERIFY(file.open(QIODevice::ReadWrite));
        QString error;
        QVERIFY2(DiskUsageGlobal::writeSavedScan(*scanned, file, {}, &error), qPrintable(error));
        // The buffer stands at its end after writing, and reading from there would find nothing.
        file.seek(0);
        const std::unique_ptr<ResultTree> read = DiskUsageGlobal::readSavedScan(file, nullptr, nullptr);
        QVERIFY(read);
        bool childrenFirst = false;
        // Makes sure the tree read back really has the other order; without that the comparison
        // below would prove nothing new. Record 0 is passed over because its children come after
        // it.
        for (Index record = 1; record < read->size() && !childrenFirst; ++record)
            childrenFirst = read->entry(record).childCount() > 0 && read->entry(record).firstChild() < record;
        QVERIFY2(childrenFirst, "the reader keeps a folder's children before it");

        const QRect area(0, 0, 640, 400);
        TreemapLayout scannedLayout;
        TreemapLayout readLayout;
        QVERIFY(scannedLayout.build(*scanned, ResultTree::kRoot, area));
        QVERIFY(readLayout.build(*read, ResultTree::kRoot, area));
        QCOMPARE(drawnEntries(*read, readLayout), drawnEntries(*scanned, scannedLayout));

        // The deepest drawn entry is found again below the top.
        const Index deepest = readLayout.tile(readLayout.tileCount() - 1).record();
        const std::vector<Index> path = TreemapLayout::pathBelow(*read, ResultTree::kRoot, deepest);
        QVERIFY(!path.empty());
        QCOMPARE(path.back(), deepest);
        const std::vector<Index> parents = parentsOf(*read);
        for (std::size_t i = 1; i < path.size(); ++i)
            QCOMPARE(parents[path[i]], path[i - 1]);
    }

    void loopOfDamagedRangesIsRefused()
    {
        TreeBuilder builder;
        const Index a = builder.add(ResultTree::kRoot, {folder("a"), file("f", 10)});
        const Index b = builder.add(a, {folder("b")});
        // g gets a proper place first, so that its record exists; the change below leaves it
        // without a folder and makes a hold b and b hold a.
        const Index g = builder.add(b, {file("g", 10)});
        // b's children lead back to a, round and round.
        builder.tree().entry(b).setChildren(a, 2);
        TreemapLayout layout;
        // Following the ranges would not end, so build() has to notice the loop; that the call
        // returns is part of the test.
        QVERIFY(!layout.build(builder.tree(), ResultTree::kRoot, QRect(0, 0, 100, 100)));
        QVERIFY(layout.isEmpty());
        // g is no folder's child any more: the search for it ends all the same.
        QVERIFY(TreemapLayout::pathBelow(builder.tree(), ResultTree::kRoot, g).empty());
    }

    void pathBelowFindsTheFolders_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<int>("fromLevel");   // in the chain: 0 is the top
        QTest::addColumn<int>("toLevel");     // kChainLevels + 1: the bottom file
        QTest::newRow("the top itself") << Fixture::ChainWithFiles << 0 << 0;
        QTest::newRow("a child of the top") << Fixture::ChainWithFiles << 0 << 1;
        QTest::newRow("the bottom of the chain") << Fixture::ChainWithFiles << 0 << kChainLevels + 1;
        QTest::newRow("from halfway down") << Fixture::ChainWithFiles << 1200 << kChainLevels + 1;
        QTest::newRow("above the folder searched") << Fixture::ChainWithFiles << 1200 << 10;
    }
    void pathBelowFindsTheFolders()
    {
        QFETCH(Fixture, fixture);
        QFETCH(int, fromLevel);
        QFETCH(int, toLevel);
        const std::shared_ptr<ResultTree> tree = makeFixture(fixture);
        // The chain's records by level, from the tree itself.
        std::vector<Index> levels{ResultTree::kRoot};
        // The next folder is the first child at each level, so this walks down to bottom.bin.
        // levels then has 2502 entries, and levels[2501] is the file.
        while (tree->entry(levels.back()).isFolder())
            levels.push_back(tree->entry(levels.back()).firstChild());
        const std::vector<Index> path = TreemapLayout::pathBelow(*tree, levels[std::size_t(fromLevel)],
                                                                 levels[std::size_t(toLevel)]);
        // Level 10 lies above level 1200, so it is not below the folder searched and there is no
        // path.
        if (toLevel < fromLevel) {
            QVERIFY(path.empty());
            return;
        }
        // Both ends belong to the path: 0 to 0 gives one record, 1200 to 2501 gives 1302.
        QCOMPARE(path, std::vector<Index>(levels.begin() + fromLevel, levels.begin() + toLevel + 1));
    }

    void aHundredThousandLevelsNeedNoRecursion()
    {
        // Deeper than any thread's stack would take one call per level.
        constexpr int kLevels = 100000;
        TreeBuilder builder;
        Index parent = ResultTree::kRoot;
        for (int level = 0; level < kLevels; ++level)
            parent = builder.add(parent, {folder("l"), file("f", 1)});
        builder.add(parent, {file("last", 1)});
        const std::shared_ptr<ResultTree> tree = builder.take();
        TreemapLayout layout;
        QVERIFY(layout.build(*tree, ResultTree::kRoot, QRect(0, 0, 64, 64)));
        QCOMPARE(TreemapLayout::pathBelow(*tree, ResultTree::kRoot, parent).size(), std::size_t(kLevels + 1));
        const std::vector<quint64> bytes = bytesOf(*tree);
        QVERIFY(sameSize(layout.tile(0), bytes[ResultTree::kRoot]));
        // The deepest tile, its depth from the tree's parents.
        const std::vector<Index> parents = parentsOf(*tree);
        // add() appends children after their folder, so one forward pass finds the parent's depth
        // ready. A recursive walk could exhaust the stack here.
        std::vector<int> depths(tree->size(), 0);
        for (Index record = 1; record < tree->size(); ++record)
            depths[record] = depths[parents[record]] + 1;
        int deepest = 0;
        for (int tile = 1; tile < layout.tileCount(); ++tile) {
            if (depths[layout.tile(tile).record()] > depths[layout.tile(deepest).record()])
                deepest = tile;
        }
        const int depth = depths[layout.tile(deepest).record()];
        // The tree's 100001 bytes share 64 * 64 = 4096 pixels, so near the top a one-byte file has
        // 0.04 of a pixel and gets no tile, while the folders keep the area and the chain goes on
        // deep.
        QVERIFY(depth > 10000);
        QCOMPARE(layout.tilePath(deepest).size(), std::size_t(depth + 1));
        QCOMPARE(layout.parentTile(deepest), layout.tilePath(deepest)[std::size_t(depth - 1)]);
        QCOMPARE(layout.tileAt(layout.tile(deepest).center()), deepest);
    }

    void tileSizesKeepTheirBytes_data()
    {
        QTest::addColumn<quint64>("size");
        QTest::newRow("nothing") << quint64(0);
        QTest::newRow("one byte") << quint64(1);
        QTest::newRow("the largest exact size") << quint64((1 << 26) - 1);
        // 2^26 + 1 needs 27 bits, one more than the tile keeps, so it may come back off by 1.
        QTest::newRow("the first rounded size") << (quint64(1) << 26) + 1;
        QTest::newRow("a size that rounds up a place") << (quint64(1) << 40) - 1;
        QTest::newRow("a terabyte and change") << (quint64(1) << 40) + 123456789;
        // Rounding up would give 2^64, which wraps to 0 in 64 bits and would fail; the kept size
        // may be at most 2^38 - 1 too small.
        QTest::newRow("the most a size can be") << ~quint64(0);
    }
    void tileSizesKeepTheirBytes()
    {
        QFETCH(quint64, size);
        const quint64 kept = TreemapTile::make(QRect(1, 2, 3, 4), 9, TreemapTile::Folder, size).size();
        // Exact below 2^26 bytes; to within half a part in 2^25 above.
        const quint64 difference = kept > size ? kept - size : size - kept;
        QVERIFY2(difference <= (size >> 26), qPrintable(QStringLiteral("%1 kept as %2").arg(size).arg(kept)));
        if (size < (quint64(1) << 26))
            QCOMPARE(kept, size);
    }

    void tilesKeepTheirPlaceAndMarks_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("flags");
        QTest::newRow("a file at the origin") << QRect(0, 0, 1, 1) << 0;
        // Start plus size gives 32767, the same far edge as the largest tile in the next row.
        QTest::newRow("a folder at the far corner") << QRect(32766, 32766, 1, 1) << int(TreemapTile::Folder);
        QTest::newRow("an unreadable folder as large as can be")
            << QRect(0, 0, 32767, 32767) << int(TreemapTile::Folder | TreemapTile::Unreadable);
        QTest::newRow("a folder not entered") << QRect(100, 200, 300, 400)
                                              << int(TreemapTile::Folder | TreemapTile::NotEntered);
    }
    void tilesKeepTheirPlaceAndMarks()
    {
        QFETCH(QRect, rect);
        QFETCH(int, flags);
        const TreemapTile tile = TreemapTile::make(rect, 77, flags, 1234);
        QCOMPARE(tile.rect(), rect);
        QCOMPARE(tile.flags(), flags);
        QCOMPARE(tile.record(), Index(77));
        // A layout holds one of these for each drawn entry, so a larger tile adds up quickly.
        QCOMPARE(sizeof(tile), std::size_t(16));
    }
};

QTEST_GUILESS_MAIN(TestTreemapLayout)
#include "tst_treemaplayout.moc"
