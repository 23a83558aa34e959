// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageworkerthread.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

#include <utility>

#include "diskusageworkerthread_p.h"
#include "filetypecatalogue.h"
#include "scanlogging.h"
#include "settingsstore.h"
#include "shellfolders.h"

using namespace DiskUsageGlobal;

namespace {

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

    const QString oneDrivePath = oneDriveFolder();
    m_state->exclusions.reset(oneDrivePath, excludeOneDrive, excludeFolderList);
    m_state->exclusions.longestTested = oneDrivePath.size();
    for (const TExcludeFolder &folder : std::as_const(excludeFolderList))
        m_state->exclusions.longestTested = std::max(m_state->exclusions.longestTested, folder.path.size());
    qCDebug(lcScan).noquote().nospace() << "folderName: " << QFileInfo(scanPath).fileName();

    // The scanned folder is listed once; its subfolders give the progress maximum
    // and the same listing is then walked.
    Frame &top = m_state->frameAt(0);
    m_state->path = scanPath;
    top.start(m_state->path, 0);
    m_itemCount = 0;
    int subfolderCount = 0;
    resultTree = std::make_shared<ResultTree>();
    resultTree->scanTime = QDateTime::currentSecsSinceEpoch();
    if (resultTree->setRoot(encodeFileName(scanPath).toStdString()) == ResultTree::kRoot)
        m_state->tree = resultTree.get();
    else
        resultTree.reset();
    top.treeIndex = ResultTree::kRoot;
    if (!stopFlag.load() && m_state->tree) {
        recordListResult(top, m_enumerator->openTop(encodeFileName(scanPath), top.listing));
        m_state->tree->entry(ResultTree::kRoot).setSizeOnDisk(folderOwnSizeOnDisk(encodeFileName(scanPath)));
        addToTree(top);
        for (const TDirEntry &entry : top.listing.entries)
            subfolderCount += entry.isFolder ? 1 : 0;
    }
    emit updateTotalSubFolder(subfolderCount + 1);

    m_state->lastProgress = std::chrono::steady_clock::now();
    if (!stopFlag.load() && m_state->tree)
        walk();
    // Work done ahead of the walk ends before the summary is made, and its
    // listing buffers go with it: the page keeps the worker while it shows the result.
    m_enumerator->endWalk();
    m_enumerator.reset();
    const bool countReported = m_state->reportedItemCount == m_itemCount;
    // The frames hold listings and paths of the deepest folders met.
    const bool treeComplete = m_state->tree != nullptr;
    m_state.reset();
    if (!treeComplete)
        resultTree.reset();
    else if (resultTree)
        resultTree->squeeze();
    emit scratchFreed();

    if (resultTree && graftInto.tree) {
        std::shared_ptr<ResultTree> walked = std::exchange(resultTree, nullptr);
        if (!stopFlag.load()) {
            std::shared_ptr<ResultTree> changed = graftInto.tree->copy();
            auto summary = std::make_shared<ResultSummary>();
            if (changed->graft(graftInto.folder, std::move(*walked))
                && summary->derive(*changed, graftInto.summary->scanPath, graftInto.catalogue, sizeMode, &stopFlag,
                                   graftInto.summary.get(), {graftInto.folder})) {
                resultTree = std::move(changed);
                resultSummary = std::move(summary);
            }
        }
    } else if (resultTree && !stopFlag.load()) {
        auto summary = std::make_shared<ResultSummary>();
        if (summary->derive(*resultTree, scanPath, fileTypeCatalogue, sizeMode, &stopFlag)) {
            for (qsizetype i = 0; i < fileTypeCatalogue.size(); ++i)
                fileTypeCatalogue[i].totalSize = summary->categoryTotals[std::size_t(i)];
            resultSummary = std::move(summary);
        }
    }
    emit scratchFreed();
    if (!countReported)
        emit updateTotalItemScan(m_itemCount);
    emit resultReady();
}

void DiskUsageWorkerThread::reportProgress()
{
    if (!coalesceProgress) {
        emit updateTotalItemScan(m_itemCount);
        m_state->reportedItemCount = m_itemCount;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - m_state->lastProgress >= kProgressInterval) {
        m_state->lastProgress = now;
        emit updateTotalItemScan(m_itemCount);
        m_state->reportedItemCount = m_itemCount;
    }
}

