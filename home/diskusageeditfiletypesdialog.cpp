// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageeditfiletypesdialog.h"
#include "ui_diskusageeditfiletypesdialog.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QStringList>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "diskusageaddfiletypesdialog.h"
#include "filetypecatalogue.h"
#include "settingslogging.h"
#include "shellservices.h"

// Edits the extension list of one category. setFileTypeText() parses the text form into a name,
// kept in categoryName, and one tree row per extension. From then on the rows are the only copy of
// the list: adding and deleting change them directly, and Save reads them back, joins them with
// the name and emits the result. Cancel discards them without a signal.
DiskUsageEditFileTypesDialog::DiskUsageEditFileTypesDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DiskUsageEditFileTypesDialog)
{
    // setupUi() also connects the on_<object>_<signal> slots by name, so renaming a button or its
    // slot breaks the connection without a compile error.
    ui->setupUi(this);
    // Escape and the window frame close the dialog without Cancel; it must not
    // then linger hidden until its parent goes.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *toolRow = new QHBoxLayout;
    toolRow->setAlignment(Qt::AlignLeft);
    toolRow->addWidget(ui->AddButton);
    toolRow->addWidget(ui->DeleteButton);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setAlignment(Qt::AlignRight);
    buttonRow->addWidget(ui->SaveButton);
    buttonRow->addWidget(ui->CancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(toolRow);
    layout->addWidget(ui->treeWidget);
    layout->addLayout(buttonRow);
}

DiskUsageEditFileTypesDialog::~DiskUsageEditFileTypesDialog()
{
    delete ui;
}

void DiskUsageEditFileTypesDialog::setFileTypeText(const QString &text)
{
    const DiskUsageGlobal::TParsedFileType parsed = DiskUsageGlobal::parseFileTypeText(text);
    categoryName = parsed.name;
    QList<QTreeWidgetItem *> rows;
    for (const QString &extension : parsed.extensions)
        rows.append(new QTreeWidgetItem(QStringList{extension}));
    // The tree takes ownership of the rows here.
    ui->treeWidget->addTopLevelItems(rows);
    ui->treeWidget->setHeaderLabels({tr("File Extensions for ") + categoryName});
    // Selecting the first row gives the Delete button a target from the start.
    if (!rows.isEmpty())
        ui->treeWidget->setCurrentItem(rows.first());
}

void DiskUsageEditFileTypesDialog::on_newFileExtensionValue(const QString &fileType)
{
    qCDebug(lcSettings).noquote() << QStringLiteral("on_newFileExtensionValue: ") + fileType;
    if (fileType.isEmpty())
        return;
    // Only the dot is supplied; spaces, letter case and repeats are the user's.
    const QString extension = fileType.startsWith(QLatin1Char('.')) ? fileType : QLatin1Char('.') + fileType;
    // The row goes to the end of the list: "jpg" is added as ".jpg", while ".jpg" is added as
    // typed.
    ui->treeWidget->addTopLevelItem(new QTreeWidgetItem(QStringList{extension}));
    ui->SaveButton->setEnabled(true);
}

void DiskUsageEditFileTypesDialog::on_DeleteButton_clicked()
{
    QTreeWidgetItem *current = ui->treeWidget->currentItem();
    // There is no current row when the list is empty.
    if (!current)
        return;
    // Deleting a tree widget item also takes it out of its tree, so no separate removal is needed.
    if (DiskUsageGlobal::askYesNo(tr("Are you sure you want to delete ") + current->text(0) + QLatin1Char('?'),
                                  tr("Confirm to delete")))
        delete current;
    ui->SaveButton->setEnabled(true);
}

void DiskUsageEditFileTypesDialog::on_CancelButton_clicked()
{
    // Deletion waits for the event loop, because the button whose click is being handled belongs
    // to this dialog.
    deleteLater();
}

void DiskUsageEditFileTypesDialog::on_SaveButton_clicked()
{
    QStringList extensions;
    // Rows are read in display order, which keeps the parsed order and puts added extensions last.
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i)
        extensions.append(ui->treeWidget->topLevelItem(i)->text(0));
    Q_EMIT newValue(DiskUsageGlobal::fileTypeText(categoryName, extensions));
    deleteLater();
}

void DiskUsageEditFileTypesDialog::on_AddButton_clicked()
{
    // As a child of this dialog, the add dialog cannot outlive the slot its signal is connected
    // to.
    auto *dialog = new DiskUsageAddFileTypesDialog(this);
    connect(dialog, &DiskUsageAddFileTypesDialog::newExtension, this,
            &DiskUsageEditFileTypesDialog::on_newFileExtensionValue);
    dialog->show();
}
