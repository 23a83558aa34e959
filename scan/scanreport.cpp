// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanreport.h"

#include <vector>

#include <QByteArray>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>

#include "direnum.h"
#include "folderrow.h"

namespace DiskUsageGlobal {

namespace {

// A string as a JSON value, quotes included.
QByteArray jsonString(const QString &text)
{
    // QJsonDocument holds only an array or an object at its top level, so the text travels in a
    // one-element array and its brackets are cut off afterwards: ["a\"b"] becomes "a\"b", with Qt
    // having done the escaping.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QJsonObject rowObject(const FolderRow &row, const QString &path, const QJsonArray &children)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), row.name);
    object.insert(QStringLiteral("path"), path);
    // QJsonValue has no constructor for unsigned 64-bit integers; as qint64 the sizes stay whole
    // numbers.
    object.insert(QStringLiteral("size"), qint64(row.size));
    object.insert(QStringLiteral("sizeOnDisk"), qint64(row.sizeOnDisk));
    object.insert(QStringLiteral("sizeText"), row.sizeText);
    object.insert(QStringLiteral("fileCount"), row.fileCount);
    object.insert(QStringLiteral("folderCount"), row.folderCount);
    object.insert(QStringLiteral("percentage"), row.percentage);
    object.insert(QStringLiteral("maxData"), row.maxData);
    object.insert(QStringLiteral("index"), row.index);
    object.insert(QStringLiteral("children"), children);
    return object;
}

// Every folder's row in walk order (a folder before its subfolders), its
// subfolders in walk order too, one JSON object per line, without recursion.
bool writeRows(const ResultTree &tree, const ResultSummary &summary, QIODevice &out)
{
    // One folder whose children are being walked. The entries from next up to, but not including,
    // end are still to be visited; pathLength is the length of path when it names this folder, and
    // size is what its subfolders get as parentSize.
    struct Level
    {
        ResultTree::Index next;
        ResultTree::Index end;
        qsizetype pathLength;
        quint64 size;
    };
    // Lists a folder's children by their figures' index. The test is the same as in the loop
    // below, so files and folders without figures are left out and each child listed here also
    // gets a row.
    const auto subfolders = [&](ResultTree::Index folder) {
        QJsonArray children;
        const ResultTree::Entry &entry = tree.entry(folder);
        for (ResultTree::Index i = entry.firstChild(); i < entry.firstChild() + entry.childCount(); ++i) {
            if (const FolderFigures *figures = tree.entry(i).isFolder() ? summary.folder(i) : nullptr)
                children.append(int(figures->index));
        }
        return children;
    };
    bool ok = true;
    bool first = true;
    // The comma goes in front of each row but the first, so nothing has to be known about whether
    // another row follows.
    const auto write = [&](ResultTree::Index folder, quint64 parentSize, const QString &path) {
        QByteArray line = first ? QByteArray("\n    ") : QByteArray(",\n    ");
        line += QJsonDocument(rowObject(folderRow(tree, summary, folder, parentSize), path, subfolders(folder)))
                    .toJson(QJsonDocument::Compact);
        // The write stands to the left of && so that it runs even after an earlier failure. One
        // short write leaves ok false for the rest of the walk.
        ok = out.write(line) == line.size() && ok;
        first = false;
    };
    const FolderFigures *top = summary.folder(ResultTree::kRoot);
    // Without figures for the root there is nothing to list; the rows array stays empty, which is
    // no failure.
    if (!top)
        return true;
    QString path = QDir::toNativeSeparators(summary.scanPath);
    // The root has no parent, hence the parent size of 0. It is written ahead of the loop, which
    // only writes folders found as children.
    write(ResultTree::kRoot, 0, path);
    const ResultTree::Entry &root = tree.entry(ResultTree::kRoot);
    std::vector<Level> stack{{root.firstChild(), root.firstChild() + root.childCount(), path.size(), top->size}};
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next >= level.end) {
            stack.pop_back();
            // Drops the finished folder's name and anything below it. With the parent at "/home",
            // pathLength is 5, so "/home/a" shrinks back to "/home" before the next sibling is
            // added.
            if (!stack.empty())
                path.truncate(stack.back().pathLength);
            continue;
        }
        // Moving next on before going down lets the walk resume at the following sibling once this
        // folder's level is popped.
        const ResultTree::Index record = level.next++;
        const FolderFigures *figures = tree.entry(record).isFolder() ? summary.folder(record) : nullptr;
        // Skipped before path is touched, so there is nothing to take back here.
        if (!figures)
            continue;
        // Read before the push_back below, which may move the vector's elements and leave level
        // dangling.
        const quint64 parentSize = level.size;
        // A scan path such as "/" already ends in the separator and must not get a second one.
        if (!path.endsWith(kPathSeparator))
            path += kPathSeparator;
        path += decodeFileName(tree.name(record));
        write(record, parentSize, path);
        const ResultTree::Entry &entry = tree.entry(record);
        // Pushed even when the folder has no children: next then equals end, and the following
        // turn pops the level and shortens path again.
        stack.push_back({entry.firstChild(), entry.firstChild() + entry.childCount(), path.size(), figures->size});
    }
    return ok;
}

