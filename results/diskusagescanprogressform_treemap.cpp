// SPDX-License-Identifier: GPL-3.0-or-later
// The General tab's treemap: below the tree and the breakdown in a splitter,
// of the folder selected in the tree, its tiles and the tree's rows kept in
// step both ways. Its button shows or hides it; the button's state and the
// treemap's height are kept in the settings store.
#include "diskusagescanprogressform.h"
#include "ui_diskusagescanprogressform.h"

#include <algorithm>
#include <vector>

#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "filetypecatalogue.h"
#include "resultcolumns.h"
#include "settingsstore.h"
#include "treemaplayout.h"
#include "treemaplegend.h"
#include "treemapview.h"

using namespace DiskUsageGlobal;

namespace {

const QString kTreemapVisible = QStringLiteral("TreemapVisible");
const QString kTreemapHeight = QStringLiteral("TreemapHeight");
// The treemap's height in pixels when none is stored, and the range a stored
// one is brought into: a few rows of tiles at least, and no more than any
// screen has. The splitter then leaves the tree's row its own minimum too.
constexpr quint32 kDefaultTreemapHeight = 240;
constexpr quint32 kMinimumTreemapHeight = 80;
constexpr quint32 kMaximumTreemapHeight = 8192;

constexpr quint32 kNoEntry = TreemapView::kNoEntry;

} // namespace

// Everything the page's treemap needs besides its view: the splitter and the
// settings behind it, and the link between the tiles and the tree's rows.
class DiskUsageScanProgressForm::TreemapPane final : public QObject
{
public:
    TreemapPane(DiskUsageScanProgressForm *page, QHBoxLayout *buttons, QLayout *row);

    QSplitter *splitter() const { return m_splitter; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showResult();
    void changeResult();
    void releaseResult();
    void setShown(bool shown);
    void applyHeight();
    void rowSelected();
    void entryClicked(quint32 record);
    void folderActivated(quint32 folder);
    void selectRow(const QModelIndex &row);

    // The record of a General row's folder; kNoEntry for no folder's row.
    quint32 recordOfRow(const QModelIndex &row) const;
    // The General row of record's folder (a file's is the folder that holds
    // it), its rows on the way expanded; invalid when there is none.
    QModelIndex rowOfRecord(quint32 record);

    DiskUsageScanProgressForm *const m_page;
    QSplitter *m_splitter = nullptr;
    QWidget *m_pane = nullptr;   // the view and its legend
    TreemapView *m_view = nullptr;
    TreemapLegend *m_legend = nullptr;
    // The row of the treemap's root; let go before the release thread takes the model.
    QPersistentModelIndex m_rootRow;
    // The result the view was given, to tell a changed one by (never read through).
    const ResultTree *m_shownTree = nullptr;
    int m_height = int(kDefaultTreemapHeight);   // as chosen; the pane may have less room
    bool m_dragged = false;                      // the handle moved since it was pressed
    bool m_followingTiles = false;               // the tree's selection is being moved to a tile's row
    // The root when the rows began to go for a changed result; kNoEntry otherwise.
    quint32 m_rootBeforeChange = kNoEntry;
};

QWidget *DiskUsageScanProgressForm::createTreemap(QHBoxLayout *buttons, QLayout *row)
{
    treemapPane = new TreemapPane(this, buttons, row);
    return treemapPane->splitter();
}

DiskUsageScanProgressForm::TreemapPane::TreemapPane(DiskUsageScanProgressForm *page, QHBoxLayout *buttons, QLayout *row)
    : QObject(page)
    , m_page(page)
{
    Ui::DiskUsageScanProgressForm *ui = page->ui;
    buttons->addWidget(ui->treemapButton);

    m_splitter = new QSplitter(Qt::Vertical, ui->generalTab);
    m_splitter->setObjectName(QStringLiteral("generalSplitter"));
    // The button hides the treemap; a drag never makes either part vanish.
    m_splitter->setChildrenCollapsible(false);
    auto *top = new QWidget(m_splitter);
    top->setObjectName(QStringLiteral("generalTreePane"));
    row->setContentsMargins(0, 0, 0, 0);
    // The breakdown scrolls rather than holding the tree's row to the height
    // of all its lines, which would leave the treemap a strip in a small window.
    auto *breakdown = new QScrollArea(top);
    breakdown->setObjectName(QStringLiteral("breakdownScrollArea"));
    breakdown->setFrameShape(QFrame::NoFrame);
    breakdown->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    breakdown->setWidgetResizable(true);
    breakdown->setFixedWidth(ui->maxItemWidget->maximumWidth()
                             + breakdown->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, breakdown));
    delete row->replaceWidget(ui->maxItemWidget, breakdown);
    breakdown->setWidget(ui->maxItemWidget);
    // On the tab's own background, as before (setWidget() fills the panel's).
    breakdown->viewport()->setAutoFillBackground(false);
    ui->maxItemWidget->setAutoFillBackground(false);
    top->setLayout(row);
    m_pane = new QWidget(m_splitter);
    m_pane->setObjectName(QStringLiteral("treemapPane"));
    m_pane->setMinimumHeight(int(kMinimumTreemapHeight));
    m_view = new TreemapView(m_pane);
    m_view->setObjectName(QStringLiteral("treemapView"));
    m_legend = new TreemapLegend(m_pane);
    m_legend->setObjectName(QStringLiteral("treemapLegend"));
    auto *paneLayout = new QVBoxLayout(m_pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->addWidget(m_view, 1);
    paneLayout->addWidget(m_legend);
    m_splitter->addWidget(top);
    m_splitter->addWidget(m_pane);
    // The tree's row takes what the window gains or loses; the treemap keeps
    // the height the user gave it.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    page->treemapView = m_view;

    // A value missing or of another type gives the default; a height out of
    // range is brought into it, and a "shown" neither 0 nor 1 is the default.
    quint32 visible = 1;
    if (!readRegDword(RegRoot::CurrentUser, kSettingsKey, kTreemapVisible, visible) || visible > 1)
        visible = 1;
    quint32 height = kDefaultTreemapHeight;
    if (readRegDword(RegRoot::CurrentUser, kSettingsKey, kTreemapHeight, height))
        height = std::clamp(height, kMinimumTreemapHeight, kMaximumTreemapHeight);
    m_height = int(height);
    ui->treemapButton->setChecked(visible != 0);
    m_pane->setVisible(visible != 0);
    connect(ui->treemapButton, &QToolButton::toggled, this, [this](bool shown) {
        setShown(shown);
        writeRegDword(RegRoot::CurrentUser, kSettingsKey, kTreemapVisible, shown ? 1 : 0);
    });

    // The height is stored once a drag ends, not at every step of it.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_dragged = true; });
    m_splitter->installEventFilter(this);
    m_splitter->handle(1)->installEventFilter(this);

    connect(m_view, &TreemapView::entryClicked, this, &TreemapPane::entryClicked);
    connect(m_view, &TreemapView::folderActivated, this, &TreemapPane::folderActivated);
    // What the page does that the treemap follows: its result shown (a scan's
    // or an opened saved scan's), and its result about to go to the release
    // thread.
    connect(page, &DiskUsageScanProgressForm::scanFinish, this, &TreemapPane::showResult);
    connect(page, &DiskUsageScanProgressForm::resultChanged, this, &TreemapPane::changeResult);
    connect(page, &DiskUsageScanProgressForm::clearRAMStart, this, &TreemapPane::releaseResult);
}

bool DiskUsageScanProgressForm::TreemapPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_splitter) {
        // The height chosen, as far as the window has room for it: the tab is
        // laid out only once the result is shown, and a window made larger
        // again gives back what a smaller one took.
        if (event->type() == QEvent::Resize)
            applyHeight();
    } else if (event->type() == QEvent::MouseButtonPress) {
        m_dragged = false;
    } else if (event->type() == QEvent::MouseButtonRelease && m_dragged) {
        m_dragged = false;
        m_height = m_pane->height();
        writeRegDword(RegRoot::CurrentUser, kSettingsKey, kTreemapHeight, quint32(m_height));
    }
    return QObject::eventFilter(watched, event);
}

