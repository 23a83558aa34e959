// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class DiskUsageEditFileTypesDialog;
}

// "Edit File Types": the extension list of one category, one per row. Rows are
// deleted after a question and added through DiskUsageAddFileTypesDialog; Save
// sends the category's new text form. Touches neither the catalogue nor the
// store. Modeless; deletes itself when Save or Cancel is pressed.
class DiskUsageEditFileTypesDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageEditFileTypesDialog)

public:
    explicit DiskUsageEditFileTypesDialog(QWidget *parent = nullptr);
    ~DiskUsageEditFileTypesDialog() override;

    // Fills the dialog from a category's text form "Name (.a, .b)"; called once,
    // before the dialog is shown.
    void setFileTypeText(const QString &text);

Q_SIGNALS:
    // The category's new text form.
    void newValue(const QString &value);

private Q_SLOTS:
    // An extension from the add dialog; empty text is ignored, a missing leading
    // dot is supplied.
    void on_newFileExtensionValue(const QString &fileType);
    void on_DeleteButton_clicked();
    void on_CancelButton_clicked();
    void on_SaveButton_clicked();
    void on_AddButton_clicked();

private:
    Ui::DiskUsageEditFileTypesDialog *ui = nullptr;
    QString categoryName;
};
