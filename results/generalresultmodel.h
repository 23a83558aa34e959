// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "filetypecatalogue.h"
#include "resultcolumns.h"
#include "resultsummary.h"
#include "resulttree.h"

namespace DiskUsageGlobal {

// The Path cell of a folder row below the scanned folder. It stores no path:
// its text is composed when read, from the Path cell of its parent's row, the
// separator and the name in its own row's Name cell, so a tree of any depth
// holds each name once instead of every path in full (which would grow with
// the square of the depth). It answers NativePathRole the same way with the
// raw bytes, from the raw name it keeps for a name that does not survive
// decoding, else from the Name cell's text encoded back. The scanned folder's
// own Path cell is a plain item holding the scanned path as its text and
// NativePathRole. Reads cost time in proportion to the depth. A value set on
// the cell (setData) is returned as it is for its role.
class FolderPathItem final : public QStandardItem
{
public:
    // rawName: the name's bytes when decoding loses them, else empty.
    explicit FolderPathItem(const QByteArray &rawName = QByteArray());

    static constexpr int kType = QStandardItem::UserType + 1;
    int type() const override { return kType; }
    QVariant data(int role = Qt::UserRole + 1) const override;
    QStandardItem *clone() const override;
    // The name's raw bytes: the kept ones, or name encoded back.
    QByteArray rawNameOr(const QString &name) const;
    bool hasRawName() const { return !m_rawName.isEmpty(); }

private:
    QByteArray m_rawName;
};

// The RawSize cell of a folder row. A sort by size compares two such cells by
// the sizes they keep beside their data, not by looking up and copying both
// cells' values as QStandardItem does, which is most of the time a sort of a
// large tree takes. It orders cells exactly as QStandardItem would when both
// hold a size set through setData() and the model sorts by Qt::DisplayRole
// (its default); otherwise it leaves the comparison to it.
class FolderSizeItem final : public QStandardItem
{
public:
    static constexpr int kType = QStandardItem::UserType + 2;
    int type() const override { return kType; }
    void setData(const QVariant &value, int role = Qt::UserRole + 1) override;
    bool operator<(const QStandardItem &other) const override;
    QStandardItem *clone() const override;

private:
    quint64 m_size = 0;
    bool m_holdsSize = false;   // the cell's DisplayRole value is m_size, as a qulonglong
};

// The General tab's model: one row of nine cells per folder of a result, made
// from its result tree and summary. The scanned folder's row and its
// subfolders' rows are made at once; a folder's own subfolders' rows when it is
// first expanded (fetchMore()), in the order the sorts so far would have left
// them, so that a result of millions of folders costs rows only for what is
// looked at. Every row made reads as it would have had every row been made
// from the start.
//
// A GUI-thread object like any model; fetchAll() and sort() may also run on
// another thread while no view watches and nothing else touches it.
class GeneralResultModel final : public QStandardItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeneralResultModel)

public:
    struct Icons
    {
        // The desktop's; null when its lookup failed: the scanned folder's row
        // then has none, the others the last non-null one any model was given.
        QIcon folder;
        QIcon cloud;         // folders in the OneDrive folder
        QIcon unreadable;    // null: such rows keep the folder icon
        QIcon notEntered;
    };

    explicit GeneralResultModel(QObject *parent = nullptr);
    ~GeneralResultModel() override;

    // Shows a result in place of any earlier one: the scanned folder's row and
    // those of its subfolders. largestFirst: rows come as a stable descending
    // sort by RawSize leaves them, else in walk order. oneDrivePath: the
    // folder whose rows get the cloud icon ("" for none).
    void setResult(std::shared_ptr<const ResultTree> tree, std::shared_ptr<const ResultSummary> summary,
                   const Icons &icons, const QString &oneDrivePath, bool largestFirst);
    // Lets go of the result and of every row (leaves first).
    void releaseResult();
    // Lets go of the result but keeps the rows made, for whoever empties the
    // model (on another thread); no more rows are made.
    void detachResult();

    const std::shared_ptr<const ResultTree> &tree() const { return m_tree; }
    const std::shared_ptr<const ResultSummary> &summary() const { return m_summary; }
    // The scanned folder's row's first cell; nullptr without a result.
    QStandardItem *topItem() const;

    // The record of a row's folder; ResultTree::kNoRoom for an index that is no folder row.
    ResultTree::Index recordOf(const QModelIndex &index) const;

    // Makes every row not made yet (for the report and for tests).
    void fetchAll();

    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    // Sorts the rows made, on a stack deep enough for any tree, and rows made
    // later as if they had been there.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The tree algorithms a model of a deep tree needs (any QStandardItemModel).
    // Deletes every row of model, deepest first. Deleting an item makes Qt walk
    // the whole subtree below it once more, so deleting a deep tree from the top
    // costs the square of its depth (minutes for 10,000 levels); this is linear.
    // The header labels stay. Call on the thread that may touch the model.
    static void removeRowsLeavesFirst(QStandardItemModel *model);
    // The same for the rows below one item, which stays.
    static void removeRowsLeavesFirst(QStandardItem *root);

    // The stack a thread needs to sort model: Qt's tree sort recurses once
    // per level, so a deep tree needs more than a thread's default. levels:
    // the tree's levels below the model's root when known (the walk counts
    // them), else -1 to count them here, which looks at every row.
    static uint sortStackBytes(const QStandardItemModel *model, int levels = -1);

    // Sorts model as sortBelow() sorts its root item, so a tree of any depth
    // sorts on any thread. The model's layout
    // signals are sent on the calling thread, before and after, so views
    // attached to it follow as after QStandardItemModel::sort.
    static void sortOnDeepStack(QStandardItemModel *model, int column, Qt::SortOrder order, int levels = -1);

    // Sorts the rows below item, which has levels levels of them, by column
    // (QStandardItem::sortChildren): on the calling thread when a few hundred
    // kilobytes of its stack serve them, else on a thread of its own with the
    // stack they need, waiting for it. item must be in no model, or in one
    // that no other thread touches meanwhile.
    static void sortBelow(QStandardItem *item, int levels, int column, Qt::SortOrder order);


private:
    class NameItem;
    NameItem *nameItem(const QModelIndex &index) const;
    // Makes item's subfolders' rows; false when it had none to make.
    bool makeChildRows(NameItem *item);
    // parentPath: the parent's shown path, given when there is a OneDrive folder.
    QList<QStandardItem *> makeRow(ResultTree::Index record, quint64 parentSize, const QString *parentPath);
    void writeTopRow();
    // The record's subfolders that have rows, in walk order.
    std::vector<ResultTree::Index> subfoldersWithRows(ResultTree::Index folder) const;

    std::shared_ptr<const ResultTree> m_tree;
    std::shared_ptr<const ResultSummary> m_summary;
    Icons m_icons;
    QIcon m_rowFolderIcon;   // the folder icon of the rows below the scanned folder's
    QString m_oneDrivePath;
    // The sorts so far, oldest first, each column once (a later sort on a
    // column makes its earlier ones irrelevant).
    std::vector<std::pair<int, Qt::SortOrder>> m_sorts;
};

// The Data Files tab's rows: one per enabled category of catalogue, with its
// icon (by catalogue position), its total and the sort keys, in catalogue order.
void fillDataFilesModel(QStandardItemModel &model, const ResultSummary &summary,
                        const QList<TFileTypeCategory> &catalogue, const QList<QIcon> &categoryIcons);

} // namespace DiskUsageGlobal
