// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the file operations' tests compare: a tree's entries with their
// contents, read without following links, so that a test can tell that what
// it did not choose is byte for byte as it was.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include "direnum.h"
#include "fileoperations.h"

// Every entry below folder (the folder itself as ""), by its path relative to
// folder: "folder", "link:" and the target, or "file:" and the contents.
inline QMap<QString, QByteArray> treeSnapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    const QFileInfo top(folder);
    if (!top.exists() && !top.isSymLink())
        return entries;
    const auto describe = [](const QFileInfo &info) {
        if (info.isSymLink())
            return QByteArray("link:") + QFile::encodeName(info.symLinkTarget());
        if (info.isDir())
            return QByteArray("folder");
        QFile file(info.filePath());
        return QByteArray("file:") + (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    };
    entries.insert(QString(), describe(top));
    if (!top.isDir() || top.isSymLink())
        return entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries.insert(QDir(folder).relativeFilePath(it.filePath()), describe(it.fileInfo()));
    }
    return entries;
}

inline bool writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// The path in the form the file operations take.
inline QByteArray operand(const QString &path)
{
    return DiskUsageGlobal::encodeFileName(path);
}

// The result's failures as "path: reason" lines, for comparisons that say what differs.
inline QStringList failureLines(const DiskUsageGlobal::TFileOperationResult &result)
{
    QStringList lines;
    for (const DiskUsageGlobal::TFileOperationFailure &failure : result.failures)
        lines << failure.path + QStringLiteral(": ") + failure.reason;
    return lines;
}
