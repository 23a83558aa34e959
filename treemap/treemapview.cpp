// SPDX-License-Identifier: GPL-3.0-or-later
#include "treemapview.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QDir>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QToolTip>

#include "direnum.h"
#include "diskusageglobal.h"

using DiskUsageGlobal::ResultTree;

// The constructor ties the drawing cycle together: whatever changes the picture calls
// requestRender(), the timer then runs postRender(), which hands a request to m_thread, and the
// thread's signals bring the view back to takeRendering() and takePath() to collect what was made.
TreemapView::TreemapView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before painting, so paintEvent() has to cover the whole
    // widget, with the image or with a plain fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_renderTimer.setSingleShot(true);
    // With a zero interval the timer fires once the events already waiting are dealt with, so a
    // resize and a root change in the same pass cost one image.
    m_renderTimer.setInterval(0);
    connect(&m_renderTimer, &QTimer::timeout, this, &TreemapView::postRender);
    connect(&m_thread, &TreemapRenderThread::renderingReady, this, &TreemapView::takeRendering,
            Qt::QueuedConnection);
    connect(&m_thread, &TreemapRenderThread::pathReady, this, &TreemapView::takePath, Qt::QueuedConnection);
}

TreemapView::~TreemapView()
{
    // The tree goes to the thread before stop(), because nothing can be handed over once the
    // thread has ended.
    m_thread.release(std::move(m_tree));
    m_thread.stop();
}

void TreemapView::setResult(std::shared_ptr<const ResultTree> result,
                            const QList<DiskUsageGlobal::TFileTypeCategory> &categories,
                            std::shared_ptr<const DiskUsageGlobal::ResultSummary> summary)
{
    m_summary = std::move(summary);
    if (!result || result->isEmpty()) {
        clear();
        return;
    }
    // This also resets m_posted. RenderKey does not hold the tree, so otherwise a new result with
    // the same root, size and colours would pass for the one already shown.
    releaseImage();
    m_thread.release(std::move(m_tree));
    m_tree = std::move(result);
    m_categories = categories;
    m_root = ResultTree::kRoot;
    m_rootPath = {ResultTree::kRoot};
    m_selected = kNoEntry;
    m_selectedTile = -1;
    requestRender();
}

void TreemapView::setRootFolder(quint32 folder)
{
    // The range test has to come before entry(), which is given only record numbers below size().
    if (!m_tree || folder >= m_tree->size() || !m_tree->entry(folder).isFolder() || folder == m_root)
        return;
    // The result is empty when the way to folder is not known; the request then carries an empty
    // path and takeRendering() fills in m_rootPath from the thread's answer.
    m_rootPath = knownPathTo(folder);
    m_root = folder;
    requestRender();
}

void TreemapView::setSelectedEntry(quint32 record)
{
    m_selected = record;
    m_selectedTile = -1;
    // Without a layout there is nothing to look in yet: m_selected goes along with the next
    // request and takeRendering() sets the tile.
    if (record != kNoEntry && !m_layout.isEmpty()) {
        m_selectedTile = m_layout.tileOf(record);
        if (m_selectedTile < 0)
            lookUpSelection();
    }
    update();
}

void TreemapView::clear()
{
    releaseImage();
    m_thread.release(std::move(m_tree));
    m_categories.clear();
    m_root = ResultTree::kRoot;
    m_rootPath.clear();
    m_selected = kNoEntry;
    m_selectedTile = -1;
    update();
}

QRect TreemapView::entryRect(quint32 record) const
{
    const int tile = m_layout.tileOf(record);
    return tile < 0 ? QRect() : toWidget(m_layout.tile(tile).rect());
}

QRect TreemapView::selectionRect() const
{
    if (m_selectedTile < 0 || m_selectedTile >= m_layout.tileCount())
        return {};
    return toWidget(m_layout.tile(m_selectedTile).rect());
}

quint32 TreemapView::recordAt(const QPoint &pos) const
{
    const int tile = m_layout.tileAt(toImage(pos));
    return tile < 0 ? kNoEntry : m_layout.tile(tile).record();
}