// How the folder's listing went stays in its record.
void DiskUsageWorkerThread::recordListResult(Frame &frame, const TListResult &result)
{
    ResultTree &tree = *m_state->tree;
    tree.entry(frame.treeIndex).setState(result.state);
    tree.setError(frame.treeIndex, result.error);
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
        if (!state.tree)
            return;   // full: the walk has nowhere to put what it finds
        if (frame->next < frame->listing.entries.size() && !stopFlag.load(std::memory_order_relaxed)) {
            // The files up to the next subfolder go as a whole.
            const std::vector<TDirEntry> &entries = frame->listing.entries;
            std::size_t end = frame->next;
            while (end < entries.size() && !entries[end].isFolder)
                ++end;
            if (end > frame->next) {
                countFiles(*frame, end);
                continue;
            }
            // Anything else is a subfolder.
            const std::size_t index = frame->next++;
            const TDirEntry &entry = entries[index];

            ++m_itemCount;
            if (!coalesceProgress || (m_itemCount & 255) == 0)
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
            const ResultTree::Index childRecord = ResultTree::Index(frame->treeFirstChild + index);
            if (verdict.excluded || entry.excluded) {
                state.tree->entry(childRecord).setExcluded(true);
                if (entry.looksAtOpening())
                    takeFolderLook(childRecord, entry, m_enumerator->lookAtFolder(frame->listing, index));
                continue;
            }

            if (!nameDecoded)
                name = decodeFileName(frame->listing.name(entry));
            Frame &child = state.frameAt(level + 1);
            if (!frame->endsWithSeparator)
                state.path += kPathSeparator;
            state.path += name;
            child.start(state.path, frame->depth + 1);
            child.treeIndex = childRecord;

            if (stopFlag.load()) {
                state.path.truncate(frame->pathLength);
                continue;
            }
            if (child.depth == 1) {
                emit updatePath(state.path);
                emit updateScanProgress();
            }
            if (coalesceProgress)
                reportProgress();
            recordListResult(child, m_enumerator->enter(frame->listing, index, child.listing));
            takeFolderLook(childRecord, entry, child.listing.self);
            // A listing made after a stop may have been cut short by it (or
            // not, if it was made ahead): the tree keeps only what came before.
            if (!stopFlag.load())
                addToTree(child);
            state.exclusions.prepare(state.path, child, &frame->rules, child.rules);
            ++level;
            frame = &child;
            continue;
        }

        // The folder's enumeration is over, or the walk was stopped.
        if (level == 0)
            return;
        m_enumerator->leave();
        --level;
        frame = state.frames[level].get();
        state.path.truncate(frame->pathLength);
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
        // More entries than a tree can index: there is no result to show.
        qCWarning(lcScan) << "the result tree is full; the scan has no result";
        m_state->tree = nullptr;
        return;
    }
    frame.treeFirstChild = first;
#ifdef Q_OS_WIN
    for (std::size_t i = 0; i < frame.listing.entries.size(); ++i) {
        const TDirEntry &entry = frame.listing.entries[i];
        if (entry.isFolder || entry.inode == 0 || entry.size == 0)
            continue;
        const ResultTree::Index record = ResultTree::Index(first + i);
        const auto [met, firstTime] = m_state->filesMet.try_emplace({entry.device, entry.inode}, record);
        if (firstTime)
            continue;
        // Both are links of one file; the count is of the links met so far.
        const ResultTree::HardLink *known = tree->hardLink(met->second);
        const quint32 links = known ? known->linkCount + 1 : 2;
        tree->setHardLink(met->second, {entry.device, entry.inode, links});
        tree->setHardLink(record, {entry.device, entry.inode, links});
    }
#endif
}

// What a folder's entry left out, from a look at the folder itself. The
// identity its listing gave it mostly stands: the tree keeps identities in
// record order, which is not the walk's, so one it had already is changed
// in place, and one it lacked (its listing could not look at it) is rare.
void DiskUsageWorkerThread::takeFolderLook(ResultTree::Index record, const TDirEntry &listed, const TFolderLook &look)
{
    if (!look.known)
        return;
    ResultTree &tree = *m_state->tree;
    ResultTree::Entry &entry = tree.entry(record);
    entry.setSizeOnDisk(look.sizeOnDisk);
    entry.setLastAccess(look.lastAccess);
    if (look.device != listed.device || look.inode != listed.inode)
        tree.setFolderIdentity(record, look.device, look.inode);
}

// The files of frame's listing from its next entry up to end, all files.
void DiskUsageWorkerThread::countFiles(Frame &frame, std::size_t end)
{
    const quint32 count = quint32(end - frame.next);
    if (!coalesceProgress) {
        for (quint32 i = 0; i < count; ++i) {
            ++m_itemCount;
            reportProgress();
        }
    } else {
        const int before = m_itemCount;
        m_itemCount += int(count);
        if ((before >> 8) != (m_itemCount >> 8))
            reportProgress();
    }
    if (!frame.rules.isEmpty()) {
        // Files are counted whatever the verdict; only the log shows it.
        QString name;
        for (std::size_t index = frame.next; index < end; ++index) {
            if (frame.rules.needsName())
                name = decodeFileName(frame.listing.name(frame.listing.entries[index]));
            loggedVerdict(frame.rules, &name);
        }
    }
    frame.next = end;
}
