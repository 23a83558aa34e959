// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Fixture trees and a scan runner shared by the scan engine's tests.

#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "direnum.h"
#include "diskusageglobal.h"
#include "diskusageworkerthread.h"
#include "generalresultmodel.h"

// A folder tree in a temporary folder, removed again (however deep) on destruction.
class FixtureTree
{
public:
    FixtureTree();
    ~FixtureTree();
    FixtureTree(const FixtureTree &) = delete;
    FixtureTree &operator=(const FixtureTree &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // The tree's top folder, in native separators, without a trailing one.
    QString path() const { return m_path; }
    // The path of an entry given with "/" separators, as the walk writes it.
    QString pathOf(const QString &relative) const;

    // Each makes the missing folders on the way; relative paths use "/".
    // Returns false when the entry could not be made.
    bool addFolder(const QString &relative);
    bool addFile(const QString &relative, qint64 size);   // sparse: no data written
    bool addSymlink(const QString &relative, const QByteArray &target);
    // Raw bytes for names that are not valid UTF-8.
    bool addFileRaw(const QByteArray &relative, qint64 size);
    bool addFolderRaw(const QByteArray &relative);
    // A chain of depth folders "d" below relative, each holding one file "f" of
    // fileSize bytes and, when withSibling is set, an empty folder "s" besides.
    bool addDeepChain(const QString &relative, int depth, qint64 fileSize, bool withSibling);

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// The system's error code for a folder that vanished before it was listed.
extern const int kVanishedFolderError;

// Removes a tree of any depth (descriptor-relative, no path-length limit).
bool removeTree(const QByteArray &path);

// The command run as the unprivileged user nobody (through setpriv) when this
// process is root, which reads every folder; otherwise the command as it is.
QStringList asNobody(const QStringList &command);

// Lists the folders of another enumerator sorted by name, so that a test can
// know the order in which the walk meets entries.
class SortedEnumerator final : public DiskUsageGlobal::DirEnumerator
{
public:
    explicit SortedEnumerator(std::unique_ptr<DiskUsageGlobal::DirEnumerator> inner = {});
    DiskUsageGlobal::TListResult openTop(const QByteArray &path, DiskUsageGlobal::TDirListing &listing) override;
    DiskUsageGlobal::TListResult enter(const DiskUsageGlobal::TDirListing &parent, std::size_t entryIndex,
                                       DiskUsageGlobal::TDirListing &listing) override;
    void leave() override;
    void endWalk() override;
    DiskUsageGlobal::TFolderLook lookAtFolder(const DiskUsageGlobal::TDirListing &parent,
                                              std::size_t entryIndex) override;

    // Called with the raw name of every folder about to be entered.
    std::function<void(const QByteArray &name)> beforeEnter;

private:
    std::unique_ptr<DiskUsageGlobal::DirEnumerator> m_inner;
};

void sortListing(DiskUsageGlobal::TDirListing &listing);

// One scan of a folder with the page's containers, as the results page sets
// them up (every General row made), and a record of the signals that arrived.
class ScanRun
{
public:
    explicit ScanRun(const QString &path, bool sorted = true);

    // How the rows are made; set before run().
    DiskUsageGlobal::GeneralResultModel::Icons icons;
    QList<QIcon> categoryIcons;
    bool largestFirst = false;   // rows as a stable descending sort by size leaves them, else walk order

    DiskUsageGlobal::GeneralResultModel generalModel;
    QStandardItemModel dataFilesModel;
    QStandardItemModel biggestFilesModel;
    QList<DiskUsageGlobal::TMainDataFile> dataFileLists;
    QList<DiskUsageGlobal::TFileInfo> biggestFiles;
    // The signals in the order they arrived: "resultReady", "updatePath:<path>",
    // "updateTotalSubFolder:<n>", "updateScanProgress", "updateTotalItemScan:<n>".
    QStringList signalLog;
    // Declared last, so it is destroyed (stopped and joined) before the containers.
    DiskUsageWorkerThread worker;
    SortedEnumerator *sortedEnumerator = nullptr;   // owned by the worker, when sorted

    int resultReadyCount() const { return int(signalLog.count(QStringLiteral("resultReady"))); }
    int lastItemCount() const;
    int totalSubFolder() const;
    QStringList updatedPaths() const;

    // Starts the worker and waits for resultReady(), then fills the
    // containers from its result (show()); false on time-out.
    bool run(int timeoutMs = 120000);
    // Fills the containers from a result, as the results page does.
    void show(std::shared_ptr<const DiskUsageGlobal::ResultTree> tree,
              std::shared_ptr<const DiskUsageGlobal::ResultSummary> summary);
    std::shared_ptr<const DiskUsageGlobal::ResultSummary> summary;   // what show() was given

    // The scanned folder's General row; invalid without a result.
    QModelIndex top() const { return generalModel.topIndex(); }
    // The General row whose path column reads path; invalid when there is none.
    QModelIndex rowByPath(const QString &path) const;
    // What row shows in column.
    static QVariant value(const QModelIndex &row, int column) { return row.siblingAtColumn(column).data(); }
    static qulonglong size(const QModelIndex &row) { return value(row, 4).toULongLong(); }
    static int fileCount(const QModelIndex &row) { return value(row, 2).toInt(); }
    static int folderCount(const QModelIndex &row) { return value(row, 3).toInt(); }
    static QString maxData(const QModelIndex &row) { return value(row, 7).toString(); }
    // Every General row (its first column), each before the rows below it.
    QList<QModelIndex> allRows() const;
};

// A cell's text, tool tip and icon, as the view shows them.
inline QString textOf(const QModelIndex &cell)
{
    return cell.data(Qt::DisplayRole).toString();
}
inline QString toolTipOf(const QModelIndex &cell)
{
    return cell.data(Qt::ToolTipRole).toString();
}
inline QIcon iconOf(const QModelIndex &cell)
{
    return qvariant_cast<QIcon>(cell.data(Qt::DecorationRole));
}
// The rows below row, and the first column of its child row at r.
inline int rowsBelow(const QModelIndex &row)
{
    return row.model() ? row.model()->rowCount(row) : 0;
}
inline QModelIndex childRow(const QModelIndex &row, int r)
{
    return row.model() ? row.model()->index(r, 0, row) : QModelIndex();
}

// Saves run's result tree (after run()) in the saved-scan format, opens the
// file again and walks it as the results page walks an opened saved scan;
// returns the first way in which what that shows differs from what run shows
// (every cell and its tool tip and native path, every list, the item count),
// or "" when it shows exactly the same.
QString roundTripDifference(ScanRun &run);
