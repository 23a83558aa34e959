// SPDX-License-Identifier: GPL-3.0-or-later
// The size and last-access texts.

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

#include <ctime>

#include "direnum.h"
#include "diskusageglobal.h"

using namespace DiskUsageGlobal;

namespace {

// The count of 100 ns since 1601 of a UTC date and time.
TFileTime fileTimeOf(const QDateTime &utc)
{
    // fileTimeFromUnix() takes the part below a second in nanoseconds, so 120 ms goes in as
    // 120000000.
    return fileTimeFromUnix(utc.toSecsSinceEpoch(), qint64(utc.time().msec()) * 1000000);
}

} // namespace

// Qt Test runs each X_data() slot first and then X() once for every row it added;
// fileTimeToTextMatchesTextDate() has no table and runs once.
class TestDiskUsageGlobal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sizeToText_data();
    void sizeToText();
    void fileTimeToText_data();
    void fileTimeToText();
    void fileTimeToTextMatchesTextDate();
    void fileTimeFromUnix_data();
    void fileTimeFromUnix();
};

void TestDiskUsageGlobal::sizeToText_data()
{
    // A value streamed into a row must have exactly its column's type, hence the qint64 casts; a
    // plain string literal is taken as a QString.
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << qint64(0) << "0.00 KB";
    QTest::newRow("half-kib") << qint64(512) << "0.50 KB";
    // 1023 / 1024 is 0.999, which two decimals round up to 1.00.
    QTest::newRow("1023-rounds-up") << qint64(1023) << "1.00 KB";
    QTest::newRow("1536") << qint64(1536) << "1.50 KB";
    // The unit follows from the byte count before rounding: 1048575 bytes are still under 1 MiB,
    // so the text is 1024.00 KB and not 1.00 MB.
    QTest::newRow("just-below-mib") << (qint64(1) << 20) - 1 << "1024.00 KB";
    QTest::newRow("mib") << (qint64(1) << 20) << "1.00 MB";
    QTest::newRow("just-below-gib") << (qint64(1) << 30) - 1 << "1024.00 MB";
    QTest::newRow("gib") << (qint64(1) << 30) << "1.00 GB";
    // GB is the largest unit, so 5 TiB comes out as 5 * 1024 GB.
    QTest::newRow("no-unit-above-gb") << 5 * (qint64(1) << 40) << "5120.00 GB";
    QTest::newRow("negative-stays-kb") << qint64(-2048) << "-2.00 KB";
}

void TestDiskUsageGlobal::sizeToText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    // The qualifier is needed: inside the class the slot of the same name hides the namespace's
    // function.
    QCOMPARE(DiskUsageGlobal::sizeToText(bytes), text);
}

void TestDiskUsageGlobal::fileTimeToText_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<TFileTime>("time");
    QTest::addColumn<QString>("text");

    // The 120 ms must leave no trace in the text, and the day is written without a leading zero.
    const QDateTime morning(QDate(2024, 1, 4), QTime(9, 5, 3, 120), Qt::UTC);
    const QDateTime lateEvening(QDate(2023, 7, 15), QTime(23, 30), Qt::UTC);
    // Berlin moves its clocks from 02:00 to 03:00 at 01:00 UTC that night.
    const QDateTime afterChange(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC);
    const QDateTime beforeChange(QDate(2024, 3, 31), QTime(0, 30), Qt::UTC);
    QTest::newRow("utc") << QByteArray("UTC") << fileTimeOf(morning) << "Thu Jan 4 09:05:03 2024";