QString TreemapView::toolTipAt(const QPoint &pos) const
{
    const int tile = m_layout.tileAt(toImage(pos));
    if (!m_tree || tile < 0)
        return {};
    // The names from the top down, one separator between two, none added after
    // a name that ends in one (a root such as "/" or "C:\").
    std::string path;
    for (const quint32 record : recordsTo(tile)) {
        const char last = path.empty() ? '\0' : path.back();
        if (!path.empty() && last != '/' && last != char(DiskUsageGlobal::kPathSeparator.unicode()))
            path += char(DiskUsageGlobal::kPathSeparator.unicode());
        path += m_tree->name(record);
    }
    const TreemapTile &shown = m_layout.tile(tile);
    // A file's size is its record's; a folder's is the sum the layout kept.
    const quint64 size = shown.isFolder() ? shown.size()
        : m_summary                           ? m_summary->countedSize(*m_tree, shown.record())
                                              : m_tree->entry(shown.record()).size();
    QString text = QDir::toNativeSeparators(DiskUsageGlobal::decodeFileName(path)) + QLatin1Char('\n')
        + DiskUsageGlobal::sizeToText(qint64(size));
    // The pointer is null for a folder or without a summary, so the extra line appears only for a
    // file for which countedAt() gives a place.
    if (const QString *at = !shown.isFolder() && m_summary ? m_summary->countedAt(shown.record()) : nullptr)
        text += QLatin1Char('\n') + tr("Hard link: its bytes are counted at %1").arg(*at);
    if (shown.isFolder()) {
        const QString reason = DiskUsageGlobal::folderStateText(m_tree->listResult(shown.record()));
        if (!reason.isEmpty())
            text += QLatin1Char('\n') + reason;
    }
    return text;
}

std::size_t TreemapView::memoryBytes() const
{
    return std::size_t(m_image.sizeInBytes()) + m_layout.memoryBytes();
}

QSize TreemapView::sizeHint() const
{
    return QSize(480, 320);
}

QSize TreemapView::minimumSizeHint() const
{
    return QSize(64, 48);
}

bool TreemapView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            // Ignoring the event lets Qt offer it to the parent widget, which may have a tool tip
            // of its own.
            event->ignore();
        } else {
            // Shown while the pointer stays on the tile.
            const int tile = m_layout.tileAt(toImage(help->pos()));
            QToolTip::showText(help->globalPos(), text, this, toWidget(m_layout.tile(tile).rect()));
        }
        return true;
    }
    return QWidget::event(event);
}

void TreemapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_image.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::Base));
    } else {
        // Scaled while a new size's image is being made; without smoothing, so
        // that painting stays quick.
        painter.drawImage(rect(), m_image);
    }
    const QRect selection = selectionRect();
    // A very small tile can shrink to an empty rectangle when scaled to the widget, and then no
    // outline is drawn.
    if (!selection.isEmpty()) {
        // The palette's highlight, with a line of its text colour inside so it
        // shows on any tile.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        // The pen is 2 wide and centred on its path, so moving in by 1 keeps it inside the tile.
        // For a tile 10 wide it covers pixels 0-1 and 8-9, and the inner line below falls on 2 and
        // 7.
        painter.drawRect(QRectF(selection).adjusted(1, 1, -1, -1));
        if (selection.width() > 6 && selection.height() > 6) {
            painter.setPen(QPen(palette().color(QPalette::HighlightedText), 1));
            painter.drawRect(selection.adjusted(2, 2, -3, -3));
        }
    }
}

void TreemapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    requestRender();
}

void TreemapView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // hideEvent() let the image go and reset m_posted, so this request is not skipped as a repeat.
    // The selected record outlives hiding, and its tile is found again with the new image.
    requestRender();
}

void TreemapView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    releaseImage();
}

void TreemapView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The outline's colours at once; the image's when it is made again
        // (only if its background or marks change).
        update();
        requestRender();
    }
}

void TreemapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int tile = m_layout.tileAt(toImage(event->position().toPoint()));
    if (tile < 0)
        return;
    // The selection is set before the signal, so a slot that reads selectedEntry() already gets
    // the new record.
    selectTile(tile);
    Q_EMIT entryClicked(m_layout.tile(tile).record());
}

void TreemapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // A folder's own area opens that folder; a file, the root's subfolder that
    // holds it, so that a map is explored one level at a time.
    const int tile = m_layout.tileAt(toImage(event->position().toPoint()));
    if (tile > 0 && m_layout.tile(tile).isFolder()) {
        zoomInto(tile);
        return;
    }
    // The path starts at the layout's root, tile 0, so path[1] is the root's child. A file with
    // the path {0, 4, 9} opens tile 4; one directly in the root, such as {0, 3}, opens nothing,
    // since tile 3 is not a folder.
    const std::vector<int> path = m_layout.tilePath(tile);
    if (path.size() >= 2 && m_layout.tile(path[1]).isFolder())
        zoomInto(path[1]);
}

