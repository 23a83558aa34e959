// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class DiskUsageScanInfoForm;
}

// The panel shown while a scan runs and again while a result's memory is handed
// back: a picture, a title, a path line, an item count, a progress bar and Cancel.
// It keeps no state beyond its widgets; the results page drives it.
class DiskUsageScanInfoForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageScanInfoForm)

public:
    explicit DiskUsageScanInfoForm(QWidget *parent = nullptr);
    ~DiskUsageScanInfoForm() override;

    void setTitleText(const QString &text);
    void setPathText(const QString &text);
    // A negative count hides the line; any other count shows "<count> items scanned".
    void setItemCount(int count);
    // The bar's minimum stays 0.
    void setProgressMaximum(int maximum);
    // One step; a step beyond the maximum leaves the bar where it is.
    void stepProgress();
    void disableCancel();

    // The form's widgets, for the owner's tests.
    Ui::DiskUsageScanInfoForm *form() const { return ui; }

Q_SIGNALS:
    void scanCancel();

private Q_SLOTS:
    void on_pushButton_clicked();

private:
    Ui::DiskUsageScanInfoForm *ui = nullptr;
};
