// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "aboutdialog.h"
#include "recordingshellbackend.h"

// Checks the About dialog by finding its widgets through their object names: their fixed places,
// their texts, the web link and the way the dialog ends. The link test records the opened address
// through a shell backend instead of starting a browser. The last test runs the dialog modally and
// expects it to delete itself.
class AboutDialogTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void designGeometry_data();
    void designGeometry();
    void texts();
    void linkOpensWebSite();
    void closeEndsRunAndDeletes();
};

void AboutDialogTest::designGeometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    // Qt Test turns the plain literal into the QString that the column asks for.
    QTest::newRow("picture") << "label_4" << QRect(10, 20, 121, 131);
    QTest::newRow("name") << "label" << QRect(150, 20, 291, 41);
    QTest::newRow("platform") << "label_5" << QRect(150, 60, 181, 21);
    QTest::newRow("version") << "versionLabel" << QRect(150, 110, 121, 16);
    QTest::newRow("website-caption") << "licenseLabel_2" << QRect(150, 150, 61, 16);
    QTest::newRow("link") << "webLabel" << QRect(200, 150, 121, 16);
    QTest::newRow("line") << "line" << QRect(150, 200, 351, 20);
    QTest::newRow("rights") << "label_3" << QRect(150, 220, 361, 16);
    QTest::newRow("close") << "closeButton" << QRect(430, 300, 75, 24);
}

void AboutDialogTest::designGeometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    AboutDialog dialog;
    dialog.show();
    QCOMPARE(dialog.size(), QSize(524, 343));
    // Without a layout nothing moves the widgets, so the exact rectangles can be compared.
    QVERIFY(!dialog.layout());
    auto *widget = dialog.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
}

void AboutDialogTest::texts()
{
    AboutDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About"));
    auto *name = dialog.findChild<QLabel *>(QStringLiteral("label"));
    QCOMPARE(name->text(), QStringLiteral("Kestrune"));
    QCOMPARE(name->font().pointSize(), 18);
    QCOMPARE(name->font().weight(), QFont::Bold);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_5"))->text(), QStringLiteral(KESTRUNE_PLATFORM_TEXT));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("versionLabel"))->text(), QStringLiteral("Version: 3.0.0"));
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("label_4"))->pixmap().isNull());
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("label_3"))->text().isEmpty());
}

void AboutDialogTest::linkOpensWebSite()
{
    // Declared before the dialog, so it is in place for the click and destroyed after the dialog.
    RecordingShellBackend shell;
    AboutDialog dialog;
    dialog.show();
    auto *link = dialog.findChild<QLabel *>(QStringLiteral("webLabel"));
    const QUrl site(QStringLiteral(KESTRUNE_WEBSITE_URL));
    QCOMPARE(link->textFormat(), Qt::RichText);
    QVERIFY(link->font().underline());
    // The label shows only the host name, while the click must open the full address.
    QVERIFY(link->text().contains(QStringLiteral(">%1</a>").arg(site.host())));
    QVERIFY(link->textInteractionFlags().testFlag(Qt::LinksAccessibleByKeyboard));
    // A click on the start of the host name is a click on the link.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, link->height() / 2));
    // Comparing the whole list also catches a link opened twice.
    QCOMPARE(shell.openedUrls, QList<QUrl>{site});
}

void AboutDialogTest::closeEndsRunAndDeletes()
{
    // Created on the heap because it deletes itself; the QPointer turns null when that happens.
    QPointer<AboutDialog> dialog = new AboutDialog;
    // Queued beforehand because exec() blocks; the click arrives once its event loop runs. With
    // the dialog as context, neither timer can fire after it is gone.
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    });
    // A dialog that failed to end its run would hang here; the watchdog ends it.
    QTimer::singleShot(10000, dialog, [dialog] { dialog->done(QDialog::Accepted); });
    const int result = dialog->exec();
    // The close button gives Rejected and the watchdog Accepted, so a rescued hang still fails
    // here.
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(dialog.isNull());
}

QTEST_MAIN(AboutDialogTest)
#include "tst_aboutdialog.moc"
