// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusagedetailinfodialog.h"
#include "ui_diskusagedetailinfodialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QList>
#include <QStandardItem>
#include <QVBoxLayout>

namespace {

// Shows the facts of one drive as a tree with two groups, measured values and Yes/No features. The
// constructor arranges the widgets and attaches a model that has only headers; setDriveInfo() then
// fills that model, and the view follows it. These labels are matched to drive.features by
// position alone, so their order must agree with the flags: index 5, for example, is shown as
// "Read Only Volume". They are only marked for translation here and translated when a row is made.
const char *const kFeatureLabels[DiskUsageGlobal::kDriveFeatureCount] = {
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Case is Preserved"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Case Sensitive"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "File Compression Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Named Streams Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Preserves and Enforces ACLs"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Read Only Volume"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Single Sequential Write Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Encrypted File System Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Extended Attributes Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Hard Links Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Object Identifiers Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Open by FileID Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Re-parse Points Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Sparse Files Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Transactions Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Update Sequence Number Journals Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Unicode in File Names Support"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Volume is Compressed"),
    QT_TRANSLATE_NOOP("DiskUsageDetailInfoDialog", "Disk Quotas Support"),
};

// The two items have no owner until the row is appended to a model or parent item, so each row
// made must be appended.
QList<QStandardItem *> makeRow(const QString &field, const QString &value)
{
    return {new QStandardItem(field), new QStandardItem(value)};
}

} // namespace

DiskUsageDetailInfoDialog::DiskUsageDetailInfoDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DiskUsageDetailInfoDialog)
{
    ui->setupUi(this);

    // This layout has no parent yet; addLayout() below hands it to the dialog's main layout.
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setAlignment(Qt::AlignRight);
    buttonRow->addWidget(ui->closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ui->treeView);
    layout->addLayout(buttonRow);

    model.setHorizontalHeaderLabels({tr("Field"), tr("Value")});
    ui->treeView->setModel(&model);
    // The width can be set only after setModel(), since the header has no sections to resize until
    // it sees the model's two columns.
    ui->treeView->setColumnWidth(0, 340);
}

DiskUsageDetailInfoDialog::~DiskUsageDetailInfoDialog()
{
    // The model is a member and goes before the view, a child widget: detach it first.
    ui->treeView->setModel(nullptr);
    // This frees the struct of widget pointers; the widgets themselves are children of the dialog
    // and go with its base class.
    delete ui;
}

// Appends to the model without clearing it, so a second call would add a second pair of groups
// below the first.
void DiskUsageDetailInfoDialog::setDriveInfo(const DiskUsageGlobal::TDriveInfo &drive)
{
    setWindowTitle(drive.name);

    const QIcon groupIcon(QStringLiteral(":/resources/images/SymbolBolt16.png"));
    QList<QStandardItem *> generalRow = makeRow(tr("General"), QString());
    QList<QStandardItem *> featuresRow = makeRow(tr("File System Features"), QString());
    generalRow.first()->setIcon(groupIcon);
    featuresRow.first()->setIcon(groupIcon);
    // The model takes ownership of the items here; the row lists still point at them, which is
    // what lets the groups be filled below.
    model.invisibleRootItem()->appendRow(generalRow);
    model.invisibleRootItem()->appendRow(featuresRow);

    // Children hang on the column 0 item of a group row, because a tree view shows branches only
    // for the first column.
    QStandardItem *general = generalRow.first();
    general->appendRow(makeRow(tr("Path"), drive.rootPath));
    general->appendRow(makeRow(tr("Serial Number"), drive.serialNumber));
    general->appendRow(makeRow(tr("File System"), drive.fileSystem));
    // The drive's values arrive as text and are shown unchanged, with no units or number formats
    // applied here.
    general->appendRow(makeRow(tr("Maximum File Name Length"), drive.maxFileNameLength));
    general->appendRow(makeRow(tr("Total Space"), drive.totalSpace));
    general->appendRow(makeRow(tr("Free Space"), drive.freeSpace));
    general->appendRow(makeRow(tr("Total Cluster"), drive.totalClusters));
    general->appendRow(makeRow(tr("Free Cluster"), drive.freeClusters));
    general->appendRow(makeRow(tr("Sectors per Cluster"), drive.sectorsPerCluster));
    general->appendRow(makeRow(tr("Bytes per Sector"), drive.bytesPerSector));

    const QIcon yesIcon(QStringLiteral(":/resources/images/IconYes24.png"));
    const QIcon noIcon(QStringLiteral(":/resources/images/IconNo24.png"));
    QStandardItem *features = featuresRow.first();
    for (int i = 0; i < DiskUsageGlobal::kDriveFeatureCount; ++i) {
        const bool set = drive.features[i];
        // tr() looks the label up in this class's context, so the context named in the label table
        // must remain the class name.
        QList<QStandardItem *> row = makeRow(tr(kFeatureLabels[i]), set ? tr("Yes") : tr("No"));
        row.first()->setIcon(set ? yesIcon : noIcon);
        features->appendRow(row);
    }

    // Expanding affects only the rows that exist, so it comes after both groups are filled.
    ui->treeView->expandAll();
}

void DiskUsageDetailInfoDialog::on_closeButton_clicked()
{
    // Closing hides the dialog; this class does not ask to be deleted on close, so its lifetime
    // stays with the owner.
    close();
}