#ifdef Q_OS_LINUX
    // Zones named by TZ and the zone database; Windows takes its zone from the system.
    QTest::newRow("23:30-in-new-york") << QByteArray("America/New_York") << fileTimeOf(lateEvening)
                                       << "Sat Jul 15 19:30:00 2023";
    // 23:30 UTC plus 9 hours is 08:30, so weekday and date must move on with the hour.
    QTest::newRow("23:30-in-tokyo-is-the-next-day") << QByteArray("Asia/Tokyo") << fileTimeOf(lateEvening)
                                                    << "Sun Jul 16 08:30:00 2023";
    QTest::newRow("half-hour-zone") << QByteArray("Asia/Kolkata") << fileTimeOf(lateEvening)
                                    << "Sun Jul 16 05:00:00 2023";
    // Winter time is 5 hours behind UTC here, against 4 in the July row, so the offset has to be
    // the one valid at that date.
    QTest::newRow("new-york-in-winter") << QByteArray("America/New_York") << fileTimeOf(morning)
                                        << "Thu Jan 4 04:05:03 2024";
    QTest::newRow("berlin-before-daylight-saving") << QByteArray("Europe/Berlin") << fileTimeOf(beforeChange)
                                                   << "Sun Mar 31 01:30:00 2024";
    // 02:30 UTC plus 2 hours; the row before, two hours earlier, still gets 1 hour.
    QTest::newRow("berlin-after-daylight-saving") << QByteArray("Europe/Berlin") << fileTimeOf(afterChange)
                                                  << "Sun Mar 31 04:30:00 2024";
#endif
    // A zone given as a rule, without the zone database.
    QTest::newRow("posix-rule") << QByteArray("XST-05:45") << fileTimeOf(lateEvening)
                                << "Sun Jul 16 05:15:00 2023";
    QTest::newRow("start-of-count") << QByteArray("UTC") << TFileTime(0) << "Mon Jan 1 00:00:00 1601";
    // The largest signed 64-bit count, whose fraction of a second is dropped; the next value up,
    // in the row below, gives an empty text.
    QTest::newRow("last-representable") << QByteArray("UTC") << TFileTime(0x7FFFFFFFFFFFFFFFull)
                                        << "Thu Sep 14 02:48:05 30828";
    QTest::newRow("top-bit-set") << QByteArray("UTC") << TFileTime(0x8000000000000000ull) << "";
}

void TestDiskUsageGlobal::fileTimeToText()
{
    QFETCH(QByteArray, zone);
    QFETCH(TFileTime, time);
    QFETCH(QString, text);
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", zone);
    // The C library keeps its own zone state, and tzset() makes it read TZ again.
    tzset();
    // Kept in a local and compared last, because a failing QCOMPARE returns from the function at
    // once.
    const QString result = DiskUsageGlobal::fileTimeToText(time);
    qputenv("TZ", previous);
    tzset();
    QCOMPARE(result, text);
}

// The text is what Qt::TextDate writes for the same moment in local time.
void TestDiskUsageGlobal::fileTimeToTextMatchesTextDate()
{
    // Besides an ordinary date: a second about to end a year, the first second past a signed
    // 32-bit time_t, and a date long before 1970 with a negative Unix time.
    const QList<QDateTime> times{QDateTime(QDate(2024, 1, 4), QTime(9, 5, 3), Qt::UTC),
                                 QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
                                 QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8), Qt::UTC),
                                 QDateTime(QDate(1700, 2, 28), QTime(12, 0), Qt::UTC)};
    for (const QDateTime &utc : times) {
        // Both sides convert with the zone the process runs in, so no zone has to be set.
        QCOMPARE(DiskUsageGlobal::fileTimeToText(fileTimeOf(utc)), utc.toLocalTime().toString(Qt::TextDate));
    }
}

void TestDiskUsageGlobal::fileTimeFromUnix_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<TFileTime>("time");

    // 11644473600 seconds lie between 1601 and 1970, times 10000000 ticks a second.
    QTest::newRow("unix-epoch") << qint64(0) << qint64(0) << TFileTime(116444736000000000ull);
    // 199 ns hold one whole tick of 100 ns; the other 99 are cut off, not rounded.
    QTest::newRow("sub-tick-dropped") << qint64(1) << qint64(199) << TFileTime(116444736010000001ull);
    QTest::newRow("1601") << qint64(-11644473600) << qint64(0) << TFileTime(0);
    // One second before the count starts gives 0, not a negative or wrapped count.
    QTest::newRow("before-1601") << qint64(-11644473601) << qint64(0) << TFileTime(0);
}

void TestDiskUsageGlobal::fileTimeFromUnix()
{
    QFETCH(qint64, seconds);
    QFETCH(qint64, nanoseconds);
    QFETCH(TFileTime, time);
    QCOMPARE(DiskUsageGlobal::fileTimeFromUnix(seconds, nanoseconds), time);
}

QTEST_GUILESS_MAIN(TestDiskUsageGlobal)
#include "tst_diskusageglobal.moc"
