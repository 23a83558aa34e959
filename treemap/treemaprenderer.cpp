// SPDX-License-Identifier: GPL-3.0-or-later
#include "treemaprenderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QBrush>
#include <QPainter>
#include <QPen>

#include "filesummary.h"
#include "treemapprefetch_p.h"

using DiskUsageGlobal::ResultSummary;
using DiskUsageGlobal::FileSummarizer;
using DiskUsageGlobal::ResultTree;
using DiskUsageGlobal::TFileTypeCategory;

namespace {

// The laid-out folder's ridges rise this high (slope 4 h at their feet); each
// level below rises kRidgeFalloff times as high as its parent's, so that
// big structures show over small ones.
constexpr double kRidgeHeight = 0.45;
constexpr double kRidgeFalloff = 0.75;
// Light: some everywhere, the rest from the top left, slightly in front.
constexpr float kAmbient = 0.3f;
constexpr float kDiffuse = 0.7f;
constexpr float kLightX = -1.0f;
constexpr float kLightY = -2.0f;
constexpr float kLightZ = 8.0f;
// How many rows a big rectangle is shaded between two looks at the stop.
constexpr int kRowsBetweenChecks = 64;
// Files' names are read at random places: their records are fetched this many
// tiles ahead, then their names half as many.
constexpr std::size_t kRecordsAhead = 16;
constexpr std::size_t kNamesAhead = 8;

// The height field of one tile: z = x2 x^2 + x1 x + y2 y^2 + y1 y, the sum of
// the ridges of the tile and of every folder around it.
struct Surface
{
    double x2 = 0;
    double x1 = 0;
    double y2 = 0;
    double y1 = 0;
};

// A parabola across [low, high], height h times its width: slope 4 h at either end.
void addRidge(double &square, double &linear, double low, double high, double h)
{
    square -= 4 * h / (high - low);
    linear += 4 * h * (high + low) / (high - low);
}

void addRidges(Surface &surface, const QRect &rect, double h)
{
    addRidge(surface.x2, surface.x1, rect.x(), double(rect.x()) + rect.width(), h);
    addRidge(surface.y2, surface.y1, rect.y(), double(rect.y()) + rect.height(), h);
}

class Shader
{
public:
    explicit Shader(QImage &image, const TreemapStop &stop)
        : m_bits(image.bits())
        , m_bytesPerLine(image.bytesPerLine())
        , m_stop(stop)
    {
        const float length = std::sqrt(kLightX * kLightX + kLightY * kLightY + kLightZ * kLightZ);
        m_light[0] = kLightX / length;
        m_light[1] = kLightY / length;
        m_light[2] = kLightZ / length;
    }

    // Lights rect's pixels (at their centres) on surface, in colour. False when
    // stop asked meanwhile.
    bool shade(const QRect &rect, QRgb colour, const Surface &surface)
    {
        const int width = rect.width();
        m_normalX.resize(std::size_t(width));
        for (int i = 0; i < width; ++i) {
            const double x = rect.x() + i + 0.5;
            m_normalX[std::size_t(i)] = float(-(2 * surface.x2 * x + surface.x1));
        }
        const float red = float(qRed(colour));
        const float green = float(qGreen(colour));
        const float blue = float(qBlue(colour));
        const float lightX = m_light[0];
        const float *normalX = m_normalX.data();
        for (int row = 0; row < rect.height(); ++row) {
            if (row % kRowsBetweenChecks == kRowsBetweenChecks - 1 && m_stop.requested())
                return false;
            const int y = rect.y() + row;
            const float normalY = float(-(2 * surface.y2 * (y + 0.5) + surface.y1));
            const float lightYZ = normalY * m_light[1] + m_light[2];
            const float lengthYZ = normalY * normalY + 1.0f;
            QRgb *line = reinterpret_cast<QRgb *>(m_bits + qsizetype(y) * m_bytesPerLine) + rect.x();
            for (int i = 0; i < width; ++i) {
                const float n = normalX[i];
                const float cosine = (n * lightX + lightYZ) / std::sqrt(n * n + lengthYZ);
                const float intensity = kAmbient + kDiffuse * std::max(cosine, 0.0f);
                line[i] = 0xFF000000u | quint32(int(red * intensity) << 16) | quint32(int(green * intensity) << 8)
                    | quint32(int(blue * intensity));
            }
        }
        return true;
    }

private:
    uchar *m_bits;
    qsizetype m_bytesPerLine;
    const TreemapStop &m_stop;
    float m_light[3] = {};
    std::vector<float> m_normalX;   // per column of the rectangle being shaded
};

} // namespace

