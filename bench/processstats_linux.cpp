// SPDX-License-Identifier: GPL-3.0-or-later
#include "processstats.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>

qint64 currentRssBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages, hence the page size: 2,500 pages of
    // 4,096 bytes give 10,240,000.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

qint64 peakRssBytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in units of 1,024 bytes.
    return qint64(usage.ru_maxrss) * 1024;
}

double threadCpuSeconds()
{
    struct timespec now;
    // This clock leaves out the process's other threads.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
