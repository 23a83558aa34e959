// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class DiskUsageAddFileTypesDialog;
}

// "New File Extensions": asks for one extension and hands it to the editor that
// opened it. Modeless; deletes itself when OK or Cancel is pressed.
class DiskUsageAddFileTypesDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageAddFileTypesDialog)

public:
    explicit DiskUsageAddFileTypesDialog(QWidget *parent = nullptr);
    ~DiskUsageAddFileTypesDialog() override;

Q_SIGNALS:
    // The text exactly as typed, possibly empty.
    void newExtension(const QString &extension);

private Q_SLOTS:
    void on_CancelButton_clicked();
    void on_OKButton_clicked();

private:
    Ui::DiskUsageAddFileTypesDialog *ui = nullptr;
};
