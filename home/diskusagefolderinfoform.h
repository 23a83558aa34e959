// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class DiskUsageFolderInfoForm;
}

// The tile of one special folder on the Special Folders tab: icon, folder name,
// full path and a Start button. Its signal carries tileIndex, which the home page
// maps back to the folder.
class DiskUsageFolderInfoForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageFolderInfoForm)

public:
    explicit DiskUsageFolderInfoForm(QWidget *parent = nullptr);
    ~DiskUsageFolderInfoForm() override;

    // The folder's position in the home page's special folder list.
    int tileIndex = 0;

    void setFolderName(const QString &name);
    void setFolderPath(const QString &path);
    // Shows the desktop's large icon for path; when there is none the icon label
    // keeps what it showed.
    void setIconFromPath(const QString &path);

Q_SIGNALS:
    void startScan(int index);

private Q_SLOTS:
    void on_startButton_clicked();

private:
    Ui::DiskUsageFolderInfoForm *ui = nullptr;
};
