// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Records in which a scan hands its files to the results page, and the size and
// time texts shown throughout the results.
namespace DiskUsageGlobal {

// A last-access time: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using TFileTime = quint64;

// The most largest items a folder's row keeps (its MaxData text, the lines of
// the breakdown panel).
constexpr int kLargestItems = 10;
// The most files a scan keeps in its list of biggest files, and in the list
// of each data-file category.
constexpr int kBiggestFiles = 20;

// One of the biggest files of a scan.
struct TFileInfo
{
    QString filePath;          // full path as the walk built it
    // The path's bytes where filePath does not lead to the file (a name on the
    // way is not valid in the file-name encoding); empty otherwise.
    QByteArray nativePath;
    quint64 size = 0;          // in the measure the figures count
    quint64 fileSize = 0;      // both measures, for the tool tip
    quint64 sizeOnDisk = 0;
    TFileTime lastAccessTime = 0;
    quint32 record = 0;        // in the result tree
};

// One kept file of a data-file category.
struct TDataFileInfo
{
    QString fileName;
    QString sizeText;
    QString lastAccessText;
    QString folderPath;        // as QFileInfo::path() gives it
    qint64 size = 0;           // in the measure the figures count
    quint64 fileSize = 0;      // both measures, for the tool tip
    quint64 sizeOnDisk = 0;
    // For one of several links of a file: where its bytes are counted instead.
    QString countedAt;
    quint32 record = 0;        // in the result tree
    int index = 0;             // running number; 100 for a scan's first data file
    TFileTime lastAccessTime = 0;   // what lastAccessText shows, for sorting by time
    // The file's full path in bytes where folder and name do not lead to it;
    // empty otherwise.
    QByteArray nativePath;
};

// The kept files of one category: at most kBiggestFiles, largest first.
struct TMainDataFile
{
    QList<TDataFileInfo> files;
};

// Two decimals and " GB", " MB" or " KB" (factors of 1024): 1536 gives "1.50 KB".
QString sizeToText(qint64 bytes);

// time in the local time zone, in Qt::TextDate form ("Thu Jan 4 09:05:03 2024");
// "" when time cannot be shown.
QString fileTimeToText(TFileTime time);

} // namespace DiskUsageGlobal
