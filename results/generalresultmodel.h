// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "filetypecatalogue.h"
#include "folderrow.h"
#include "resultcolumns.h"
#include "resultsummary.h"
#include "resulttree.h"

class QStandardItemModel;

namespace DiskUsageGlobal {

// The General tab's model: one row of nine columns per folder of a result,
// answered straight from its result tree and summary. Every row is there from
// the start (a folder's row count is its number of subfolder rows); what is
// made is one small node per folder whose rows have been asked for: which
// records they show, in their current order. A row's index carries the node of
// its parent folder and its row in it; its cells are worked out when read, as
// folderRow() gives them. So a result of millions of folders costs memory only
// for the folders looked into, and a tree of any depth is made, sorted and let
// go without recursion.
//
// A GUI-thread object like any model; releaseResult() may also run on another
// thread while no view watches it and nothing else touches it.
class GeneralResultModel final : public QAbstractItemModel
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

    // Shows a result in place of any earlier one (a model reset): the scanned
    // folder's row and below it those of its subfolders. largestFirst: a
    // folder's rows come as a stable descending sort by RawSize leaves them,
    // else in walk order. oneDrivePath: the folder whose rows get the cloud
    // icon ("" for none).
    void setResult(std::shared_ptr<const ResultTree> tree, std::shared_ptr<const ResultSummary> summary,
                   const Icons &icons, const QString &oneDrivePath, bool largestFirst);
    // Lets go of the result and of every node (a model reset). The header
    // labels stay.
    void releaseResult();

    const std::shared_ptr<const ResultTree> &tree() const { return m_tree; }
    const std::shared_ptr<const ResultSummary> &summary() const { return m_summary; }
    // The scanned folder's row (its first column); invalid without a result.
    QModelIndex topIndex() const;

    // The record of a row's folder; ResultTree::kNoRoom for an index that is no folder row.
    ResultTree::Index recordOf(const QModelIndex &index) const;
    // The row (first column) of parent's subfolder record; invalid when it has none.
    QModelIndex childOfRecord(const QModelIndex &parent, ResultTree::Index record) const;

    // The folders whose rows have been asked for: the nodes made.
    std::size_t nodeCount() const { return m_nodes.size() - 1; }
    // The memory the nodes hold, in bytes.
    std::size_t memoryBytes() const;

    // The nine labels, as QStandardItemModel's function of the same name sets them.
    void setHorizontalHeaderLabels(const QStringList &labels);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    // Orders every folder's rows made so far by column's values as shown
    // (DisplayRole), as QStandardItemModel::sort orders its items: a stable
    // sort, numbers as numbers, texts case-sensitively. Rows made later come
    // in the order every sort so far would have left them. Expanded rows,
    // the selection and every other persistent index follow their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // One row of a node: the folder record it shows, its figures, whether it
    // has rows below (the view asks that of every row it lays out), and the
    // node of that folder once its rows have been asked for.
    struct Row
    {
        const FolderFigures *figures;   // nullptr for a scanned folder without figures
        ResultTree::Index record;
        quint32 node : 31;              // in m_nodes; kNoNode until made
        quint32 hasRows : 1;
    };
    static constexpr quint32 kNoNode = 0x7FFFFFFF;
    static Row makeRow(const FolderFigures *figures, ResultTree::Index record)
    {
        return {figures, record, kNoNode, figures && figures->subfolderRows > 0 ? 1u : 0u};
    }
    struct Node
    {
        const FolderFigures *figures;   // its folder's; nullptr for the root
        ResultTree::Index record;       // kNoRoom for the root above the scanned folder's row
        int row;                        // its folder's row in the parent node
        Node *parent;                   // nullptr for the root
        std::vector<Row> rows;          // in their current order
    };

    // The node an index's row is in; nullptr for an index of no row here.
    Node *nodeOf(const QModelIndex &index) const;
    // The node of parent's row, made (with its rows in order) when it was not yet.
    Node *childNode(const Node &parent, int row) const;
    const Row *rowAt(const QModelIndex &index) const;
    struct SortScratch;
    // Puts the places of node's rows in scratch.byRecord, in the order of their records.
    void orderByRecord(const Node &node, SortScratch &scratch) const;
    // Sorts node's rows stably by column; newRowOf, when given, gets each
    // row's new place by its old one.
    void sortRows(Node &node, int column, Qt::SortOrder order, int *newRowOf, SortScratch &scratch) const;
    static quint64 sizeOf(const FolderFigures *figures) { return figures ? figures->size : 0; }
    QVariant cell(const Node &parent, const Row &row, int column, int role) const;
    // The row's path as shown (native false) or as raw bytes (native true).
    QVariant pathOf(const Node &parent, const Row &row, bool native) const;
    QVariant iconOf(const Node &parent, const Row &row) const;
    // folderRow() of a row, kept for the next reads of the same row.
    const FolderRow &folderRowOf(const Node &parent, const Row &row) const;

    std::shared_ptr<const ResultTree> m_tree;
    std::shared_ptr<const ResultSummary> m_summary;
    Icons m_icons;
    QIcon m_rowFolderIcon;   // the folder icon of the rows below the scanned folder's
    QString m_oneDrivePath;
    QList<QVariant> m_headers;   // by section; invalid where none was set
    // The sorts so far, oldest first, each column once (a later sort on a
    // column makes its earlier ones irrelevant).
    std::vector<std::pair<int, Qt::SortOrder>> m_sorts;
    // Node 0 is the root, whose one row is the scanned folder's. A deque keeps
    // the nodes in place as more are made, and lets them go without recursion.
    mutable std::deque<Node> m_nodes;
    // The last rows read whole, by record: a view reads a row's cells in turn.
    struct CachedRow
    {
        ResultTree::Index record = ResultTree::kNoRoom;
        FolderRow row;
    };
    mutable std::vector<CachedRow> m_rowCache;
};

// The Data Files tab's rows: one per enabled category of catalogue, with its
// icon (by catalogue position), its total and the sort keys, in catalogue order.
void fillDataFilesModel(QStandardItemModel &model, const ResultSummary &summary,
                        const QList<TFileTypeCategory> &catalogue, const QList<QIcon> &categoryIcons);

} // namespace DiskUsageGlobal
