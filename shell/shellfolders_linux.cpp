// SPDX-License-Identifier: GPL-3.0-or-later
#include "shellfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

namespace DiskUsageGlobal {

namespace {

// The XDG folder for location; "" when it does not exist (a fresh account has
// no ~/Music until something creates it), as a failed lookup gives elsewhere.
QString standardFolder(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
}

// "~" and "~/x" as the OneDrive client's configuration writes them.
QString expandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// The sync_dir of the OneDrive client's configuration file, or "" when the file
// does not set one. Lines look like: sync_dir = "~/OneDrive"
QString configuredSyncDir()
{
    QFile config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                 + QLatin1String("/onedrive/config"));
    if (!config.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&config);
    QString line;
    while (in.readLineInto(&line)) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("sync_dir"))
            continue;
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return expandHome(value);
    }
    return {};
}

} // namespace

QString documentsFolder() { return standardFolder(QStandardPaths::DocumentsLocation); }
QString downloadsFolder() { return standardFolder(QStandardPaths::DownloadLocation); }
QString musicFolder() { return standardFolder(QStandardPaths::MusicLocation); }
QString picturesFolder() { return standardFolder(QStandardPaths::PicturesLocation); }
QString videosFolder() { return standardFolder(QStandardPaths::MoviesLocation); }
QString profileFolder() { return standardFolder(QStandardPaths::HomeLocation); }

QString oneDriveFolder()
{
    const QString configured = configuredSyncDir();
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    const QString fallback = QDir::homePath() + QLatin1String("/OneDrive");
    return QFileInfo(fallback).isDir() ? fallback : QString();
}

QString windowsDirectory()
{
    return QStringLiteral("/usr");
}

} // namespace DiskUsageGlobal