void DiskUsageScanProgressForm::TreemapPane::applyHeight()
{
    const int total = m_splitter->height() - m_splitter->handleWidth();
    if (m_pane->isHidden() || total <= 0)
        return;
    // The splitter keeps the tree's row at least its minimum height.
    m_splitter->setSizes({std::max(0, total - m_height), m_height});
}

void DiskUsageScanProgressForm::TreemapPane::setShown(bool shown)
{
    // Hidden, the view lets go of its image and tiles.
    m_pane->setVisible(shown);
    if (shown)
        applyHeight();
}

void DiskUsageScanProgressForm::TreemapPane::showResult()
{
    Ui::DiskUsageScanProgressForm *ui = m_page->ui;
    // Nothing is shown of a scan stopped or left.
    if (m_page->leaveRequested || m_page->stopRequested || ui->tabWidget->isHidden())
        return;
    const std::shared_ptr<const ResultTree> &tree = m_page->resultTree;
    const bool held = tree && !tree->isEmpty();
    // A scan too large for a result tree has no treemap.
    ui->treemapButton->setEnabled(held);
    if (!held) {
        m_pane->hide();
        return;
    }
    m_pane->setVisible(ui->treemapButton->isChecked());
    m_legend->setCategories(fileTypeCatalogue);
    m_view->setResult(tree, fileTypeCatalogue, m_page->resultSummary);
    m_shownTree = tree.get();
    m_rootRow = m_page->generalModel.index(0, 0);   // the scanned folder's
    connect(ui->treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TreemapPane::rowSelected);
    // A changed result is shown afresh: its rows go all at once (a model
    // reset) and new rows come, the tree's selection set again; the page then
    // says resultChanged(). The root it had is taken up again then.
    connect(&m_page->generalModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (m_rootBeforeChange == kNoEntry)
            m_rootBeforeChange = m_view->rootFolder();
    });
}

