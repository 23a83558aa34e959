// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace Ui {
class AboutDialog;
}

// The About box: product name, platform, version, a link to the maker's web site
// and the rights notice. Close deletes the dialog.
class AboutDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutDialog)

public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

private Q_SLOTS:
    void on_closeButton_clicked();

private:
    Ui::AboutDialog *ui = nullptr;
};
