// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageworkerthread.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardItem>
#include <QStandardItemModel>

#include "diskusageworkerthread_p.h"
#include "resultcolumns.h"
#include "filetypecatalogue.h"
#include "scanlogging.h"
#include "settingsstore.h"
#include "shellfolders.h"

using namespace DiskUsageGlobal;

namespace {

// The desktop's folder icon of the last scan whose lookup succeeded, shared by
// all scans of the process: a failed lookup keeps the previous one for the rows.
QIcon &sharedFolderIcon()
{
    static QIcon icon;
    return icon;
}

constexpr auto kProgressInterval = std::chrono::milliseconds(40);

// The verdict of a folder's rules on one of its entries (name may be nullptr
// when the rules need none), with the exclusion that matched written to the
// debug log: the only place where an excluded file shows, as files are
// counted whatever the verdict.
TScanExclusions::Verdict loggedVerdict(const TScanExclusions::FolderRules &rules, const QString *name)
{
    const TScanExclusions::Verdict verdict = rules.verdict(name);
    if (verdict.matchedPath)
        qCDebug(lcScan).noquote().nospace() << "exclude path 1: " << *verdict.matchedPath;
    return verdict;
}

} // namespace

DiskUsageWorkerThread::DiskUsageWorkerThread(QObject *parent)
    : QThread(parent)
{
}

DiskUsageWorkerThread::~DiskUsageWorkerThread()
{
    setStopFlag(true);
    wait();
}

void DiskUsageWorkerThread::setStopFlag(bool value)
{
    stopFlag.store(value);
}

void DiskUsageWorkerThread::setResultContainers(QStandardItemModel *general, QStandardItemModel *biggestFilesView,
                                                QStandardItemModel *dataFiles, QList<QStandardItem *> *rootRow,
                                                QList<TMainDataFile> *dataFileListsOut,
                                                QList<TFileInfo> *biggestFilesOut)
{
    generalModel = general;
    biggestFilesModel = biggestFilesView;
    dataFilesModel = dataFiles;
    rootItems = rootRow;
    dataFileLists = dataFileListsOut;
    biggestFiles = biggestFilesOut;
}

void DiskUsageWorkerThread::setDirEnumerator(std::unique_ptr<DirEnumerator> enumerator)
{
    m_enumerator = std::move(enumerator);
}

