// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanreport.h"

#include <vector>

#include <QByteArray>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItem>
#include <QStandardItemModel>

#include "resultcolumns.h"

namespace DiskUsageGlobal {

namespace {

// A string as a JSON value, quotes included.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QJsonObject rowObject(const QStandardItem *parent, int row)
{
    const auto cell = [&](GeneralColumn c) -> QVariant {
        const QStandardItem *item = parent->child(row, column(c));
        return item ? item->data(Qt::DisplayRole) : QVariant();
    };
    const QStandardItem *item = parent->child(row, 0);
    QJsonObject object;
    object.insert(QStringLiteral("name"), item->text());
    object.insert(QStringLiteral("path"), cell(GeneralColumn::Path).toString());
    object.insert(QStringLiteral("size"), qint64(cell(GeneralColumn::RawSize).toULongLong()));
    object.insert(QStringLiteral("sizeText"), cell(GeneralColumn::Size).toString());
    object.insert(QStringLiteral("fileCount"), cell(GeneralColumn::FileCount).toInt());
    object.insert(QStringLiteral("folderCount"), cell(GeneralColumn::FolderCount).toInt());
    object.insert(QStringLiteral("percentage"), cell(GeneralColumn::Percentage).toDouble());
    object.insert(QStringLiteral("maxData"), cell(GeneralColumn::MaxData).toString());
    const QVariant index = cell(GeneralColumn::Index);
    object.insert(QStringLiteral("index"), index.isValid() ? index.toInt() : -1);
    QJsonArray children;
    for (int i = 0; i < item->rowCount(); ++i) {
        const QStandardItem *indexCell = item->child(i, column(GeneralColumn::Index));
        const QVariant childIndex = indexCell ? indexCell->data(Qt::DisplayRole) : QVariant();
        children.append(childIndex.isValid() ? childIndex.toInt() : -1);
    }
    object.insert(QStringLiteral("children"), children);
    return object;
}

// Every row of model in walk order (a folder before its subfolders), one JSON
// object per line, without recursion.
bool writeRows(const QStandardItemModel &model, QIODevice &out)
{
    struct Level
    {
        const QStandardItem *parent;
        int next;
    };
    std::vector<Level> stack{{model.invisibleRootItem(), 0}};
    bool first = true;
    bool ok = true;
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next >= level.parent->rowCount()) {
            stack.pop_back();
            continue;
        }
        const int row = level.next++;
        QByteArray line = first ? QByteArray("\n    ") : QByteArray(",\n    ");
        line += QJsonDocument(rowObject(level.parent, row)).toJson(QJsonDocument::Compact);
        ok = out.write(line) == line.size() && ok;
        first = false;
        stack.push_back({level.parent->child(row, 0), 0});
    }
    return ok;
}

QJsonArray biggestFilesArray(const QList<TFileInfo> &files)
{
    QJsonArray array;
    for (const TFileInfo &file : files) {
        array.append(QJsonObject{{QStringLiteral("path"), file.filePath},
                                 {QStringLiteral("size"), qint64(file.size)},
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
        if (dataFileLists && i < dataFileLists->size()) {
            for (const TDataFileInfo &file : dataFileLists->at(i).files) {
                files.append(QJsonObject{{QStringLiteral("fileName"), file.fileName},
                                         {QStringLiteral("folderPath"), file.folderPath},
                                         {QStringLiteral("size"), file.size},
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
    const QByteArray head = "{\n  \"scanPath\": " + jsonString(report.scanPath) + ",\n  \"itemCount\": "
        + QByteArray::number(report.itemCount) + ",\n  \"rows\": [";
    bool ok = out.write(head) == head.size();
    if (report.generalModel)
        ok = writeRows(*report.generalModel, out) && ok;
    const QByteArray tail = "\n  ],\n  \"biggestFiles\": "
        + compact(report.biggestFiles ? biggestFilesArray(*report.biggestFiles) : QJsonArray())
        + ",\n  \"categories\": "
        + compact(report.categories ? categoriesArray(*report.categories, report.dataFileLists) : QJsonArray())
        + ",\n  \"unreadable\": " + compact(problemsArray(report.unreadable)) + ",\n  \"notEntered\": "
        + compact(problemsArray(report.notEntered)) + "\n}\n";
    return out.write(tail) == tail.size() && ok;
}

int countRows(const QStandardItemModel &model)
{
    int rows = 0;
    std::vector<const QStandardItem *> stack{model.invisibleRootItem()};
    while (!stack.empty()) {
        const QStandardItem *item = stack.back();
        stack.pop_back();
        rows += item->rowCount();
        for (int i = 0; i < item->rowCount(); ++i)
            stack.push_back(item->child(i, 0));
    }
    return rows;
}

} // namespace DiskUsageGlobal
