// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>

#include "folderproblem.h"

namespace Ui {
class DiskUsageUnreadableFoldersDialog;
}

// The folders a scan could not read, one row each with its path and reason,
// sorted by path. A model over the list itself, so thousands of folders cost
// no item or widget each.
class FolderProblemModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderProblemModel)

public:
    enum Column { PathColumn, ReasonColumn, ColumnCount };

    explicit FolderProblemModel(QObject *parent = nullptr);

    // Takes the folders (in any order) and lists them by path.
    void setFolders(QList<DiskUsageGlobal::TFolderProblem> folders);
    const DiskUsageGlobal::TFolderProblem &folder(int row) const { return m_folders.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<DiskUsageGlobal::TFolderProblem> m_folders;
    QList<QString> m_paths;     // by row, made once
    QList<QString> m_reasons;
};

// Lists the folders a scan could not read and shows the selected one in the
// file manager. Run modally; Close ends it.
class DiskUsageUnreadableFoldersDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageUnreadableFoldersDialog)

public:
    explicit DiskUsageUnreadableFoldersDialog(QWidget *parent = nullptr);
    ~DiskUsageUnreadableFoldersDialog() override;

    // Lists folders and selects the first; with none the button is disabled.
    void setFolders(const QList<DiskUsageGlobal::TFolderProblem> &folders);

    FolderProblemModel folderModel;
    Ui::DiskUsageUnreadableFoldersDialog *form() const { return ui; }

private Q_SLOTS:
    void on_explorerButton_clicked();
    void on_closeButton_clicked();
    void OnSelectionChanged();

private:
    Ui::DiskUsageUnreadableFoldersDialog *ui = nullptr;
};
