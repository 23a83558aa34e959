// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusagegraphdelegate.h"

#include <QBrush>
#include <QPainter>
#include <QAbstractItemModel>

#include "resultcolumns.h"

namespace {
constexpr int kSizeColumn = DiskUsageGlobal::column(DiskUsageGlobal::GeneralColumn::Size);
constexpr int kPercentageColumn = DiskUsageGlobal::column(DiskUsageGlobal::GeneralColumn::Percentage);
} // namespace

DiskUsageGraphDelegate::DiskUsageGraphDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

int DiskUsageGraphDelegate::barWidth(int cellWidth, qulonglong percent)
{
    // A share is never above its parent; keep a stray value inside the cell.
    const qulonglong clamped = qMin<qulonglong>(percent, 100);
    return static_cast<int>(cellWidth * static_cast<double>(clamped) / 100.0);
}

void DiskUsageGraphDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    if (index.column() == kSizeColumn && sourceModel) {
        const QModelIndex percentIndex = index.sibling(index.row(), kPercentageColumn);
        const qulonglong percent = sourceModel->data(percentIndex, Qt::DisplayRole).toULongLong();
        // Filled rather than outlined: an outline would spill one pixel into the
        // next row and leave a sliver at 0 percent.
        const QRect bar(option.rect.left(), option.rect.top(), barWidth(option.rect.width(), percent),
                        option.rect.height());
        if (bar.width() > 0)
            painter->fillRect(bar, QBrush(Qt::yellow, Qt::SolidPattern));
    }
    QStyledItemDelegate::paint(painter, option, index);
}