void DiskUsageWorkerThread::run()
{
    m_state = std::make_unique<ScanState>();
    if (!m_enumerator) {
        TDirEnumeratorOptions options;
        options.threads = TDirEnumeratorOptions::kThreadsByMachine;
        m_enumerator = createDirEnumerator(options);
    }
    m_enumerator->setStopFlag(&stopFlag);

    // A model built on this thread while it belongs to the GUI thread would queue
    // one event per write to the GUI thread (QStandardItemModel relays dataChanged
    // to itemChanged through a connection of its own). No view watches the models
    // until resultReady(), and a view resets itself when it is given one, so
    // their signals are held back while the scan writes.
    const bool generalBlocked = generalModel && generalModel->blockSignals(true);
    const bool dataFilesBlocked = dataFilesModel && dataFilesModel->blockSignals(true);

    oneDrivePath = oneDriveFolder();
    initDataFileRows();
    biggestFileThreshold = 0;
    for (TFileTypeCategory &category : fileTypeCatalogue)
        category.totalSize = 0;
    m_state->summarizer = std::make_unique<FileSummarizer>(fileTypeCatalogue);
    m_enumerator->setListingSummarizer(m_state->summarizer.get());
    if (useExclusions)
        m_state->exclusions.reset(oneDrivePath, excludeOneDrive, excludeFolderList);
    else
        m_state->exclusions.reset(oneDrivePath, false, {});
    m_state->exclusions.longestTested = oneDrivePath.size();
    for (const TExcludeFolder &folder : std::as_const(excludeFolderList))
        m_state->exclusions.longestTested = std::max(m_state->exclusions.longestTested, folder.path.size());

    QString name = QFileInfo(scanPath).fileName();
    if (name.isEmpty())
        name = scanPath;
    qCDebug(lcScan).noquote().nospace() << "folderName: " << name;
    addTopRow(name, scanPath);

    // The scanned folder is listed once; its subfolders give the progress maximum
    // and the same listing is then walked.
    Frame &top = m_state->frameAt(0);
    m_state->path = scanPath;
    top.start(m_state->path, 0);
    unreadableFolders.clear();
    notEnteredFolders.clear();
    int subfolderCount = 0;
    ResultTree *tree = nullptr;
    if (buildResultTree) {
        resultTree = std::make_shared<ResultTree>();
        resultTree->scanTime = QDateTime::currentSecsSinceEpoch();
        if (resultTree->setRoot(encodeFileName(scanPath).toStdString()) == ResultTree::kRoot)
            tree = resultTree.get();
        else
            resultTree.reset();
    }
    m_state->tree = tree;
    top.treeIndex = ResultTree::kRoot;
    if (!stopFlag.load()) {
        recordListResult(0, m_enumerator->openTop(encodeFileName(scanPath), top.listing));
        addToTree(top);
        summarize(top.listing);
        for (const TDirEntry &entry : top.listing.entries)
            subfolderCount += entry.isFolder ? 1 : 0;
    }
    emit updateTotalSubFolder(subfolderCount + 1);

    QStandardItem *topItem = rootItems && !rootItems->isEmpty() ? rootItems->first() : nullptr;
    if (!shellFolderIcon.isNull()) {
        sharedFolderIcon() = shellFolderIcon;
        const bool inOneDrive = isSameOrBelow(scanPath, oneDrivePath);
        if (topItem)
            topItem->setIcon(inOneDrive ? cloudFolderIcon : sharedFolderIcon());
    }

    m_state->lastProgress = std::chrono::steady_clock::now();
    // Without a General model (a scan that is only saved) the walk builds the
    // result tree alone.
    if (!stopFlag.load() && (topItem || (!generalModel && tree))) {
        if (topItem) {
            m_state->rows = std::make_unique<FolderRowBuilder>(*rootItems, sharedFolderIcon(), cloudFolderIcon,
                                                               FolderRowBuilder::cellThreadsByMachine(), &stopFlag);
            m_state->rows->setStatusIcons(unreadableFolderIcon, notEnteredFolderIcon);
            m_state->rows->setLargestFirst(rowsLargestFirst);
        }
        walk();
        if (m_state->rows)
            m_state->rows->finish();
    }
    // A frame for each level of folders with rows: the scanned folder's, then
    // one per level below it that the walk went into.
    treeLevels = int(m_state->frames.size());
    // Work done ahead of the walk ends before the report is built, and its
    // listing buffers go with it: the page keeps the worker while it shows the result.
    m_enumerator->endWalk();
    m_enumerator->setListingSummarizer(nullptr);
    m_enumerator.reset();

    prepareReport();
    if (generalModel)
        generalModel->blockSignals(generalBlocked);
    if (dataFilesModel)
        dataFilesModel->blockSignals(dataFilesBlocked);
    const bool countReported = m_state->reportedItemCount == itemCount;
    // The frames hold listings and paths of the deepest folders met; the page
    // keeps the worker as long as it shows the result, so let them go now.
    m_state.reset();
    if (!countReported)
        emit updateTotalItemScan(itemCount);
    emit resultReady();
}

void DiskUsageWorkerThread::reportProgress()
{
    if (!coalesceProgress) {
        emit updateTotalItemScan(itemCount);
        m_state->reportedItemCount = itemCount;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - m_state->lastProgress >= kProgressInterval) {
        m_state->lastProgress = now;
        emit updateTotalItemScan(itemCount);
        m_state->reportedItemCount = itemCount;
    }
}

