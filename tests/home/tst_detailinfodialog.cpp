// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "diskusagedetailinfodialog.h"
#include "driveinfo.h"

using namespace DiskUsageGlobal;

namespace {

// Labels in the row order of the second group. The index is the row number the yesRows data use: 0
// is "Case is Preserved", 16 "Unicode in File Names Support". featureRowsFollowFlags() reads one
// entry for each of kDriveFeatureCount rows, so a new feature needs its label here at the same
// position.
const QStringList kFeatureRows = {
    QStringLiteral("Case is Preserved"),
    QStringLiteral("Case Sensitive"),
    QStringLiteral("File Compression Support"),
    QStringLiteral("Named Streams Support"),
    QStringLiteral("Preserves and Enforces ACLs"),
    QStringLiteral("Read Only Volume"),
    QStringLiteral("Single Sequential Write Support"),
    QStringLiteral("Encrypted File System Support"),
    QStringLiteral("Extended Attributes Support"),
    QStringLiteral("Hard Links Support"),
    QStringLiteral("Object Identifiers Support"),
    QStringLiteral("Open by FileID Support"),
    QStringLiteral("Re-parse Points Support"),
    QStringLiteral("Sparse Files Support"),
    QStringLiteral("Transactions Support"),
    QStringLiteral("Update Sequence Number Journals Support"),
    QStringLiteral("Unicode in File Names Support"),
    QStringLiteral("Volume is Compressed"),
    QStringLiteral("Disk Quotas Support"),
};

// Builds a drive with fixed, already formatted texts; flags change nothing but the features.
// generalRows() and groupsAndTitle() repeat these texts literally, so a change here must be made
// there too.
TDriveInfo sampleDrive(quint32 flags)
{
    TDriveInfo drive;
    drive.name = QStringLiteral("Data (/mnt/data)");
    drive.rootPath = QStringLiteral("/mnt/data/");
    drive.serialNumber = QStringLiteral("1A2B-3C4D");
    drive.fileSystem = QStringLiteral("ext4");
    drive.maxFileNameLength = QStringLiteral("255");
    drive.totalSpace = QStringLiteral("120.00 GB");
    drive.freeSpace = QStringLiteral("30.00 GB");
    drive.freePercent = 25.0f;
    drive.freePercentText = QStringLiteral("25.00%");
    // The numbers agree with the sizes above: 31457280 clusters * 8 sectors * 512 bytes =
    // 128849018880 bytes, which is 120 GB at 1024^3 bytes each, and 7864320 free clusters make 30
    // GB, or 25%.
    drive.totalClusters = QStringLiteral("31457280");
    drive.freeClusters = QStringLiteral("7864320");
    drive.sectorsPerCluster = QStringLiteral("8");
    drive.bytesPerSector = QStringLiteral("512");
    drive.features = featuresFromFlags(flags);
    return drive;
}

// Reads a cell's display text. Without a parent it addresses the two group rows; with a group's
// index it addresses the rows below that group. A row that does not exist also gives an empty
// string, so an emptiness check proves something only after the row count was checked.
QString cell(const QAbstractItemModel *model, int row, int column, const QModelIndex &parent = {})
{
    return model->index(row, column, parent).data().toString();
}

} // namespace

// Fills the drive details dialog from sampleDrive() and reads the result back through the tree
// view's model, so the tests depend on rows, columns and roles and not on how the dialog builds
// them. Each test makes its own dialog, and setDriveInfo() has to come before the rows are read.
class DetailInfoDialogTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupsAndTitle();
    void generalRows();
    void featureRowsFollowFlags_data();
    void featureRowsFollowFlags();
    void closeButtonCloses();
};

void DetailInfoDialogTest::groupsAndTitle()
{
    DiskUsageDetailInfoDialog dialog;
    // The title is a placeholder until setDriveInfo() puts the drive's name there.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    dialog.setDriveInfo(sampleDrive(0));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Data (/mnt/data)"));

    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    // A failed QVERIFY leaves the test function, which keeps the lines below from using a null
    // view or model.
    QVERIFY(view && view->model());
    const QAbstractItemModel *model = view->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Field"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    QCOMPARE(view->columnWidth(0), 340);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(cell(model, 0, 0), QStringLiteral("General"));
    QCOMPARE(cell(model, 1, 0), QStringLiteral("File System Features"));
    // QIcon has no comparison operator, so icons are compared as images rendered at one size. The
    // null check matters: two null images are equal, and a missing resource would otherwise pass.
    const QImage bolt = QIcon(QStringLiteral(":/resources/images/SymbolBolt16.png")).pixmap(16).toImage();
    QVERIFY(!bolt.isNull());
    for (int row = 0; row < 2; ++row) {
        QVERIFY(cell(model, row, 1).isEmpty());
        QVERIFY(model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage() == bolt);
        QVERIFY2(view->isExpanded(model->index(row, 0)), "both groups open expanded");
    }
    // The ten rows are the ones generalRows() lists in order.
    QCOMPARE(model->rowCount(model->index(0, 0)), 10);
    QCOMPARE(model->rowCount(model->index(1, 0)), kDriveFeatureCount);
}

