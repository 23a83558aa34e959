// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed drives on Windows: drive letters, the volume query and the free
// space of each root.
#include "driveinfo.h"
#include "driveinfo_win.h"

#include <windows.h>

namespace DiskUsageGlobal {

namespace {

// Walks the letters A to Z, keeps the fixed drives and builds one record for each from three
// separate system queries. The answers are gathered in a TVolumeFacts, which fillDriveInfo() turns
// into the record before letter, root path and name are set. A query that fails leaves its facts
// at their defaults, and the others still run. The pointer returned here borrows the string's own
// buffer, so it holds only while that string lives unchanged.
const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// A drive without its medium (a card reader) would otherwise make the system
// ask the user to insert one.
class NoCriticalErrorDialogs
{
public:
    // Changes the mode of the calling thread only and keeps the old one for the destructor.
    NoCriticalErrorDialogs() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &m_previous); }
    ~NoCriticalErrorDialogs() { ::SetThreadErrorMode(m_previous, nullptr); }
    // A copy would restore the saved mode a second time, perhaps after someone else had changed
    // it.
    NoCriticalErrorDialogs(const NoCriticalErrorDialogs &) = delete;
    NoCriticalErrorDialogs &operator=(const NoCriticalErrorDialogs &) = delete;

private:
    DWORD m_previous = 0;
};

} // namespace

void readVolumeInfo(char letter, const QString &rootPath, TDriveInfo &drive)
{
    TVolumeFacts facts;
    wchar_t label[256] = {};
    wchar_t fileSystem[256] = {};
    DWORD serial = 0;
    DWORD maxComponent = 0;
    DWORD flags = 0;
    if (::GetVolumeInformationW(wide(rootPath), label, 256, &serial, &maxComponent, &flags, fileSystem, 256)) {
        facts.label = QString::fromWCharArray(label);
        facts.fileSystem = QString::fromWCharArray(fileSystem);
        facts.hasSerial = true;
        facts.serial = serial;
        facts.maxComponentLength = maxComponent;
        facts.flags = flags;
    }
    ULARGE_INTEGER userFree{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER totalFree{};
    if (::GetDiskFreeSpaceExW(wide(rootPath), &userFree, &total, &totalFree)) {
        facts.hasSpace = true;
        facts.totalBytes = total.QuadPart;
        facts.userFreeBytes = userFree.QuadPart;
    }
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    const bool haveClusters = ::GetDiskFreeSpaceW(wide(rootPath), &sectorsPerCluster, &bytesPerSector,
                                                  &freeClusters, &totalClusters);
    if (haveClusters) {
        facts.totalClusters = totalClusters;
        facts.freeClusters = freeClusters;
        facts.bytesPerSector = bytesPerSector;
        // Widened before multiplying, so the product is not cut to 32 bits: 8 sectors of 512 bytes
        // give 4096.
        facts.clusterBytes = quint64(sectorsPerCluster) * bytesPerSector;
    }
    // Must come before the assignments below, so that they have the last word on their fields.
    fillDriveInfo(facts, drive);
    drive.letter = letter;
    drive.rootPath = rootPath;
    // Without a label, letter C gives "Local Disk (C:)"; the label "Data" on D gives "Data (D:)".
    drive.name = (facts.label.isEmpty() ? QStringLiteral("Local Disk") : facts.label) + QLatin1String(" (")
        + QLatin1Char(letter) + QLatin1String(":)");
    // With no byte totals, these texts come from whichever other query answered. hasSerial tells
    // that the volume query succeeded, so a failure gives an empty text, not "0".
    if (!facts.hasSpace) {
        drive.maxFileNameLength = facts.hasSerial ? QString::number(facts.maxComponentLength) : QString();
        if (haveClusters) {
            drive.totalClusters = QString::number(facts.totalClusters);
            drive.freeClusters = QString::number(facts.freeClusters);
        }
    }
}

void listFixedDrives(QList<TDriveInfo> &drives)
{
    drives.clear();
    // Has to outlive the loop, since the queries inside it touch the drives.
    const NoCriticalErrorDialogs quiet;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString rootPath = QLatin1Char(letter) + QStringLiteral(":\\");
        if (::GetDriveTypeW(wide(rootPath)) != DRIVE_FIXED)
            continue;
        TDriveInfo drive;
        readVolumeInfo(letter, rootPath, drive);
        drives.append(drive);
    }
}

} // namespace DiskUsageGlobal
