// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QStandardItem>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "diskusageglobal.h"
#include "folderstate.h"
#include "resultcolumns.h"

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

// The RawSize cell of a complete folder row. A sort by size compares two such
// cells by the sizes they keep beside their data, not by looking up and
// copying both cells' values as QStandardItem does, which is most of the time
// a sort of a large tree takes. It orders cells exactly as QStandardItem would
// when both hold a size set through setData() and the model sorts by
// Qt::DisplayRole (its default); otherwise it leaves the comparison to it.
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

// What the walk knows of a folder's General row: everything the row's cells
// show, as plain figures and raw names, so that a row costs the walk no cells.
struct TFolderRow
{
    enum class Icon : quint8 { None, Folder, Cloud };
    // One of the folder's largest items; its raw name is in largestNames.
    struct Largest
    {
        qint64 size = 0;
        quint32 nameOffset = 0;
        quint32 nameLength = 0;
        ItemKind kind = ItemKind::File;
    };

    int depth = 0;                 // 0 for the scanned folder, whose row already exists
    // false: the walk stopped before it went into the folder, whose row stays as
    // it was made (name, "Column 2 Text", path, empty cells).
    bool complete = true;
    // Handed over after the walk was stopped: one of the folders on its path,
    // with partial totals (or, not complete, just created).
    bool afterStop = false;
    Icon icon = Icon::None;
    // Not Listed: the folder could not be read or was not entered; its row
    // gets the icon and tool tip that say so.
    TListResult status;
    // The folders below it, at any depth, that could not be read
    // (TListResult::unreadable()); its row's tool tip counts them.
    int unreadableBelow = 0;
    QString name;
    QByteArray rawName;            // the name's bytes when decoding loses them, else empty
    quint64 size = 0;
    int fileCount = 0;
    int folderCount = 0;
    int index = 0;                 // the completion number
    int childRows = 0;             // rows of subfolders, placed before this one
    int largestCount = 0;          // at most kLargestItems, largest first
    std::array<Largest, kLargestItems> largest{};
    std::string largestNames;

    std::string_view largestName(const Largest &item) const
    {
        return std::string_view(largestNames).substr(item.nameOffset, item.nameLength);
    }
};

// The cell at (row, column) of parent, made when it does not exist yet (cells
// past the ones a row was created with come into being when first written).
QStandardItem *cellAt(QStandardItem *parent, int row, int column);

// Makes the General rows on threads of their own while the walk goes on.
// Nine cells per folder, each filled through QStandardItem's role bookkeeping,
// cost several times what listing and adding up the folder costs the walk.
// Cells are made from the figures the walk hands over, by several threads at
// once since rows do not depend on each other; one more thread then puts the
// rows in place, in the order they were handed over.
//
// Rows come in the order folders are complete (a folder after everything in
// it), which is the order the walk met them among their siblings, so each row
// joins its parent's item in that order. A parent's item is made when its first
// subfolder's row arrives and joins its own parent's item at once, empty, as
// its parent's last row (every sibling before it is complete by then); its
// other cells fill that row when its own figures arrive. An item that joins
// its parent with children makes Qt visit the whole subtree below it, so
// joining every folder when complete would cost the depth for every row. The
// direct subfolders of the scanned folder are built outside any model and
// join it when complete, each subtree visited once. The scanned folder's row
// is the one given, in its model.
class FolderRowBuilder
{
public:
    // topRow: the scanned folder's cells (at least its first), already in a
    // model. cellThreads: the threads that make cells, at least one. stop: the
    // scan's stop flag (may be nullptr). Once the builder sees it set, it
    // makes and places no more rows of those handed over before the walk
    // stopped: they are let go, with what was made for them and the rows
    // placed below them outside the model. Only the rows of the folders on
    // the walk's path when it stopped (afterStop), which carry their partial
    // totals, are still placed, and the scanned folder's row, which is in the
    // model, gets its figures whatever happens.
    FolderRowBuilder(const QList<QStandardItem *> &topRow, const QIcon &folderIcon, const QIcon &cloudIcon,
                     int cellThreads, const std::atomic_bool *stop = nullptr);
    // Finishes (see finish()).
    ~FolderRowBuilder();

    // The number of cell-making threads for the processors this process may use.
    static int cellThreadsByMachine();

