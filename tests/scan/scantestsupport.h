// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Fixture trees and a scan runner shared by the scan engine's tests.

#include <QList>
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

class QStandardItem;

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
    QList<QStandardItem *> rootItems;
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

    // The General row whose path column reads path; nullptr when there is none.
    QStandardItem *rowByPath(const QString &path) const;
    // The cell of row item in column; nullptr when it does not exist.
    QStandardItem *cell(QStandardItem *item, int column) const;
    QVariant value(QStandardItem *item, int column) const;
    qulonglong size(QStandardItem *item) const { return value(item, 4).toULongLong(); }
    int fileCount(QStandardItem *item) const { return value(item, 2).toInt(); }
    int folderCount(QStandardItem *item) const { return value(item, 3).toInt(); }
    QString maxData(QStandardItem *item) const { return value(item, 7).toString(); }
    // Every General row item, in walk order.
    QList<QStandardItem *> allRows() const;
};

// Saves run's result tree (after run()) in the saved-scan format, opens the
// file again and walks it as the results page walks an opened saved scan;
// returns the first way in which what that shows differs from what run shows
// (every cell and its tool tip and native path, every list, the item count),
// or "" when it shows exactly the same.
QString roundTripDifference(ScanRun &run);
