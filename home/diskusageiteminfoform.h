// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class DiskUsageItemInfoForm;
}

// The tile of one fixed drive on the Drives tab: icon, volume name, file system,
// "free of" text, usage bar, a details button and a Start button. The tile keeps
// no data of its own; its signals carry tileIndex, which the home page maps back
// to the drive.
class DiskUsageItemInfoForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageItemInfoForm)

public:
    explicit DiskUsageItemInfoForm(QWidget *parent = nullptr);
    ~DiskUsageItemInfoForm() override;

    // The drive's position in the home page's drive list.
    int tileIndex = 0;

    void setVolumeName(const QString &name);
    void setFileSystemName(const QString &name);
    void setSizeText(const QString &text);
    void setUsedPercent(int percent);
    // Shows the desktop's large icon for path; when there is none the icon label
    // keeps what it showed.
    void setIconFromPath(const QString &path);
    // Shows pixmap; a null one leaves what the label showed.
    void setIconPixmap(const QPixmap &pixmap);

Q_SIGNALS:
    void showDetails(int index);
    void startScan(int index);

private Q_SLOTS:
    void on_infoButton_clicked();
    void on_startButton_clicked();

private:
    Ui::DiskUsageItemInfoForm *ui = nullptr;
};
