// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "recordingshellbackend.h"
#include "upgradedialog.h"
#include "webaddresses.h"

using namespace DiskUsageGlobal;

// Checks the upgrade dialog as a user meets it: the tests find widgets by object name, compare
// their fixed places, click the buttons and look at which addresses were opened. Each "_data"
// function supplies rows for the test of the same name, which runs once per row. Every test builds
// what it needs itself, so none depends on another having run.
class UpgradeDialogTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void designGeometry_data();
    void designGeometry();
    void shopAddressForm_data();
    void shopAddressForm();
    void upgradeNowTwiceOpensShopTwice();
    void downloadOpensProductPage();
    void closeDeletes();
};

void UpgradeDialogTest::designGeometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("picture") << "label" << QRect(30, 40, 151, 121);
    QTest::newRow("offer") << "label_2" << QRect(200, 20, 181, 21);
    QTest::newRow("text") << "label_3" << QRect(200, 50, 221, 81);
    QTest::newRow("hint") << "label_4" << QRect(30, 180, 351, 31);
    QTest::newRow("upgrade") << "upgradeButton" << QRect(30, 220, 111, 24);
    QTest::newRow("download") << "downloadButton" << QRect(150, 220, 111, 24);
    QTest::newRow("close") << "closeButton" << QRect(360, 310, 75, 24);
}

void UpgradeDialogTest::designGeometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    UpgradeDialog dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Upgrade"));
    QCOMPARE(dialog.size(), QSize(449, 347));
    // The expected rectangles are absolute; a layout would reposition the widgets and make them
    // depend on font and style.
    QVERIFY(!dialog.layout());
    auto *widget = dialog.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
    // A picture that failed to load would still leave the label with the right geometry, so the
    // pixmap is checked separately.
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("label"))->pixmap().isNull());
}

void UpgradeDialogTest::shopAddressForm_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("cid");
    QTest::addColumn<QString>("productId");
    QTest::addColumn<QString>("address");
    QTest::newRow("keys-in-order") << "shop.example.org" << "123" << "456"
                                   << "https://shop.example.org/cart?CID=123&CLR=0&PRODUCTID=456";
    // The "&" and "=" inside the value must become %26 and %3D; left raw, "1&CLR=1" would end CID
    // early and add a second CLR.
    QTest::newRow("value-with-separator-is-encoded") << "shop.example.org" << "1&CLR=1" << "2"
                                                     << "https://shop.example.org/cart?CID=1%26CLR%3D1&CLR=0&PRODUCTID=2";
    QTest::newRow("host-with-space-is-no-address") << "shop example" << "1" << "2" << "";
    QTest::newRow("empty-host-is-no-address") << "" << "1" << "2" << "";
}

void UpgradeDialogTest::shopAddressForm()
{
    QFETCH(QString, host);
    QFETCH(QString, cid);
    QFETCH(QString, productId);
    QFETCH(QString, address);
    QCOMPARE(shopAddress(host, cid, productId), address);
}

void UpgradeDialogTest::upgradeNowTwiceOpensShopTwice()
{
    // Declared before the dialog, so it is there before any click and is destroyed after the
    // dialog.
    RecordingShellBackend shell;
    UpgradeDialog dialog;
    dialog.show();
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("upgradeButton"));
    QCOMPARE(button->text(), QStringLiteral("Upgrade Now"));
    button->click();
    button->click();
    const QUrl shop(QStringLiteral("https://" KESTRUNE_SHOP_HOST "/cart?CID=" KESTRUNE_SHOP_CID
                                   "&CLR=0&PRODUCTID=" KESTRUNE_SHOP_PRODUCTID));
    // Two equal entries are expected: the second click must neither be swallowed nor find the
    // button disabled.
    QCOMPARE(shell.openedUrls, (QList<QUrl>{shop, shop}));
    QVERIFY(dialog.isVisible());
}

void UpgradeDialogTest::downloadOpensProductPage()
{
    RecordingShellBackend shell;
    UpgradeDialog dialog;
    dialog.show();
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("downloadButton"));
    QCOMPARE(button->text(), QStringLiteral("Download Trial"));
    button->click();
    QCOMPARE(shell.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://" KESTRUNE_PRODUCT_HOST "/LantrelPlus.php"))});
    QVERIFY(dialog.isVisible());
}

void UpgradeDialogTest::closeDeletes()
{
    // On the heap because closing deletes the dialog; the QPointer turns null when that happens.
    QPointer<UpgradeDialog> dialog = new UpgradeDialog;
    // Queued before exec() blocks, so the click arrives once the dialog's own event loop runs.
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    });
    // If the close button does not end exec(), this does after 10 seconds with Accepted, so the
    // comparison below fails instead of hanging.
    QTimer::singleShot(10000, dialog, [dialog] { dialog->done(QDialog::Accepted); });
    QCOMPARE(dialog->exec(), int(QDialog::Rejected));
    QVERIFY(dialog.isNull());
}

QTEST_MAIN(UpgradeDialogTest)
#include "tst_upgradedialog.moc"
