// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

class QAbstractItemModel;

// Paints, behind the "Size" column of the General tree, a yellow bar as long as the
// row's share of its parent folder (the hidden "Percentage" column). Everything
// else is the standard delegate's painting, drawn over the bar.
class DiskUsageGraphDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageGraphDelegate)

public:
    explicit DiskUsageGraphDelegate(QObject *parent = nullptr);

    // The model whose percentages are read; not owned. Null draws no bars.
    const QAbstractItemModel *sourceModel = nullptr;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The width of the bar for a cell width and a percentage of 0 to 100.
    static int barWidth(int cellWidth, qulonglong percent);
};
