// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageunreadablefoldersdialog.h"
#include "ui_diskusageunreadablefoldersdialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "resultpaths.h"
#include "shellservices.h"

using namespace DiskUsageGlobal;

FolderProblemModel::FolderProblemModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void FolderProblemModel::setFolders(QList<TFolderProblem> folders)
{
    beginResetModel();
    // Each path is composed once, then the rows are put in its order.
    std::vector<std::pair<QString, qsizetype>> order;
    order.reserve(std::size_t(folders.size()));
    for (qsizetype i = 0; i < folders.size(); ++i)
        order.emplace_back(folders.at(i).path(), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    m_folders.clear();
    m_paths.clear();
    m_reasons.clear();
    m_folders.reserve(folders.size());
    m_paths.reserve(folders.size());
    m_reasons.reserve(folders.size());
    for (auto &[path, index] : order) {
        m_folders.append(folders.at(index));
        m_paths.append(std::move(path));
        m_reasons.append(folders.at(index).reason());
    }
    endResetModel();
}

int FolderProblemModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_folders.size());
}

int FolderProblemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FolderProblemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_folders.size())
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    return index.column() == PathColumn ? m_paths.at(index.row()) : m_reasons.at(index.row());
}

QVariant FolderProblemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == PathColumn ? tr("Folder") : tr("Reason");
}

DiskUsageUnreadableFoldersDialog::DiskUsageUnreadableFoldersDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DiskUsageUnreadableFoldersDialog)
{
    ui->setupUi(this);

    auto *buttons = new QHBoxLayout;
    buttons->setAlignment(Qt::AlignLeft);
    buttons->addWidget(ui->explorerButton);
    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(ui->closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(ui->folderTreeView);
    layout->addLayout(closeRow);

    QTreeView *view = ui->folderTreeView;
    view->setModel(&folderModel);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->header()->resizeSection(FolderProblemModel::PathColumn, 380);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DiskUsageUnreadableFoldersDialog::OnSelectionChanged);
    ui->explorerButton->setEnabled(false);
}

DiskUsageUnreadableFoldersDialog::~DiskUsageUnreadableFoldersDialog()
{
    delete ui;
}

void DiskUsageUnreadableFoldersDialog::setFolders(const QList<TFolderProblem> &folders)
{
    folderModel.setFolders(folders);
    if (folderModel.rowCount() > 0)
        ui->folderTreeView->setCurrentIndex(folderModel.index(0, 0));
    OnSelectionChanged();
}

void DiskUsageUnreadableFoldersDialog::OnSelectionChanged()
{
    ui->explorerButton->setEnabled(!ui->folderTreeView->selectionModel()->selectedRows().isEmpty());
}

void DiskUsageUnreadableFoldersDialog::on_explorerButton_clicked()
{
    const QModelIndexList rows = ui->folderTreeView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const TFolderProblem &folder = folderModel.folder(rows.first().row());
    exploreFolder(this, nativePathOf(folder.nativePath(), folder.path()));
}

void DiskUsageUnreadableFoldersDialog::on_closeButton_clicked()
{
    accept();
    deleteLater();
}
