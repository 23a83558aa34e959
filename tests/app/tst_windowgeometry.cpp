// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "windowgeometry.h"

using namespace DiskUsageGlobal;

class WindowGeometryTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fit_data();
    void fit();
};

void WindowGeometryTest::fit_data()
{
    QTest::addColumn<quint32>("x");
    QTest::addColumn<quint32>("y");
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("expected");

    // A 1920 x 1040 area at the desktop's origin, unless a row says otherwise.
    const QRect s(0, 0, 1920, 1040);
    QTest::newRow("first-start-defaults") << 100u << 100u << 986u << 513u << s << QRect(100, 100, 986, 513);
    QTest::newRow("too-small") << 50u << 60u << 500u << 300u << s << QRect(50, 60, 986, 513);
    QTest::newRow("too-wide-keeps-x") << 300u << 100u << 2500u << 600u << s << QRect(300, 100, 1920, 600);
    QTest::newRow("too-tall-keeps-y") << 100u << 400u << 1000u << 1200u << s << QRect(100, 400, 1000, 1040);
    QTest::newRow("past-right-edge") << 1500u << 100u << 1000u << 600u << s << QRect(920, 100, 1000, 600);
    QTest::newRow("past-bottom-edge") << 100u << 800u << 1000u << 600u << s << QRect(100, 440, 1000, 600);
    QTest::newRow("beyond-screen") << 5000u << 3000u << 1000u << 600u << s << QRect(100, 100, 1000, 600);
    // Stored as the 32-bit words of -200 and -10: huge when compared unsigned.
    QTest::newRow("negative-position") << quint32(-200) << quint32(-10) << 1000u << 600u
                                       << s << QRect(100, 100, 1000, 600);
    // The right-edge test uses the x already reset by the position test.
    QTest::newRow("reset-x-then-edge") << 4000u << 100u << 1900u << 600u << s << QRect(20, 100, 1900, 600);
    QTest::newRow("exactly-fits") << 934u << 527u << 986u << 513u << s << QRect(934, 527, 986, 513);

    // A primary screen that is not at the desktop's origin: a position on it is
    // kept, the tests are made against its own edges, and the defaults lie inside it.
    const QRect right(1920, 0, 2560, 1400);
    QTest::newRow("second-monitor-kept") << 2200u << 300u << 1200u << 700u << right << QRect(2200, 300, 1200, 700);
    QTest::newRow("second-monitor-defaults") << 100u << 100u << 986u << 513u << right
                                             << QRect(2020, 100, 986, 513);
    QTest::newRow("second-monitor-past-right-edge") << 4000u << 100u << 1000u << 600u << right
                                                    << QRect(3480, 100, 1000, 600);
    QTest::newRow("second-monitor-beyond") << 4600u << 100u << 1000u << 600u << right
                                           << QRect(2020, 100, 1000, 600);
    const QRect below(0, 1080, 1920, 1040);
    QTest::newRow("below-kept") << 100u << 1500u << 1000u << 600u << below << QRect(100, 1500, 1000, 600);
    QTest::newRow("below-past-bottom-edge") << 100u << 1900u << 1000u << 600u << below
                                            << QRect(100, 1520, 1000, 600);
    QTest::newRow("above-the-area") << 100u << 500u << 1000u << 600u << below << QRect(100, 1180, 1000, 600);
}

void WindowGeometryTest::fit()
{
    QFETCH(quint32, x);
    QFETCH(quint32, y);
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    QFETCH(QRect, screen);
    QFETCH(QRect, expected);
    QCOMPARE(fitWindowGeometry(x, y, width, height, screen), expected);
}

QTEST_APPLESS_MAIN(WindowGeometryTest)
#include "tst_windowgeometry.moc"
