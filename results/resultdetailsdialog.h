// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QStandardItemModel>

#include "diskusageglobal.h"

class QHBoxLayout;
class QVBoxLayout;

namespace Ui {
class ResultDetailsDialog;
}

// Lists the kept files of one data-file category (at most 20, largest first) with
// their shell icons; shows the selected file in the file manager or opens it, and
// re-sorts on a header click.
class ResultDetailsDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResultDetailsDialog)

public:
    explicit ResultDetailsDialog(QWidget *parent = nullptr);
    ~ResultDetailsDialog() override;

    // The category to list; not owned. Set before fillList().
    const DiskUsageGlobal::TMainDataFile *fileList = nullptr;
    // Order of the next header-click sort; every click flips it first. The list
    // opens largest first, so the first click shows the opposite order.
    bool sortDescending = true;
    QStandardItemModel fileModel;

    // Builds the rows from fileList, sorts them largest first and selects the first;
    // with no rows both buttons are disabled.
    void fillList();

    Ui::ResultDetailsDialog *form() const { return ui; }

public Q_SLOTS:
    void OnDataFileSectionClicked(int index);

private Q_SLOTS:
    void on_explorerButton_clicked();
    void on_openFileButton_clicked();

private:
    Ui::ResultDetailsDialog *ui = nullptr;
    QHBoxLayout *buttonLayout = nullptr;
    QVBoxLayout *mainLayout = nullptr;

    struct SelectedFile
    {
        QString folder;          // as the Path column shows it
        QString path;            // folder and name joined
        QByteArray nativePath;   // the native form that reaches the file
    };
    // The first selected row's file; false without a selection.
    bool selectedFile(SelectedFile &file) const;
};