// A folder whose listing is not complete keeps why, for its row and in the
// scan's lists, which hold what the walk saw, once per folder.
void DiskUsageWorkerThread::recordListResult(std::size_t level, const TListResult &result)
{
    ScanState &state = *m_state;
    Frame &frame = *state.frames[level];
    frame.status = result;
    if (state.tree) {
        ResultTree::Entry &record = state.tree->entry(frame.treeIndex);
        record.setState(result.state);
        state.tree->setError(frame.treeIndex, result.error);
    }
    if (result.state == TFolderState::Listed)
        return;
    // The folders on the path get their record once, shared by every record
    // below them; names keep their bytes from the listings, so a name that is
    // not valid text still reaches the folder. Only the folders below the
    // nearest one with a record are looked at (its ancestors all have theirs),
    // so a record costs no time in proportion to the depth.
    std::size_t first = level + 1;
    while (first > 0 && !state.frames[first - 1]->pathNode)
        --first;
    std::shared_ptr<const TPathNode> parentNode = first > 0 ? state.frames[first - 1]->pathNode : nullptr;
    for (std::size_t k = first; k <= level; ++k) {
        Frame &onPath = *state.frames[k];
        if (!onPath.pathNode) {
            auto node = std::make_shared<TPathNode>();
            node->parent = parentNode;
            node->endsWithSeparator = onPath.endsWithSeparator;
            if (k == 0) {
                node->name = scanPath;
                node->rawName = encodeFileName(scanPath);
            } else {
                const TDirListing &parent = state.frames[k - 1]->listing;
                const std::string_view name = parent.name(parent.entries[onPath.entryInParent]);
                node->name = onPath.name;
                node->rawName = QByteArray(name.data(), qsizetype(name.size()));
            }
            onPath.pathNode = std::move(node);
        }
        parentNode = onPath.pathNode;
    }
    QList<TFolderProblem> &list = result.unreadable() ? unreadableFolders : notEnteredFolders;
    list.append({frame.pathNode, result});
}

// The depth-first walk, with an explicit stack of frames instead of recursion so
// that a tree thousands of levels deep cannot overflow the thread's stack. Frame
// k is the folder at depth k on the current path; a subfolder is walked
// completely before the next entry of its parent is looked at.
void DiskUsageWorkerThread::walk()
{
    ScanState &state = *m_state;
    std::size_t level = 0;
    Frame *frame = &state.frameAt(0);
    state.exclusions.prepare(state.path, *frame, nullptr, frame->rules);
    QString name;

    for (;;) {
        if (frame->next < frame->listing.entries.size() && !stopFlag.load(std::memory_order_relaxed)) {
            // The files up to the next subfolder go as a whole.
            const std::vector<TFileSummary::Run> &runs = frame->listing.summary.runs;
            if (frame->nextRun < runs.size() && runs[frame->nextRun].begin == frame->next) {
                const std::size_t runIndex = frame->nextRun++;
                takeFiles(*frame, runs[runIndex], runIndex);
                continue;
            }
            // Anything else is a subfolder.
            const std::size_t index = frame->next++;
            const TDirEntry &entry = frame->listing.entries[index];
            Q_ASSERT(entry.isFolder);

            ++itemCount;
            if (!coalesceProgress || (itemCount & 255) == 0)
                reportProgress();

            TScanExclusions::Verdict verdict;
            bool nameDecoded = false;
            if (!frame->rules.isEmpty()) {
                if (frame->rules.needsName()) {
                    name = decodeFileName(frame->listing.name(entry));
                    nameDecoded = true;
                }
                verdict = loggedVerdict(frame->rules, &name);
            }

            if (verdict.excluded || entry.excluded) {
                if (state.tree)
                    state.tree->entry(ResultTree::Index(frame->treeFirstChild + index)).setExcluded(true);
                continue;
            }

            const std::string_view rawName = frame->listing.name(entry);
            if (!nameDecoded)
                name = decodeFileName(rawName);
            Frame &child = state.frameAt(level + 1);
            if (!frame->endsWithSeparator)
                state.path += kPathSeparator;
            state.path += name;
            child.start(state.path, frame->depth + 1);
            child.entryInParent = quint32(index);
            child.treeIndex = ResultTree::Index(frame->treeFirstChild + index);
            child.name = name;
            if (!decodesLosslessly(rawName, name))
                child.rawName = QByteArray(rawName.data(), qsizetype(rawName.size()));
            child.icon = verdict.inOneDrive ? TFolderRow::Icon::Cloud : TFolderRow::Icon::Folder;
            ++frame->folderCount;

            // A stop before the subfolder is walked leaves its row as created.
            if (stopFlag.load()) {
                handOverFolderRow(child, false);
                frame->subfolders.push_back({quint32(index), 0});
                state.path.truncate(frame->pathLength);
                continue;
            }
            if (child.depth == 1) {
                emit updatePath(state.path);
                emit updateScanProgress();
            }
            if (coalesceProgress)
                reportProgress();
            recordListResult(level + 1, m_enumerator->enter(frame->listing, index, child.listing));
            addToTree(child);
            summarize(child.listing);
            state.exclusions.prepare(state.path, child, &frame->rules, child.rules);
            ++level;
            frame = &child;
            continue;
        }

        // The folder's enumeration is over, or the walk was stopped.
        handOverFolderRow(*frame, true);
        if (level == 0)
            return;
        m_enumerator->leave();
        Frame &parent = *state.frames[level - 1];
        state.path.truncate(parent.pathLength);
        parent.subfolders.push_back({frame->entryInParent, frame->size});
        parent.size += frame->size;
        parent.fileCount += frame->fileCount;
        parent.folderCount += frame->folderCount;
        parent.unreadableBelow += frame->unreadableBelow + (frame->status.unreadable() ? 1 : 0);
        --level;
        frame = &parent;
    }
}