void DiskUsageScanProgressForm::TreemapPane::changeResult()
{
    const std::shared_ptr<const ResultTree> &tree = m_page->resultTree;
    if (!m_shownTree || !tree || m_page->leaveRequested)
        return;
    // A change comes as a changed copy of the tree, whose records keep their
    // numbers (those taken out are out of reach), and the rows made anew. The
    // root stays while it is still there.
    const quint32 root = m_rootBeforeChange != kNoEntry ? m_rootBeforeChange : m_view->rootFolder();
    m_rootBeforeChange = kNoEntry;
    m_rootRow = rowOfRecord(root);
    if (tree.get() != m_shownTree) {
        m_view->setResult(tree, fileTypeCatalogue, m_page->resultSummary);
        m_shownTree = tree.get();
    }
    if (m_rootRow.isValid())
        m_view->setRootFolder(root);
    if (!m_rootRow.isValid()) {
        m_view->setRootFolder(ResultTree::kRoot);
        m_rootRow = m_page->generalModel.index(0, 0);
    }
    rowSelected();
}

void DiskUsageScanProgressForm::TreemapPane::releaseResult()
{
    m_view->clear();
    m_shownTree = nullptr;
    // The release thread lets the rows go: nothing here hears of it.
    m_page->generalModel.disconnect(this);
    // The release thread alone may touch the model: no persistent index stays.
    m_rootRow = QPersistentModelIndex();
}

void DiskUsageScanProgressForm::TreemapPane::rowSelected()
{
    // While a changed result's rows go and come, the selection passes through
    // rows on their way out; changeResult() follows where it ends.
    if (m_followingTiles || m_rootBeforeChange != kNoEntry)
        return;
    if (!m_rootRow.isValid())
        m_rootRow = rowOfRecord(m_view->rootFolder());
    const QItemSelectionModel *selection = m_page->ui->treeView->selectionModel();
    const QModelIndexList selected = selection ? selection->selectedIndexes() : QModelIndexList();
    const QModelIndex row = selected.isEmpty() ? QModelIndex() : selected.first().siblingAtColumn(0);
    const quint32 record = recordOfRow(row);
    if (record == kNoEntry) {
        m_view->setSelectedEntry(kNoEntry);
        return;
    }
    bool belowRoot = false;
    for (QModelIndex at = row; at.isValid() && !belowRoot; at = at.parent())
        belowRoot = m_rootRow == at;
    if (belowRoot) {
        // The root itself is the whole map: nothing to outline.
        m_view->setSelectedEntry(row == m_rootRow ? kNoEntry : record);
        return;
    }
    // Up the tree, or over to another branch: the treemap shows that folder.
    m_rootRow = row;
    m_view->setRootFolder(record);
    m_view->setSelectedEntry(kNoEntry);
}

void DiskUsageScanProgressForm::TreemapPane::entryClicked(quint32 record)
{
    const QModelIndex row = rowOfRecord(record);
    if (row.isValid())
        selectRow(row);
}

void DiskUsageScanProgressForm::TreemapPane::folderActivated(quint32 folder)
{
    // The root's row is selected, and a selected root is outlined nowhere, as
    // when its row is picked in the tree.
    m_view->setSelectedEntry(kNoEntry);
    const QModelIndex row = rowOfRecord(folder);
    m_rootRow = row;
    if (row.isValid())
        selectRow(row);
}

void DiskUsageScanProgressForm::TreemapPane::selectRow(const QModelIndex &row)
{
    // The treemap already shows what was picked, a file's tile outlined
    // rather than its folder's: the row follows it, not the other way round.
    QTreeView *tree = m_page->ui->treeView;
    m_followingTiles = true;
    tree->setCurrentIndex(row);
    tree->scrollTo(row);
    m_followingTiles = false;
}

quint32 DiskUsageScanProgressForm::TreemapPane::recordOfRow(const QModelIndex &row) const
{
    const ResultTree::Index record = m_page->generalModel.recordOf(row);
    return record == ResultTree::kNoRoom ? kNoEntry : record;
}

QModelIndex DiskUsageScanProgressForm::TreemapPane::rowOfRecord(quint32 record)
{
    const std::shared_ptr<const ResultTree> &tree = m_page->resultTree;
    GeneralResultModel &model = m_page->generalModel;
    const QModelIndex top = model.topIndex();
    if (!tree || !top.isValid() || record >= tree->size())
        return {};
    // The view knows the way to what it draws; anything else is searched for.
    std::vector<quint32> path = m_view->knownPathTo(record);
    if (path.empty() || path.front() != ResultTree::kRoot)
        path = TreemapLayout::pathBelow(*tree, ResultTree::kRoot, record);
    if (path.empty())
        return {};
    if (!tree->entry(path.back()).isFolder())
        path.pop_back();

    // Down the rows, each folder's subfolders' rows shown on the way.
    QModelIndex row = top;
    for (std::size_t level = 1; level < path.size() && row.isValid(); ++level) {
        const QModelIndex next = model.childOfRecord(row, path[level]);
        if (next.isValid())
            m_page->ui->treeView->expand(row);
        row = next;
    }
    return row;
}
