// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "aboutdialog.h"
#include "diskusageform.h"
#include "recordingshellbackend.h"
#include "upgradedialog.h"

namespace {

// Clicks button, which runs a dialog modally, and hands that dialog to act while
// it runs; act must end the run. Returns the dialog act saw.
QPointer<QWidget> runModal(QToolButton *button, const std::function<void(QWidget *)> &act)
{
    // Guarded, so a dialog deleted as its run ends comes back as null, which the About test relies
    // on.
    QPointer<QWidget> seen;
    // Has to be queued before the click: click() does not return while the dialog runs, so this
    // fires from the dialog's own event loop. Capturing seen by reference works because this
    // function is still waiting then.
    QTimer::singleShot(0, [&seen, act] {
        seen = QApplication::activeModalWidget();
        if (seen)
            act(seen);
    });
    // If no dialog ended its run, this one does, so the test fails instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->done(QDialog::Rejected);
    });
    // The timer is local, so it is gone when this function returns and cannot close a later
    // dialog.
    watchdog.start(10000);
    button->click();
    return seen;
}

QToolButton *toolButton(QWidget *form, const char *name)
{
    return form->findChild<QToolButton *>(QLatin1String(name));
}

} // namespace

class HomeButtonsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Points the standard paths at Qt's test locations before any form is built, away from the
    // user's own settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void websiteOpensConfiguredSite();
    void aboutRunsNewDialogEachTime();
    void upgradeOffersShopWhileOpen();
};

void HomeButtonsTest::websiteOpensConfiguredSite()
{
    RecordingShellBackend shell;
    DiskUsageForm form;
    toolButton(&form, "websiteButton")->click();
    // Comparing the whole list also catches a click that opens the site twice.
    QCOMPARE(shell.openedUrls, QList<QUrl>{QUrl(QStringLiteral(KESTRUNE_WEBSITE_URL))});
}

void HomeButtonsTest::aboutRunsNewDialogEachTime()
{
    DiskUsageForm form;
    // Noted while the dialog runs, since it is already deleted when runModal() returns.
    QWidget *parent = nullptr;
    const QPointer<QWidget> first = runModal(toolButton(&form, "aboutButton"), [&parent](QWidget *dialog) {
        parent = dialog->parentWidget();
        QVERIFY(qobject_cast<AboutDialog *>(dialog));
        dialog->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    });
    QCOMPARE(parent, &form);
    QVERIFY2(first.isNull(), "Close deletes the About box");
    // Closed by its frame instead: the page does not keep it either.
    const QPointer<QWidget> second =
        runModal(toolButton(&form, "aboutButton"), [](QWidget *dialog) { dialog->close(); });
    QVERIFY(second.isNull());
    QCOMPARE(form.findChildren<AboutDialog *>().size(), 0);
}

void HomeButtonsTest::upgradeOffersShopWhileOpen()
{
    RecordingShellBackend shell;
    DiskUsageForm form;
    bool stillOpen = false;
    runModal(toolButton(&form, "upgradeButton"), [&stillOpen](QWidget *dialog) {
        QVERIFY(qobject_cast<UpgradeDialog *>(dialog));
        auto *upgrade = dialog->findChild<QPushButton *>(QStringLiteral("upgradeButton"));
        upgrade->click();
        // A second click shows that the first left the button usable; each opens the shop, hence
        // two URLs below.
        upgrade->click();
        // Must be read before Close is clicked, as the dialog stops being the active modal widget
        // once its run ends.
        stillOpen = QApplication::activeModalWidget() == dialog;
        dialog->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    });
    QVERIFY(stillOpen);
    QCOMPARE(shell.openedUrls.size(), 2);
    QCOMPARE(shell.openedUrls.at(0), shell.openedUrls.at(1));
    // Only the path is fixed here; the test does not depend on the host.
    QCOMPARE(shell.openedUrls.at(0).path(), QStringLiteral("/cart"));
    QCOMPARE(form.findChildren<UpgradeDialog *>().size(), 0);
}

QTEST_MAIN(HomeButtonsTest)
#include "tst_homebuttons.moc"