void TreemapView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        moveSelection(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        moveSelection(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activateSelection();
        break;
    case Qt::Key_Backspace:
        goUp();
        break;
    default:
        // The base class ignores the key so that it can reach the parent; returning here keeps
        // accept() from undoing that.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TreemapView::requestRender()
{
    // Starting a timer that is already running restarts it, so repeated calls still lead to a
    // single postRender().
    m_renderTimer.start();
}

void TreemapView::postRender()
{
    // A hidden view asks for nothing; showEvent() makes the request again.
    if (!m_tree || m_tree->isEmpty() || !isVisible())
        return;
    const QSize size = pixelSize();
    if (size.isEmpty())
        return;
    RenderKey key{m_root, size, TreemapColours::forPalette(palette())};
    // m_posted says whether m_postedKey means anything: it is false before the first request and
    // after releaseImage().
    if (m_posted && key == m_postedKey)
        return;   // shown already, or on its way
    TreemapRenderThread::Request request;
    request.tree = m_tree;
    request.summary = m_summary;
    request.root = m_root;
    request.size = size;
    request.categories = m_categories;
    request.colours = key.colours;
    request.rootPath = m_rootPath;
    request.selected = m_selected;
    // The number is kept so that takeRendering() can tell this request's image from an earlier one
    // that was finished but not yet taken.
    m_latestRender = m_thread.render(std::move(request));
    m_latestRatio = devicePixelRatioF();
    m_postedKey = std::move(key);
    m_posted = true;
}

void TreemapView::takeRendering()
{
    std::optional<TreemapRenderThread::Rendering> done = m_thread.takeRendering();
    if (!done || done->request != m_latestRender)
        return;
    m_image = std::move(done->rendering.image);
    m_image.setDevicePixelRatio(m_latestRatio);
    m_layout = std::move(done->rendering.layout);
    m_shownPath = std::move(done->rootPath);
    // m_root can have moved on while the timer for its own request is still waiting; this image's
    // path then belongs to the old root and must not be stored as the new one's.
    if (m_rootPath.empty() && done->root == m_root)
        m_rootPath = m_shownPath;
    m_selectedTile = -1;
    if (m_selected != kNoEntry) {
        // The thread looked up the entry selected when the request was posted. If the selection
        // has changed since, its answer is for another record and the new layout is asked instead.
        m_selectedTile = done->selected == m_selected ? done->selectedTile : m_layout.tileOf(m_selected);
        if (m_selectedTile < 0)
            lookUpSelection();
    }
    update();
    Q_EMIT imageReady();
}

void TreemapView::takePath()
{
    std::optional<TreemapRenderThread::FoundPath> found = m_thread.takePath();
    // An answer counts only if it is the latest search's, starts at the root of the layout now
    // shown and is for the entry still selected; otherwise its steps would not match these tiles.
    if (!found || found->request != m_latestSearch || m_layout.isEmpty() || found->from != m_layout.root()
        || found->record != m_selected || found->path.empty())
        return;
    // Down the drawn tiles of the path, as far as they go.
    int current = 0;
    // path[0] is the layout's root, which is tile 0, so the walk starts at level 1. For {5, 12,
    // 40} with 12 drawn and 40 not, it ends on 12's tile; if not even 12 is drawn, the root's tile
    // is outlined.
    for (std::size_t level = 1; level < found->path.size(); ++level) {
        const int child = m_layout.childTileOf(current, found->path[level]);
        if (child < 0)
            break;
        current = child;
    }
    m_selectedTile = current;
    update();
}

void TreemapView::releaseImage()
{
    m_thread.cancelRendering();
    m_thread.cancelPathSearch();
    // A request still waiting is dropped too, so a caller that wants a new image must call
    // requestRender() after this, as setResult() does.
    m_renderTimer.stop();
    m_posted = false;
    m_image = QImage();
    m_layout.clear();
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<quint32>().swap(m_shownPath);
    m_selectedTile = -1;
}

void TreemapView::lookUpSelection()
{
    if (!m_tree || m_layout.isEmpty() || m_selected == kNoEntry)
        return;
    m_latestSearch = m_thread.findPath({m_tree, m_layout.root(), m_selected});
}

void TreemapView::selectTile(int tile)
{
    m_selected = m_layout.tile(tile).record();
    m_selectedTile = tile;
    update();
}

void TreemapView::zoomInto(int tile)
{
    const quint32 folder = m_layout.tile(tile).record();
    if (folder == m_root)
        return;
    // The path is built from the tiles shown, so it needs no search even for a folder several
    // levels down.
    m_rootPath = recordsTo(tile);
    if (m_rootPath.empty() || m_rootPath.front() != ResultTree::kRoot)
        m_rootPath.clear();   // the shown root's own path is still being looked up
    m_root = folder;
    requestRender();
    Q_EMIT folderActivated(folder);
}

void TreemapView::moveSelection(int step)
{
    if (m_layout.isEmpty())
        return;
    int target = -1;
    // With no tile selected, or the root's own, there are no siblings to move among, so the first
    // arrow key goes to the root's first child.
    if (m_selectedTile <= 0)
        target = m_layout.firstChildTile(0);
    else
        target = step < 0 ? m_layout.previousSiblingTile(m_selectedTile) : m_layout.nextSiblingTile(m_selectedTile);
    if (target < 0)
        return;
    selectTile(target);
    Q_EMIT entryClicked(m_selected);
}

void TreemapView::activateSelection()
{
    if (!m_tree || m_selected == kNoEntry || m_selected == m_root)
        return;
    // m_selectedTile may belong to the nearest drawn folder instead of the entry itself, so the
    // records are compared before the tile is opened.
    if (m_selectedTile > 0 && m_layout.tile(m_selectedTile).record() == m_selected) {
        if (m_layout.tile(m_selectedTile).isFolder())
            zoomInto(m_selectedTile);
        return;
    }
    // A folder too small to have a tile can still be opened, by its record alone.
    if (m_selected < m_tree->size() && m_tree->entry(m_selected).isFolder()) {
        const quint32 folder = m_selected;
        setRootFolder(folder);
        Q_EMIT folderActivated(folder);
    }
}

void TreemapView::goUp()
{
    if (!m_tree)
        return;
    Q_EMIT rootUpRequested();
    // While the root's path is still being looked up m_rootPath is empty, and the signal above is
    // all that happens.
    if (m_root == ResultTree::kRoot || m_rootPath.size() < 2)
        return;
    // The path ends with the root itself, so its parent is second to last: for {kRoot, 3, 8} it is
    // 3. setRootFolder() then finds 3 on the same path and keeps {kRoot, 3} without a search.
    const quint32 parent = m_rootPath[m_rootPath.size() - 2];
    setRootFolder(parent);
    Q_EMIT folderActivated(parent);
}

std::vector<quint32> TreemapView::knownPathTo(quint32 record) const
{
    if (record == ResultTree::kRoot)
        return {ResultTree::kRoot};
    const auto onPath = std::find(m_rootPath.begin(), m_rootPath.end(), record);
    if (onPath != m_rootPath.end())
        return std::vector<quint32>(m_rootPath.begin(), onPath + 1);
    const int tile = m_layout.tileOf(record);
    if (tile < 0)
        return {};
    std::vector<quint32> path = recordsTo(tile);
    // A path that begins at the layout's root instead of the top is only part of the way, so it is
    // reported as unknown.
    if (path.empty() || path.front() != ResultTree::kRoot)
        return {};
    return path;
}

std::vector<quint32> TreemapView::recordsTo(int tile) const
{
    // m_shownPath already ends with the layout's root, which is why the loop below skips the first
    // tile. With {kRoot, 3} shown and tiles for records 3, 8 and 20, the result is {kRoot, 3, 8,
    // 20}.
    std::vector<quint32> records = m_shownPath;
    const std::vector<int> tiles = m_layout.tilePath(tile);
    // When the shown root's path is not known the list starts at that root, so callers that need
    // the full path check that its front is kRoot.
    if (records.empty() && !tiles.empty())
        records.push_back(m_layout.tile(0).record());
    for (std::size_t i = 1; i < tiles.size(); ++i)
        records.push_back(m_layout.tile(tiles[i]).record());
    return records;
}

QSize TreemapView::pixelSize() const
{
    const qreal ratio = devicePixelRatioF();
    const QSize size(qRound(width() * ratio), qRound(height() * ratio));
    // A widget with more pixels than a tile's coordinates allow gets a smaller image, which is
    // stretched when painted; toImage() and toWidget() scale by the real sizes, so positions still
    // agree.
    return size.boundedTo(QSize(TreemapTile::kMaxSide, TreemapTile::kMaxSide));
}

QPoint TreemapView::toImage(const QPoint &point) const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return QPoint(-1, -1);
    // Multiplying first, in 64 bits, keeps precision without overflow: x 100 in a widget 400 wide
    // over an image 600 wide gives 150. This also holds while an old image is shown at a new size.
    return QPoint(int(qint64(point.x()) * m_image.width() / width()),
                  int(qint64(point.y()) * m_image.height() / height()));
}

QRect TreemapView::toWidget(const QRect &rect) const
{
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0)
        return {};
    const auto x = [&](int value) { return int(qint64(value) * width() / m_image.width()); };
    const auto y = [&](int value) { return int(qint64(value) * height() / m_image.height()); };
    // The far edges are scaled as the next tile's start, less 1 because QRect's corners are
    // inclusive, so neighbours neither overlap nor leave a gap. At 600 to 400, a tile at 150 that
    // is 75 wide covers 100 to 149, and the next, at 225, starts at 150.
    return QRect(QPoint(x(rect.left()), y(rect.top())),
                 QPoint(x(rect.left() + rect.width()) - 1, y(rect.top() + rect.height()) - 1));
}