QJsonArray biggestFilesArray(const QList<TFileInfo> &files)
{
    QJsonArray array;
    for (const TFileInfo &file : files) {
        // The access time goes out as text, unlike the sizes beside it, so a reader has to convert
        // it.
        array.append(QJsonObject{{QStringLiteral("path"), file.filePath},
                                 {QStringLiteral("size"), qint64(file.size)},
                                 {QStringLiteral("sizeOnDisk"), qint64(file.sizeOnDisk)},
                                 {QStringLiteral("lastAccess"), QString::number(file.lastAccessTime)}});
    }
    return array;
}

QJsonArray categoriesArray(const QList<TFileTypeCategory> &categories, const QList<TMainDataFile> *dataFileLists)
{
    QJsonArray array;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const TFileTypeCategory &category = categories.at(i);
        QJsonArray files;
        // Files belong to a category by position alone, so both lists must be in the same order. A
        // category beyond the end of dataFileLists is still written, with no files.
        if (dataFileLists && i < dataFileLists->size()) {
            for (const TDataFileInfo &file : dataFileLists->at(i).files) {
                files.append(QJsonObject{{QStringLiteral("fileName"), file.fileName},
                                         {QStringLiteral("folderPath"), file.folderPath},
                                         {QStringLiteral("size"), file.size},
                                         {QStringLiteral("sizeOnDisk"), qint64(file.sizeOnDisk)},
                                         {QStringLiteral("sizeText"), file.sizeText},
                                         {QStringLiteral("lastAccessText"), file.lastAccessText},
                                         {QStringLiteral("index"), file.index}});
            }
        }
        array.append(QJsonObject{{QStringLiteral("name"), category.name},
                                 {QStringLiteral("enabled"), category.enabled},
                                 {QStringLiteral("totalSize"), qint64(category.totalSize)},
                                 {QStringLiteral("files"), files}});
    }
    return array;
}

QJsonArray problemsArray(const QList<TFolderProblem> *problems)
{
    QJsonArray array;
    if (problems) {
        for (const TFolderProblem &problem : *problems)
            array.append(
                QJsonObject{{QStringLiteral("path"), problem.path()}, {QStringLiteral("reason"), problem.reason()}});
    }
    return array;
}

} // namespace

bool writeScanReport(QIODevice &out, const TScanReport &report)
{
    // The outer object is put together by hand so that rows can go to out one at a time; a single
    // QJsonDocument would need all of them in memory at once. The head leaves the rows array open,
    // and the tail closes it.
    const QByteArray head = "{\n  \"scanPath\": " + jsonString(report.scanPath) + ",\n  \"itemCount\": "
        + QByteArray::number(report.itemCount) + ",\n  \"rows\": [";
    bool ok = out.write(head) == head.size();
    if (report.tree && report.summary)
        ok = writeRows(*report.tree, *report.summary, out) && ok;
    const QByteArray tail = "\n  ],\n  \"biggestFiles\": "
        + compact(report.biggestFiles ? biggestFilesArray(*report.biggestFiles) : QJsonArray())
        + ",\n  \"categories\": "
        + compact(report.categories ? categoriesArray(*report.categories, report.dataFileLists) : QJsonArray())
        + ",\n  \"unreadable\": " + compact(problemsArray(report.unreadable)) + ",\n  \"notEntered\": "
        + compact(problemsArray(report.notEntered)) + "\n}\n";
    // The tail is written even after a failed row, and the result is true only if the head, the
    // rows and the tail were all taken whole.
    return out.write(tail) == tail.size() && ok;
}

} // namespace DiskUsageGlobal
