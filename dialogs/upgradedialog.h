// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace Ui {
class UpgradeDialog;
}

// The offer of the maker's other product: one button to the reseller's shop, one
// to the product's download page. The buttons leave the dialog open; Close
// deletes it.
class UpgradeDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpgradeDialog)

public:
    explicit UpgradeDialog(QWidget *parent = nullptr);
    ~UpgradeDialog() override;

private Q_SLOTS:
    void on_closeButton_clicked();
    void on_upgradeButton_clicked();
    void on_downloadButton_clicked();

private:
    Ui::UpgradeDialog *ui = nullptr;
};