// A folder's listing joins the result tree as its children as soon as it
// arrives: a walk that stops leaves the tree holding what it has seen.
void DiskUsageWorkerThread::addToTree(Frame &frame)
{
    ResultTree *tree = m_state->tree;
    if (!tree || frame.listing.entries.empty())
        return;
    const ResultTree::Index first = tree->appendListing(frame.treeIndex, frame.listing);
    if (first == ResultTree::kNoRoom) {
        // More entries than a tree can index: the scan goes on without one.
        qCWarning(lcScan) << "the result tree is full; the scan cannot be saved";
        m_state->tree = nullptr;
        resultTree.reset();
        return;
    }
    frame.treeFirstChild = first;
}

void DiskUsageWorkerThread::summarize(TDirListing &listing) const
{
    const FileSummarizer &summarizer = *m_state->summarizer;
    if (!summarizer.madeSummary(listing))
        summarizer.summarize(listing);
}

// The files of one run of frame's listing, as the walk meeting them one by one
// would take them: the run's largest files (largest first, the earlier first
// on equal sizes) are the only ones that can enter the folder's largest items
// or the biggest files, and are offered in that order, which leaves the same
// lists as offering every file in listing order. The category matches go in
// listing order, for their running numbers.
void DiskUsageWorkerThread::takeFiles(Frame &frame, const TFileSummary::Run &run, std::size_t runIndex)
{
    const TDirListing &listing = frame.listing;
    const TFileSummary &summary = listing.summary;
    const quint32 count = run.end - run.begin;
    if (!coalesceProgress) {
        for (quint32 i = 0; i < count; ++i) {
            ++itemCount;
            reportProgress();
        }
    } else {
        const int before = itemCount;
        itemCount += int(count);
        if ((before >> 8) != (itemCount >> 8))
            reportProgress();
    }
    if (!frame.rules.isEmpty()) {
        // Files are counted whatever the verdict; only the log shows it.
        QString name;
        for (quint32 index = run.begin; index < run.end; ++index) {
            if (frame.rules.needsName())
                name = decodeFileName(listing.name(listing.entries[index]));
            loggedVerdict(frame.rules, &name);
        }
    }
    frame.fileCount += int(count);
    frame.size += run.size;
    frame.next = run.end;

    const quint32 rankedBegin = runIndex > 0 ? summary.runs[runIndex - 1].rankedEnd : 0;
    for (quint32 k = rankedBegin; k < run.rankedEnd; ++k) {
        const quint32 index = summary.ranked[k];
        if (!addLargestItem(frame, qint64(listing.entries[index].size), ItemKind::File, index))
            break;
    }
    for (quint32 k = rankedBegin; k < run.rankedEnd; ++k) {
        if (!offerBiggestFile(frame, listing.entries[summary.ranked[k]]))
            break;
    }
    const quint32 matchesBegin = runIndex > 0 ? summary.runs[runIndex - 1].matchesEnd : 0;
    for (quint32 k = matchesBegin; k < run.matchesEnd; ++k) {
        const TFileSummary::Match &match = summary.matches[k];
        recordDataFile(frame, listing.entries[match.entryIndex], m_state->summarizer->categories(match.categories));
    }
}