void DetailInfoDialogTest::generalRows()
{
    DiskUsageDetailInfoDialog dialog;
    dialog.setDriveInfo(sampleDrive(0));
    const QAbstractItemModel *model = dialog.findChild<QTreeView *>()->model();
    const QModelIndex general = model->index(0, 0);
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("Path"), QStringLiteral("/mnt/data/")},
        {QStringLiteral("Serial Number"), QStringLiteral("1A2B-3C4D")},
        {QStringLiteral("File System"), QStringLiteral("ext4")},
        {QStringLiteral("Maximum File Name Length"), QStringLiteral("255")},
        {QStringLiteral("Total Space"), QStringLiteral("120.00 GB")},
        {QStringLiteral("Free Space"), QStringLiteral("30.00 GB")},
        {QStringLiteral("Total Cluster"), QStringLiteral("31457280")},
        {QStringLiteral("Free Cluster"), QStringLiteral("7864320")},
        {QStringLiteral("Sectors per Cluster"), QStringLiteral("8")},
        {QStringLiteral("Bytes per Sector"), QStringLiteral("512")},
    };
    for (int row = 0; row < expected.size(); ++row) {
        QCOMPARE(cell(model, row, 0, general), expected.at(row).first);
        QCOMPARE(cell(model, row, 1, general), expected.at(row).second);
    }
}

// Bit order is not row order: the neighbouring bits 0x2 and 0x4 light rows 0 and 16, while 0x1
// lights row 1. The "none" case expects "No" in each row.
void DetailInfoDialogTest::featureRowsFollowFlags_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<QList<int>>("yesRows");
    QTest::newRow("preserved-and-unicode") << quint32(0x00000002 | 0x00000004) << QList<int>{0, 16};
    QTest::newRow("none") << quint32(0) << QList<int>{};
    QTest::newRow("read-only-and-quotas") << quint32(0x00080000 | 0x00000020) << QList<int>{5, 18};
    QTest::newRow("case-sensitive-only") << quint32(0x00000001) << QList<int>{1};
}

void DetailInfoDialogTest::featureRowsFollowFlags()
{
    QFETCH(quint32, flags);
    QFETCH(QList<int>, yesRows);
    DiskUsageDetailInfoDialog dialog;
    dialog.setDriveInfo(sampleDrive(flags));
    const QAbstractItemModel *model = dialog.findChild<QTreeView *>()->model();
    const QModelIndex features = model->index(1, 0);
    const QImage yes = QIcon(QStringLiteral(":/resources/images/IconYes24.png")).pixmap(24).toImage();
    const QImage no = QIcon(QStringLiteral(":/resources/images/IconNo24.png")).pixmap(24).toImage();
    // If both pictures were missing or alike, the icon check in the loop could not tell a set
    // feature from a cleared one.
    QVERIFY2(!yes.isNull() && !no.isNull() && yes != no, "the Yes and No pictures are in the resources");
    for (int row = 0; row < kDriveFeatureCount; ++row) {
        QCOMPARE(cell(model, row, 0, features), kFeatureRows.at(row));
        const bool set = yesRows.contains(row);
        QCOMPARE(cell(model, row, 1, features), set ? QStringLiteral("Yes") : QStringLiteral("No"));
        // The picture sits in column 0 beside the label, while the Yes or No text is in column 1.
        const QIcon icon = model->index(row, 0, features).data(Qt::DecorationRole).value<QIcon>();
        QVERIFY2(icon.pixmap(24).toImage() == (set ? yes : no), qPrintable(kFeatureRows.at(row)));
    }
}

void DetailInfoDialogTest::closeButtonCloses()
{
    DiskUsageDetailInfoDialog dialog;
    dialog.setDriveInfo(sampleDrive(0));
    dialog.show();
    QVERIFY(dialog.isVisible());
    // click() emits its signal before it returns, so the dialog is hidden by the next line without
    // running an event loop.
    dialog.findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(DetailInfoDialogTest)
#include "tst_detailinfodialog.moc"
