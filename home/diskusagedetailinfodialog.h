// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QStandardItemModel>

#include "driveinfo.h"

namespace Ui {
class DiskUsageDetailInfoDialog;
}

// Everything known about one fixed drive as a two-column tree: a "General" group
// of measured values and a "File System Features" group of Yes/No rows. It only
// displays.
class DiskUsageDetailInfoDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageDetailInfoDialog)

public:
    explicit DiskUsageDetailInfoDialog(QWidget *parent = nullptr);
    ~DiskUsageDetailInfoDialog() override;

    // Fills the tree and the title from drive. Call once, before showing the dialog.
    void setDriveInfo(const DiskUsageGlobal::TDriveInfo &drive);

private Q_SLOTS:
    void on_closeButton_clicked();

private:
    Ui::DiskUsageDetailInfoDialog *ui = nullptr;
    QStandardItemModel model;
};
