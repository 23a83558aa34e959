// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>

#include "diskusagegraphdelegate.h"

namespace {

// Paints single cells of the bar-drawing delegate into off-screen images and measures the bar by
// counting pure yellow pixels along the cell's middle line. Each case fills a one-row model, hands
// it to the delegate as its sourceModel, paints one cell through paintCell() and compares the
// count with the width it expects. Cells outside the bar's column are compared pixel for pixel
// with the painting of a plain QStyledItemDelegate.
constexpr int kCellHeight = 20;

// A one-row model of the General tree's nine columns with only the percentage set.
void fillRow(QStandardItemModel &model, const QVariant &percent)
{
    model.setColumnCount(9);
    model.setRowCount(1);
    model.setData(model.index(0, 6), percent, Qt::EditRole);
}

QImage paintCell(const QStyledItemDelegate &delegate, const QModelIndex &index, int cellWidth)
{
    // The image is 40 pixels wider than the cell, so a bar that ran past the cell's right edge
    // would still be counted and fail the case.
    QImage image(cellWidth + 40, kCellHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, cellWidth, kCellHeight);
    option.state = QStyle::State_Enabled;
    option.palette.setColor(QPalette::Base, Qt::white);
    delegate.paint(&painter, option, index);
    return image;
}

int yellowPixelsInMiddleLine(const QImage &image)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        count += image.pixelColor(x, kCellHeight / 2) == QColor(Qt::yellow) ? 1 : 0;
    return count;
}

} // namespace

class tst_DiskUsageGraphDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void barWidth_data();
    void barWidth();
    void otherColumnsPaintAsTheStandardDelegate();
};

void tst_DiskUsageGraphDelegate::barWidth_data()
{
    QTest::addColumn<QVariant>("percent");
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<int>("expected");

    QTest::newRow("full") << QVariant(100.0) << 100 << true << 100;
    QTest::newRow("half-of-100px") << QVariant(50.0) << 100 << true << 50;
    QTest::newRow("zero") << QVariant(0.0) << 100 << true << 0;
    QTest::newRow("half-of-wider-column") << QVariant(50.0) << 180 << true << 90;
    // 33.33 percent of 100 pixels is 33.33; the fraction is dropped, not drawn as a further pixel.
    QTest::newRow("truncated-share") << QVariant(33.33) << 100 << true << 33;
    // 250 percent of 100 pixels would be 250, but the bar has to stop at the cell's width.
    QTest::newRow("never-past-the-cell") << QVariant(250.0) << 100 << true << 100;
    QTest::newRow("no-model-no-bar") << QVariant(100.0) << 100 << false << 0;
}

void tst_DiskUsageGraphDelegate::barWidth()
{
    QFETCH(QVariant, percent);
    QFETCH(int, cellWidth);
    QFETCH(bool, withModel);
    QFETCH(int, expected);

    QStandardItemModel model;
    fillRow(model, percent);
    DiskUsageGraphDelegate delegate;
    // Without a sourceModel no bar may appear, although the index painted below still belongs to a
    // model that holds 100 percent.
    if (withModel)
        delegate.sourceModel = &model;
    const QImage image = paintCell(delegate, model.index(0, 1), cellWidth);
    QCOMPARE(yellowPixelsInMiddleLine(image), expected);
}

void tst_DiskUsageGraphDelegate::otherColumnsPaintAsTheStandardDelegate()
{
    QStandardItemModel model;
    fillRow(model, 100.0);
    model.setData(model.index(0, 0), QStringLiteral("Documents"));
    model.setData(model.index(0, 2), 42);
    DiskUsageGraphDelegate delegate;
    delegate.sourceModel = &model;
    const QStyledItemDelegate plain;
    // Columns 0 and 2 were given values above, while column 3 is empty, so a cell without data is
    // compared as well.
    for (int column : {0, 2, 3}) {
        const QImage ours = paintCell(delegate, model.index(0, column), 100);
        QVERIFY2(ours == paintCell(plain, model.index(0, column), 100),
                 qPrintable(QStringLiteral("column %1 differs from the standard painting").arg(column)));
        QCOMPARE(yellowPixelsInMiddleLine(ours), 0);
    }
}

QTEST_MAIN(tst_DiskUsageGraphDelegate)
#include "tst_diskusagegraphdelegate.moc"
