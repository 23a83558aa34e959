// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "diskusagescaninfoform.h"
#include "ui_diskusagescaninfoform.h"

// Drives the scan panel through its setters and its Cancel button and reads the outcome back from
// the widgets of its form. The cases cover the texts before and after they are set, the item count
// with its label hiding for a negative number, a progress value that stops at its maximum, and the
// cancel signal. Each test makes a panel of its own, so no state passes from one to the next.
class tst_DiskUsageScanInfoForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithTheFormTexts();
    void itemCount_data();
    void itemCount();
    void progressStepsWithinRange();
    void cancelEmitsOncePerClickUntilDisabled();
};

void tst_DiskUsageScanInfoForm::startsWithTheFormTexts()
{
    DiskUsageScanInfoForm panel;
    const auto *ui = panel.form();
    QCOMPARE(ui->label->text(), QStringLiteral("Scanning in progress. Please wait ..."));
    QCOMPARE(ui->pathLabel->text(), QStringLiteral("TextLabel"));
    QCOMPARE(ui->itemScanLabel->text(), QStringLiteral("TextLabel"));
    QCOMPARE(ui->progressBar->value(), 0);
    QCOMPARE(ui->progressBar->maximum(), 100);
    QCOMPARE(ui->pushButton->text(), QStringLiteral("Cancel"));

    panel.setTitleText(QStringLiteral("Clearing RAM back to the system in progress."));
    panel.setPathText(QStringLiteral("/data/photos"));
    QCOMPARE(ui->label->text(), QStringLiteral("Clearing RAM back to the system in progress."));
    QCOMPARE(ui->pathLabel->text(), QStringLiteral("/data/photos"));
}

void tst_DiskUsageScanInfoForm::itemCount_data()
{
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << QList<int>{0} << true << QStringLiteral("0 items scanned");
    QTest::newRow("many") << QList<int>{123456} << true << QStringLiteral("123456 items scanned");
    // 7 writes the text; -1 then hides the label and leaves the old text in it.
    QTest::newRow("negative-hides") << QList<int>{7, -1} << false << QStringLiteral("7 items scanned");
    QTest::newRow("shown-again") << QList<int>{-5, 3} << true << QStringLiteral("3 items scanned");
}

void tst_DiskUsageScanInfoForm::itemCount()
{
    QFETCH(QList<int>, counts);
    QFETCH(bool, shown);
    QFETCH(QString, text);

    DiskUsageScanInfoForm panel;
    // The counts go to one panel in turn, so the second one meets the state the first one left
    // behind.
    for (int count : counts)
        panel.setItemCount(count);
    // The panel is never shown, so isVisible() would be false in every case; isHidden() tells
    // whether the label itself was hidden.
    QCOMPARE(!panel.form()->itemScanLabel->isHidden(), shown);
    QCOMPARE(panel.form()->itemScanLabel->text(), text);
}

void tst_DiskUsageScanInfoForm::progressStepsWithinRange()
{
    DiskUsageScanInfoForm panel;
    panel.setProgressMaximum(6);
    for (int i = 0; i < 5; ++i)
        panel.stepProgress();
    QCOMPARE(panel.form()->progressBar->value(), 5);
    QCOMPARE(panel.form()->progressBar->minimum(), 0);
    // Five of six steps are done: the next one reaches the maximum, and the one after it must
    // leave the value at 6.
    panel.stepProgress();
    panel.stepProgress();
    QCOMPARE(panel.form()->progressBar->value(), 6);
}

void tst_DiskUsageScanInfoForm::cancelEmitsOncePerClickUntilDisabled()
{
    DiskUsageScanInfoForm panel;
    QSignalSpy cancels(&panel, &DiskUsageScanInfoForm::scanCancel);
    QTest::mouseClick(panel.form()->pushButton, Qt::LeftButton);
    QTest::mouseClick(panel.form()->pushButton, Qt::LeftButton);
    QCOMPARE(cancels.count(), 2);
    panel.disableCancel();
    // A disabled button ignores the click, so the count stays at 2.
    QTest::mouseClick(panel.form()->pushButton, Qt::LeftButton);
    QCOMPARE(cancels.count(), 2);
}

QTEST_MAIN(tst_DiskUsageScanInfoForm)
#include "tst_diskusagescaninfoform.moc"