QList<QRgb> TreemapColours::defaultCategoryColours()
{
    // In catalogue order: 3D images, audio, backups, compressed, disk images,
    // documents, fonts, installers, raster images, vector images, video, web.
    // Hues around the circle; any two less than 20 degrees apart differ clearly
    // in lightness.
    return {qRgb(0x4E, 0x79, 0xA7), qRgb(0xF2, 0x8E, 0x2B), qRgb(0xE1, 0x57, 0x59), qRgb(0x76, 0xB7, 0xB2),
            qRgb(0x59, 0xA1, 0x4F), qRgb(0xF0, 0xDA, 0x4A), qRgb(0xB0, 0x7A, 0xA1), qRgb(0xFF, 0x9D, 0xA7),
            qRgb(0x8A, 0x6A, 0x58), qRgb(0xB6, 0xD9, 0x4C), qRgb(0x8E, 0x6C, 0xC8), qRgb(0x5F, 0xB3, 0xE8)};
}

QRgb TreemapColours::defaultOtherFilesColour()
{
    return qRgb(0xB0, 0xB0, 0xB0);
}

QRgb TreemapColours::defaultFolderAreaColour()
{
    return qRgb(0xD6, 0xCD, 0xB6);
}

TreemapColours TreemapColours::forPalette(const QPalette &palette)
{
    TreemapColours colours;
    colours.categories = defaultCategoryColours();
    colours.otherFiles = defaultOtherFilesColour();
    colours.folderArea = defaultFolderAreaColour();
    colours.background = palette.color(QPalette::Active, QPalette::Base).rgb();
    colours.mark = palette.color(QPalette::Active, QPalette::Text).rgb();
    return colours;
}

TreemapRendering renderTreemap(const ResultTree &tree, ResultTree::Index root, const QSize &size,
                               const QList<TFileTypeCategory> &categories, const TreemapColours &colours,
                               const TreemapStop &stop, const ResultSummary *summary)
{
    TreemapRendering rendering;
    const QSize bounded = size.boundedTo(QSize(TreemapTile::kMaxSide, TreemapTile::kMaxSide));
    if (bounded.isEmpty())
        return rendering;
    TreemapLayout::Extras extras;
    if (!rendering.layout.build(tree, root, QRect(QPoint(0, 0), bounded), stop, &extras, summary))
        return rendering;
    QImage image(bounded, QImage::Format_RGB32);
    if (image.isNull()) {
        rendering.layout.clear();
        return rendering;
    }
    image.fill(colours.background);

    const FileSummarizer summarizer(categories);
    QString key;   // the summarizer's scratch space for every name
    Shader shader(image, stop);
    std::vector<Surface> surfaces;   // by depth, for the tiles on the current path
    std::vector<double> heights;     // the ridges' height by depth
    const std::vector<TreemapTile> &tiles = rendering.layout.tiles();
    const std::vector<TreemapLayout::Extras::Piece> &pieces = extras.folderArea;
    std::size_t piece = 0;
    bool marked = false;
    for (std::size_t index = 0; index < tiles.size(); ++index) {
        if (index % 256 == 0 && stop.requested())
            return {};
        if (index + kRecordsAhead < tiles.size())
            treemapPrefetch(&tree.entry(tiles[index + kRecordsAhead].record()));
        if (index + kNamesAhead < tiles.size() && !tiles[index + kNamesAhead].isFolder())
            treemapPrefetch(tree.name(tiles[index + kNamesAhead].record()).data());
        const TreemapTile &tile = tiles[index];
        const std::size_t depth = extras.depths[index];
        while (heights.size() <= depth)
            heights.push_back(heights.empty() ? kRidgeHeight : heights.back() * kRidgeFalloff);
        if (surfaces.size() <= depth)
            surfaces.resize(depth + 1);
        Surface surface = depth == 0 ? Surface() : surfaces[depth - 1];
        addRidges(surface, tile.rect(), heights[depth]);
        surfaces[depth] = surface;
        if (!tile.isFolder()) {
            const QList<int> *found = summarizer.categoriesOfName(tree.name(tile.record()), key);
            if (!shader.shade(tile.rect(), colours.fileColour(found ? found->constFirst() : -1), surface))
                return {};
        }
        for (; piece < pieces.size() && pieces[piece].tile == index; ++piece) {
            if (!shader.shade(pieces[piece].rect(), colours.folderArea, surface))
                return {};
        }
        marked = marked || (tile.flags() & (TreemapTile::Unreadable | TreemapTile::NotEntered));
    }

    if (marked) {
        // Over everything the folder holds, parents' marks first.
        QPainter painter(&image);
        const QColor mark = QColor::fromRgb(colours.mark);
        painter.setPen(QPen(mark, 1));
        for (const TreemapTile &tile : tiles) {
            const int flags = tile.flags();
            if (!(flags & (TreemapTile::Unreadable | TreemapTile::NotEntered)))
                continue;
            const Qt::BrushStyle style = (flags & TreemapTile::Unreadable) ? Qt::DiagCrossPattern : Qt::BDiagPattern;
            painter.fillRect(tile.rect(), QBrush(mark, style));
            painter.drawRect(tile.rect().adjusted(0, 0, -1, -1));
        }
    }
    if (stop.requested())
        return {};
    rendering.image = std::move(image);
    return rendering;
}
