// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows drive list: fixed drives by letter with the volume's own
// figures, and what a drive whose queries fail shows.
#include <QTest>
#include <QThread>

#include <windows.h>

#include "driveinfo.h"
#include "driveinfo_win.h"

using namespace DiskUsageGlobal;

class DriveInfoWinTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixedDrivesByLetter();
    void figuresAreTheVolumes();
    void driveScanPathDropsTheSeparator();
    void letterWithoutDriveKeepsEmptyTexts();
};

// Wine gives C: (the prefix) and Z: ("/"), both fixed.
void DriveInfoWinTest::fixedDrivesByLetter()
{
    QList<TDriveInfo> drives;
    drives.append(TDriveInfo());   // emptied first
    listFixedDrives(drives);
    QVERIFY(drives.size() >= 2);
    char previous = 0;
    for (const TDriveInfo &drive : std::as_const(drives)) {
        QVERIFY2(drive.letter >= 'A' && drive.letter <= 'Z', qPrintable(drive.name));
        QVERIFY(drive.letter > previous);
        previous = drive.letter;
        QCOMPARE(drive.rootPath, QLatin1Char(drive.letter) + QStringLiteral(":\\"));
        QVERIFY2(drive.name.endsWith(QStringLiteral(" (") + QLatin1Char(drive.letter) + QStringLiteral(":)")),
                 qPrintable(drive.name));
        QCOMPARE(::GetDriveTypeW(reinterpret_cast<const wchar_t *>(drive.rootPath.utf16())), UINT(DRIVE_FIXED));
    }
    const auto has = [&drives](char letter) {
        return std::any_of(drives.cbegin(), drives.cend(), [letter](const TDriveInfo &d) { return d.letter == letter; });
    };
    QVERIFY(has('C'));
    QVERIFY(has('Z'));
}

void DriveInfoWinTest::figuresAreTheVolumes()
{
    QList<TDriveInfo> drives;
    listFixedDrives(drives);
    QVERIFY(!drives.isEmpty());
    const TDriveInfo &drive = drives.first();
    const wchar_t *root = reinterpret_cast<const wchar_t *>(drive.rootPath.utf16());
    wchar_t label[256] = {};
    wchar_t fileSystem[256] = {};
    DWORD serial = 0;
    DWORD maxComponent = 0;
    DWORD flags = 0;
    // Under Wine a volume query can fail for a moment while a wineserver
    // that has just started sets its drives up (seen once in a CI run with
    // the tests side by side): the reference is asked again before the test
    // gives up. The drive list's own query above is what is under test.
    bool known = false;
    DWORD error = 0;
    for (int attempt = 0; attempt < 10 && !known; ++attempt) {
        if (attempt > 0)
            QThread::msleep(100);
        known = ::GetVolumeInformationW(root, label, 256, &serial, &maxComponent, &flags, fileSystem, 256);
        error = known ? 0 : ::GetLastError();
    }
    QVERIFY2(known, qPrintable(QStringLiteral("GetVolumeInformationW failed: error %1").arg(error)));
    QCOMPARE(drive.fileSystem, QString::fromWCharArray(fileSystem));
    QCOMPARE(drive.serialNumber, formatSerialNumber(serial));
    QCOMPARE(drive.maxFileNameLength, QString::number(maxComponent));
    QCOMPARE(drive.features, featuresFromFlags(flags));
    const QString shownLabel = label[0] ? QString::fromWCharArray(label) : QStringLiteral("Local Disk");
    QCOMPARE(drive.name, shownLabel + QStringLiteral(" (") + QLatin1Char(drive.letter) + QStringLiteral(":)"));
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    QVERIFY(::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters));
    QCOMPARE(drive.sectorsPerCluster, QString::number(sectorsPerCluster));
    QCOMPARE(drive.bytesPerSector, QString::number(bytesPerSector));
    QCOMPARE(drive.totalClusters, QString::number(totalClusters));
    ULARGE_INTEGER userFree{};
    ULARGE_INTEGER total{};
    QVERIFY(::GetDiskFreeSpaceExW(root, &userFree, &total, nullptr));
    QCOMPARE(drive.totalSpace, formatGigabytes(total.QuadPart));
    QVERIFY(drive.freePercent >= 0.0f && drive.freePercent <= 100.0f);
    QCOMPARE(drive.freePercentText, formatFreePercent(drive.freePercent));
}

void DriveInfoWinTest::driveScanPathDropsTheSeparator()
{
    // "C:\" scans "C:", which the walk lists as the drive's root.
    QCOMPARE(driveScanPath(QStringLiteral("C:\\")), QStringLiteral("C:"));
    QCOMPARE(driveScanPath(QStringLiteral("Z:\\")), QStringLiteral("Z:"));
}

// A letter whose queries all fail, as a card reader without its card or a
// drive gone since the list was made.
void DriveInfoWinTest::letterWithoutDriveKeepsEmptyTexts()
{
    const DWORD used = ::GetLogicalDrives();
    char letter = 0;
    for (char c = 'Y'; c > 'D' && !letter; --c) {
        if (!(used & (1u << (c - 'A'))))
            letter = c;
    }
    QVERIFY(letter);
    TDriveInfo drive;
    drive.totalSpace = QStringLiteral("stale");
    const QString root = QLatin1Char(letter) + QStringLiteral(":\\");
    readVolumeInfo(letter, root, drive);
    QCOMPARE(drive.letter, letter);
    QCOMPARE(drive.rootPath, root);
    QCOMPARE(drive.name, QStringLiteral("Local Disk (") + QLatin1Char(letter) + QStringLiteral(":)"));
    for (const QString &text : {drive.serialNumber, drive.fileSystem, drive.maxFileNameLength, drive.totalSpace,
                                drive.freeSpace, drive.freePercentText, drive.totalClusters, drive.freeClusters,
                                drive.sectorsPerCluster, drive.bytesPerSector})
        QVERIFY2(text.isEmpty(), qPrintable(text));
    QCOMPARE(drive.freePercent, 0.0f);
    QCOMPARE(drive.features, featuresFromFlags(0));
    // Its bar shows nothing used, not a full drive.
    QCOMPARE(driveTileUsedPercent(drive), 0);
}

QTEST_GUILESS_MAIN(DriveInfoWinTest)
#include "tst_driveinfo_win.moc"