    // Icons for the rows of folders that could not be read and of folders not
    // entered on purpose (null: such rows keep the folder icon). Call before add().
    void setStatusIcons(const QIcon &unreadable, const QIcon &notEntered);

    // Rows join their parents largest first: in the order a stable descending
    // sort by RawSize leaves them, exactly, so the model needs no sort of its
    // own once finish() returns. When a direct subfolder of the scanned folder
    // is complete, one more thread sorts its subtree, outside the model and
    // while the walk goes on, and joins it to the scanned folder's item where
    // that sort would put it among the rows there. After a stop, subtrees join
    // unsorted. Call before add().
    void setLargestFirst(bool largestFirst);

    // The next row to fill in; it is handed over at the next add() or finish().
    // Its buffers may hold an earlier row's text: set every field.
    TFolderRow &add();
    // Hands over what is left and returns when every row is in place. Rows
    // can no longer be added.
    void finish();

private:
    struct Batch
    {
        std::vector<TFolderRow> rows;
        std::vector<std::array<QStandardItem *, 9>> cells;   // by row; made by a cell thread
        std::vector<char> rowMade;   // by row: its cells were made (not after a stop)
        std::size_t count = 0;
        bool made = false;
    };

    void handOver();
    void makeCellsLoop();
    void placeRowsLoop();
    void makeCells(const TFolderRow &row, std::array<QStandardItem *, 9> &cells, QString &text) const;
    void placeRow(TFolderRow &row, std::array<QStandardItem *, 9> &cells);
    void dropRow(TFolderRow &row, std::array<QStandardItem *, 9> &cells, bool made);
    bool stopRequested() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    void completeTopRow(const TFolderRow &row);
    void joinLargestFirstLoop();
    static int largestFirstRow(const QStandardItem *parent, const QStandardItem *sizeCell);
    // Gives a row's Name cell its icon and its tool tip (statusToolTip).
    void setIcon(const TFolderRow &row, QStandardItem *item) const;
    // What the pointer resting on a folder's row shows: why the folder was not
    // (or not completely) read, then, on a line of its own, how many folders
    // below it could not be read; empty when neither applies.
    static QString statusToolTip(const TFolderRow &row);
    static void setStatusToolTips(const QString &toolTip, const std::array<QStandardItem *, 4> &cells);
    QStandardItem *openItem(int depth);

    const QList<QStandardItem *> m_topRow;
    const QIcon m_folderIcon;
    const QIcon m_cloudIcon;
    const std::atomic_bool *const m_stop;
    QIcon m_unreadableIcon;
    QIcon m_notEnteredIcon;
    bool m_largestFirst = false;

    // The walk's side.
    std::unique_ptr<Batch> m_filling;

    // Shared, under m_mutex. Every batch handed over is in m_inOrder until its
    // rows are placed, and in m_toMake until a cell thread takes it.
    std::mutex m_mutex;
    std::condition_variable m_toMakeChanged;   // a batch to make, or the walk is done
    std::condition_variable m_madeChanged;     // a batch was made, or the walk is done
    std::condition_variable m_placedChanged;   // room for one more batch
    std::deque<Batch *> m_toMake;
    std::deque<std::unique_ptr<Batch>> m_inOrder;
    std::vector<std::unique_ptr<Batch>> m_empty;
    bool m_done = false;
    // The direct subfolders' rows to sort and join, with the levels below them.
    struct ToJoin
    {
        QList<QStandardItem *> cells;
        int levels = 0;
    };
    std::condition_variable m_joinChanged;   // a row to join, one joined, or every row placed
    std::deque<ToJoin> m_toJoin;
    bool m_joining = false;   // the joining thread is sorting or joining one
    bool m_allPlaced = false;

    // The placing thread's side: the item of the folder being filled at each
    // depth, nullptr where none of its subfolders has a row yet.
    std::vector<QStandardItem *> m_open;
    QList<QStandardItem *> m_rowBuffer;
    int m_deepestPlaced = 0;   // the deepest row placed since the last direct subfolder's
    bool m_stopSeen = false;   // the placing thread's: rows handed over before the stop are let go

    std::vector<std::thread> m_cellThreads;
    std::thread m_placeThread;
    std::thread m_joinThread;   // with setLargestFirst(true)
};

} // namespace DiskUsageGlobal
