// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <QImage>
#include <QList>
#include <QTimer>
#include <QWidget>

#include "filetypecatalogue.h"
#include "resulttree.h"
#include "treemaplayout.h"
#include "treemaprenderer.h"
#include "treemaprenderthread.h"

// A treemap of one folder of a result: cushion-shaded tiles, files coloured by
// their category. Images are made on a thread of its own; a newer request (a
// new size, root or palette) supersedes the one being made, and meanwhile the
// last image is shown, scaled to the widget. The GUI thread only paints the
// finished image and the selection's outline. The image and its tiles (16 bytes
// each) are let go by clear() and whenever the widget is hidden, and made again
// when it is shown.
//
// The mouse and the keys work as in a tree: a click selects the entry under
// it; a double-click on a folder's own area makes that folder the root, on a
// file the root's subfolder that holds it (one level down at a time); the
// arrow keys move the selection among its siblings (Left and Up to the larger,
// Right and Down to the smaller: the tiles' order); Enter
// makes a selected folder the root and Backspace goes up a level. An entry too
// small to draw is outlined by its nearest drawn folder, and the arrows move
// among that folder's siblings.
class TreemapView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TreemapView)

public:
    static constexpr quint32 kNoEntry = TreemapLayout::kNoEntry;

    explicit TreemapView(QWidget *parent = nullptr);
    // Stops the image in hand and waits for its thread.
    ~TreemapView() override;

    // Shows result (shared with its other readers; kept until clear() or the
    // next result) from its top folder. categories sort its files into colours,
    // by catalogue position as in the scan. Drops the selection.
    // summary: what the tiles count (the result's measure, links once); none:
    // file sizes.
    void setResult(std::shared_ptr<const DiskUsageGlobal::ResultTree> result,
                   const QList<DiskUsageGlobal::TFileTypeCategory> &categories,
                   std::shared_ptr<const DiskUsageGlobal::ResultSummary> summary = {});
    // Shows folder, a folder record of the result, and what is below it; any
    // other record is ignored. The last image stays until the new one is made.
    void setRootFolder(quint32 folder);
    quint32 rootFolder() const { return m_root; }
    // Outlines record's tile or, when it is too small to draw, its nearest drawn
    // folder's (that one found on the image's thread). kNoEntry selects nothing.
    void setSelectedEntry(quint32 record);
    quint32 selectedEntry() const { return m_selected; }
    // Lets go of the result, the image and the tiles.
    void clear();

    // The image shown: null until the first is made, and after clear() or hiding.
    const QImage &image() const { return m_image; }
    // Its tiles, in its pixels.
    const TreemapLayout &layout() const { return m_layout; }
    // Where record's tile is shown in the widget; a null rectangle when it is not drawn.
    QRect entryRect(quint32 record) const;
    // Where the selection's outline goes; a null rectangle when there is none.
    QRect selectionRect() const;
    // The tool tip for pos (in the widget): the path of the entry there and its
    // size; empty where there is no tile.
    QString toolTipAt(const QPoint &pos) const;
    // The record whose tile is at pos (in the widget); kNoEntry where there is none.
    quint32 recordAt(const QPoint &pos) const;
    // The records from the top of the result down to record, both included,
    // when they are known without a search: for the root, the folders on its
    // way and every entry drawn in the image shown; empty otherwise.
    std::vector<quint32> knownPathTo(quint32 record) const;
    // The memory held for what is shown: the image and its tiles.
    std::size_t memoryBytes() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The user picked an entry: clicked its tile, or moved to it with the arrow keys.
    void entryClicked(quint32 record);
    // The user made folder the root (the view has already done so): a
    // double-click, Enter on it, or Backspace from one of its subfolders.
    void folderActivated(quint32 folder);
    // The user pressed Backspace (the view goes up itself when it can).
    void rootUpRequested();
    // A new image is shown.
    void imageReady();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct RenderKey
    {
        quint32 root = 0;
        QSize size;
        TreemapColours colours;
        bool operator==(const RenderKey &other) const
        {
            return root == other.root && size == other.size && colours == other.colours;
        }
    };

    void requestRender();
    void postRender();
    void takeRendering();
    void takePath();
    void releaseImage();
    void lookUpSelection();
    void selectTile(int tile);
    void zoomInto(int tile);
    void moveSelection(int step);
    void activateSelection();
    void goUp();
    // The records from the top down to the tile's record.
    std::vector<quint32> recordsTo(int tile) const;
    QSize pixelSize() const;
    QPoint toImage(const QPoint &point) const;
    QRect toWidget(const QRect &rect) const;

    TreemapRenderThread m_thread;
    QTimer m_renderTimer;   // gathers the requests of one pass of the event loop
    std::shared_ptr<const DiskUsageGlobal::ResultTree> m_tree;
    std::shared_ptr<const DiskUsageGlobal::ResultSummary> m_summary;
    QList<DiskUsageGlobal::TFileTypeCategory> m_categories;
    quint32 m_root = DiskUsageGlobal::ResultTree::kRoot;
    std::vector<quint32> m_rootPath;   // top to m_root; empty while it is looked up
    quint32 m_selected = kNoEntry;
    int m_selectedTile = -1;           // its tile, or its nearest drawn folder's; -1 for none

    // What is shown.
    QImage m_image;
    TreemapLayout m_layout;
    std::vector<quint32> m_shownPath;   // top to the layout's root

    // The latest request, its numbers and its pixel ratio.
    bool m_posted = false;
    RenderKey m_postedKey;
    quint64 m_latestRender = 0;
    qreal m_latestRatio = 1;
    quint64 m_latestSearch = 0;
};
