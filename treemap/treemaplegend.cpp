// SPDX-License-Identifier: GPL-3.0-or-later
#include "treemaplegend.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {
// Between a swatch and its name, and between two items.
constexpr int kNameGap = 4;
constexpr int kItemGap = 12;
} // namespace

TreemapLegend::TreemapLegend(QWidget *parent)
    : QWidget(parent)
{
    // Not Fixed: a layout would hold a fixed widget to its one-line size hint
    // and cut the lines it wraps onto.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TreemapLegend::setCategories(const QList<DiskUsageGlobal::TFileTypeCategory> &categories)
{
    setCategories(categories, TreemapColours::forPalette(palette()));
}

void TreemapLegend::setCategories(const QList<DiskUsageGlobal::TFileTypeCategory> &categories,
                                  const TreemapColours &colours)
{
    m_items.clear();
    for (int position = 0; position < categories.size(); ++position) {
        const DiskUsageGlobal::TFileTypeCategory &category = categories.at(position);
        if (category.enabled)
            m_items.append({category.name, colours.fileColour(position)});
    }
    m_items.append({tr("Other files"), colours.otherFiles});
    measure();
    updateGeometry();
    update();
}

void TreemapLegend::measure()
{
    // A layout asks for the height at a width several times over, and each
    // measured name is laid out as text: the widths are measured once.
    m_widths.clear();
    m_widths.reserve(m_items.size());
    const QFontMetrics metrics = fontMetrics();
    const int swatch = swatchSide();
    for (const Item &item : std::as_const(m_items))
        m_widths.append(swatch + kNameGap + metrics.horizontalAdvance(item.name));
}

int TreemapLegend::lineHeight() const
{
    return fontMetrics().height() + 2;
}

int TreemapLegend::swatchSide() const
{
    return std::max(6, fontMetrics().ascent() - 1);
}

int TreemapLegend::arrange(int width, QList<QPoint> *places) const
{
    int lines = m_items.isEmpty() ? 0 : 1;
    int x = 0;
    for (const int itemSpan : m_widths) {
        // A new line unless this is the line's first item (an item wider than
        // the widget stays on a line of its own, cut).
        if (x > 0 && x + itemSpan > width) {
            ++lines;
            x = 0;
        }
        if (places)
            places->append(QPoint(x, lines - 1));
        x += itemSpan + kItemGap;
    }
    return lines;
}

int TreemapLegend::heightForWidth(int width) const
{
    return std::max(1, arrange(width, nullptr)) * lineHeight();
}

QSize TreemapLegend::sizeHint() const
{
    int width = 0;
    for (const int itemWidth : m_widths)
        width += itemWidth + kItemGap;
    return QSize(std::max(0, width - kItemGap), lineHeight());
}

QSize TreemapLegend::minimumSizeHint() const
{
    const int widest = m_widths.isEmpty() ? 0 : *std::max_element(m_widths.cbegin(), m_widths.cend());
    return QSize(widest, lineHeight());
}

void TreemapLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QList<QPoint> places;
    arrange(width(), &places);
    const int line = lineHeight();
    const int side = swatchSide();
    const QColor frame = palette().color(QPalette::WindowText);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items.at(i);
        const int top = places.at(i).y() * line;
        const QRect swatch(places.at(i).x(), top + (line - side) / 2, side, side);
        painter.fillRect(swatch, QColor::fromRgb(item.colour));
        // The frame follows the palette, so that light swatches show on a light
        // window and dark ones on a dark window.
        painter.setPen(frame);
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
        const QRect text(swatch.right() + 1 + kNameGap, top, width() - swatch.right() - kNameGap, line);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, item.name);
    }
}

void TreemapLegend::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measure();
        updateGeometry();
    }
}
