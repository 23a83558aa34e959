// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageglobal.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

namespace DiskUsageGlobal {

QString sizeToText(qint64 bytes)
{
    const double d = static_cast<double>(bytes);
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    constexpr double kMiB = 1024.0 * 1024.0;
    constexpr double kKiB = 1024.0;
    if (d / kGiB >= 1.0)
        return QString::number(d / kGiB, 'f', 2) + QLatin1String(" GB");
    if (d / kMiB >= 1.0)
        return QString::number(d / kMiB, 'f', 2) + QLatin1String(" MB");
    return QString::number(d / kKiB, 'f', 2) + QLatin1String(" KB");
}

QString fileTimeToText(TFileTime time)
{
    // The same limit as the Windows calendar split: counts with the top bit set
    // are not times.
    if (time >= (quint64(1) << 63))
        return {};

    constexpr quint64 kTicksPerMs = 10000;
    constexpr quint64 kMsPerDay = 24ull * 60 * 60 * 1000;
    const quint64 totalMs = time / kTicksPerMs;
    const qint64 days = static_cast<qint64>(totalMs / kMsPerDay);
    const int msOfDay = static_cast<int>(totalMs % kMsPerDay);

    // QDate counts in the proleptic Gregorian calendar, as the Windows split does.
    const QDate date = QDate(1601, 1, 1).addDays(days);
    const QTime clock = QTime::fromMSecsSinceStartOfDay(msOfDay);
    if (!date.isValid() || !clock.isValid())
        return {};

    // Shown in the user's local time: the time stamps are UTC, and the user reads
    // the clock of their own zone. The text form is Qt::TextDate's, written out so
    // that it does not depend on the user's locale: the day and month names in
    // English, the day without a leading zero, no zone.
    return QLocale::c().toString(QDateTime(date, clock, Qt::UTC).toLocalTime(),
                                 QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
}

} // namespace DiskUsageGlobal
