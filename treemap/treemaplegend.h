// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRgb>
#include <QString>
#include <QWidget>

#include "filetypecatalogue.h"
#include "treemaprenderer.h"

// The key to a treemap's colours: a swatch and the name of each enabled
// category, then grey "Other files". One line, wrapped onto more when the
// widget is narrower than that (it reports its height for a width).
class TreemapLegend final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TreemapLegend)

public:
    explicit TreemapLegend(QWidget *parent = nullptr);

    // The categories as the view colours them (catalogue positions), in the
    // default file colours or in colours' file colours.
    void setCategories(const QList<DiskUsageGlobal::TFileTypeCategory> &categories);
    void setCategories(const QList<DiskUsageGlobal::TFileTypeCategory> &categories, const TreemapColours &colours);

    struct Item
    {
        QString name;
        QRgb colour = 0;
    };
    // What the legend shows, in order.
    const QList<Item> &items() const { return m_items; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Each item's place for a width (the swatch's left edge and the line);
    // returns the number of lines.
    int arrange(int width, QList<QPoint> *places) const;
    // Measures each item's width, its swatch and its name, into m_widths.
    void measure();
    int lineHeight() const;
    int swatchSide() const;

    QList<Item> m_items;
    QList<int> m_widths;   // each item's, in the widget's font
};
