// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

class QStackedLayout;
class DiskUsageForm;

namespace Ui {
class MainWindow;
}

// The one top-level window. It hosts the home page, restores its geometry from the
// settings store fitted to the primary screen, saves it on every close request, and
// defers a close while a scan or a memory release runs.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    DiskUsageForm *homePage() const { return diskUsageForm; }

protected:
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void OnCloseApp();

private:
    void restoreStoredGeometry();
    void saveStoredGeometry();

    Ui::MainWindow *ui = nullptr;
    DiskUsageForm *diskUsageForm = nullptr;
    QStackedLayout *stackedLayout = nullptr;
};
