// SPDX-License-Identifier: GPL-3.0-or-later
#include "resultdetailsdialog.h"
#include "ui_resultdetailsdialog.h"

#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "folderrow.h"
#include "resultpaths.h"
#include "resultslogging.h"
#include "shellservices.h"

using namespace DiskUsageGlobal;

namespace {

// Turns one category's files into rows of a model, sorts and shows them, and passes the selected
// one to the shell. The columns double as storage: the two hidden ones hold plain numbers, and a
// name item can hold the raw bytes of its file's path. The buttons read their file back from the
// model's row, so they act on the right one after any sort. fillList() has to run first, as it
// gives the view its model.
enum Column { NameColumn, SizeColumn, LastAccessColumn, PathColumn, RawSizeColumn, IndexColumn };

// The last-access time's raw count, so the column sorts by time: its text starts
// with the weekday.
constexpr int kTimeRole = Qt::UserRole + 2;

class LastAccessItem final : public QStandardItem
{
public:
    LastAccessItem(const QString &text, TFileTime time)
        : QStandardItem(text)
    {
        setData(qulonglong(time), kTimeRole);
    }

    bool operator<(const QStandardItem &other) const override
    {
        return data(kTimeRole).toULongLong() < other.data(kTimeRole).toULongLong();
    }
};

} // namespace

ResultDetailsDialog::ResultDetailsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ResultDetailsDialog)
{
    ui->setupUi(this);

    buttonLayout = new QHBoxLayout;
    buttonLayout->setAlignment(Qt::AlignLeft);
    buttonLayout->addWidget(ui->explorerButton);
    buttonLayout->addWidget(ui->openFileButton);

    // Becomes the dialog's own layout, and a widget can have only one, so the form must not bring
    // another. It takes over buttonLayout, which was made without a parent.
    mainLayout = new QVBoxLayout(this);
    mainLayout->addLayout(buttonLayout);
    mainLayout->addWidget(ui->dataFilesTreeView);

    fileModel.setHorizontalHeaderLabels({tr("Name"), tr("Size"), tr("Last Access Time"), tr("Path"),
                                         tr("Raw Size"), tr("Index")});
    // Read-only: an edited name or folder would send Open and Show elsewhere.
    ui->dataFilesTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->dataFilesTreeView->header()->setSectionsClickable(true);
    connect(ui->dataFilesTreeView->header(), &QHeaderView::sectionClicked, this,
            &ResultDetailsDialog::OnDataFileSectionClicked);
}

ResultDetailsDialog::~ResultDetailsDialog()
{
    delete ui;
}

void ResultDetailsDialog::fillList()
{
    if (fileList) {
        for (const TDataFileInfo &file : fileList->files) {
            QList<QStandardItem *> row;
            auto *nameItem = new QStandardItem(file.fileName);
            // Set only when there are bytes to keep; without them nativePathOf() encodes the shown
            // path instead.
            if (!file.nativePath.isEmpty())
                nameItem->setData(file.nativePath, NativePathRole);
            auto *sizeItem = new QStandardItem(file.sizeText);
            sizeItem->setToolTip(file.countedAt.isEmpty()
                                     ? sizesText(file.fileSize, file.sizeOnDisk)
                                     : tr("Hard link: its bytes are counted at %1").arg(file.countedAt));
            nameItem->setToolTip(file.countedAt.isEmpty() ? QString() : sizeItem->toolTip());
            row << nameItem << sizeItem
                << new LastAccessItem(file.lastAccessText, file.lastAccessTime) << new QStandardItem(file.folderPath);
            auto *rawSize = new QStandardItem;
            // Stored as a value, not as text, so that sorting compares numbers: 900 comes below
            // 1000, where as text it would come above.
            rawSize->setData(file.size, Qt::EditRole);
            auto *index = new QStandardItem;
            index->setData(file.index, Qt::EditRole);
            row << rawSize << index;

            const QString fullPath = QDir::toNativeSeparators(joinFolderAndName(file.folderPath, file.fileName));
            qCDebug(lcResults) << "fullPath: " << fullPath;
            const QPixmap icon = smallShellIcon(nativePathOf(file.nativePath, fullPath));
            if (!icon.isNull())
                nameItem->setIcon(QIcon(icon));
            // The model takes ownership of the items, whose order in row has to match enum Column.
            fileModel.appendRow(row);
        }
    }

    QTreeView *view = ui->dataFilesTreeView;
    // The model goes in before the column calls: without one the header has no sections to size or
    // hide.
    view->setModel(&fileModel);
    view->setColumnWidth(NameColumn, 300);
    view->hideColumn(RawSizeColumn);
    view->hideColumn(IndexColumn);
    view->setColumnWidth(LastAccessColumn, 200);
    fileModel.sort(RawSizeColumn, Qt::DescendingOrder);
    if (fileModel.rowCount() > 0) {
        // Done after the sort, so row 0 is the largest file.
        view->setCurrentIndex(fileModel.index(0, NameColumn));
    } else {
        ui->explorerButton->setEnabled(false);
        ui->openFileButton->setEnabled(false);
    }
}

// One flag serves every column: from the opening order, a click on Size sorts ascending by raw
// bytes, and a click on Name after it sorts descending.
void ResultDetailsDialog::OnDataFileSectionClicked(int index)
{
    sortDescending = !sortDescending;
    // The size text does not sort as a number; its raw byte count does.
    const int column = index == SizeColumn ? RawSizeColumn : index;
    fileModel.sort(column, sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Leaves file untouched when it returns false. Only the row of the first selected cell counts, so
// it does not matter which column that cell is in.
bool ResultDetailsDialog::selectedFile(SelectedFile &file) const
{
    const QItemSelectionModel *selection = ui->dataFilesTreeView->selectionModel();
    if (!selection)
        return false;
    const QModelIndexList selected = selection->selectedIndexes();
    if (selected.isEmpty())
        return false;
    const int row = selected.first().row();
    const QModelIndex name = fileModel.index(row, NameColumn);
    file.folder = fileModel.index(row, PathColumn).data().toString();
    file.path = joinFolderAndName(file.folder, name.data().toString());
    file.nativePath = nativePathOf(name, file.path);
    return true;
}

// setupUi() connects this slot by its name, which must keep matching the button's object name; a
// mismatch still compiles.
void ResultDetailsDialog::on_explorerButton_clicked()
{
    SelectedFile file;
    if (!selectedFile(file))
        return;
    qCDebug(lcResults) << "Length: " << file.folder.size();
    showInExplorer(file.nativePath, this);
}

void ResultDetailsDialog::on_openFileButton_clicked()
{
    SelectedFile file;
    if (!selectedFile(file))
        return;
    qCDebug(lcResults) << "open file path: " << file.path;
    openFile(file.nativePath);
}
