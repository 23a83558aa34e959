// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileoperations.h"
#include "fileoperations_p.h"

#include <QCoreApplication>

namespace DiskUsageGlobal {

// Keeps the books of one file operation and words its messages. Outcome writes into the caller's
// result, so the caller can read failures and counts from it at any point. Entries met while
// looking a folder over go through checked(); checkDone() turns those counts into totals, and
// removals then count up from zero. The remaining functions build the translated texts that go
// with a stop.
FileIdentity FileIdentity::fromEntry(const TDirEntry &entry)
{
    FileIdentity identity;
    identity.kind = FileOps::identityKind(entry.isFolder, entry.isFolderLink, entry.kind);
    // Only a folder carries device and inode; for other kinds they stay 0 and the comparison rests
    // on the kind.
    if (identity.kind == EntryKind::Folder) {
        identity.device = entry.device;
        identity.inode = entry.inode;
    }
    return identity;
}

namespace FileOps {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileOperations", text);
}

} // namespace

void Outcome::stop(FileOperationStop stop, const QString &message)
{
    // The first reason stands: a later, more general stop cannot overwrite it.
    if (stopped())
        return;
    m_result.stop = stop;
    m_result.message = message;
}

void Outcome::addFailure(const QString &path, const QString &reason, int error)
{
    // With 100 failures held, the 101st only sets moreFailures to 1; its path and reason are
    // dropped.
    if (m_result.failures.size() >= TFileOperationResult::kMaxFailures) {
        ++m_result.moreFailures;
        return;
    }
    m_result.failures.append({path, reason, error});
}

void Outcome::removedFile(quint64 bytes)
{
    ++m_result.removedFiles;
    m_result.removedBytes += bytes;
    // Progress is counted apart from the result, because checkDone() zeroes the progress only.
    ++m_progress.files;
    m_progress.bytes += bytes;
    tick();
}

void Outcome::removedFolder()
{
    ++m_result.removedFolders;
    ++m_progress.folders;
    tick();
}

void Outcome::checked(bool folder, quint64 bytes)
{
    // The result's removed counts stay untouched here, since nothing has been deleted yet.
    m_progress.checking = true;
    if (folder) {
        ++m_progress.folders;
    } else {
        ++m_progress.files;
        m_progress.bytes += bytes;
    }
    tick();
}

void Outcome::checkDone()
{
    // Totals are copied and reported before the reset. After 3 files the callback sees checking
    // set with 3 of 3; removal then starts at 0 of 3.
    m_progress.totalFiles = m_progress.files;
    m_progress.totalFolders = m_progress.folders;
    m_progress.totalBytes = m_progress.bytes;
    reportProgress();
    m_progress.checking = false;
    m_progress.files = 0;
    m_progress.folders = 0;
    m_progress.bytes = 0;
}

void Outcome::reportProgress()
{
    // Reset here, so a direct call also starts a full new step for tick().
    m_sinceReport = 0;
    if (m_options.progress)
        m_options.progress(m_progress);
}

void Outcome::tick()
{
    if (++m_sinceReport >= kProgressStep)
        reportProgress();
}

QString kindText(EntryKind kind)
{
    switch (kind) {
    case EntryKind::File:
        return tr("a file");
    case EntryKind::Folder:
        return tr("a folder");
    case EntryKind::Link:
        return tr("a link");
    case EntryKind::Other:
        return tr("a device, pipe or socket");
    }
    return {};
}

QString vanishedMessage(const QString &path)
{
    return tr("\"%1\" is no longer there. Nothing was changed.").arg(path);
}

QString replacedMessage(const QString &path, EntryKind was, EntryKind now)
{
    // One arg() call fills all places in a single pass, so a path containing "%2" is not itself
    // substituted.
    return tr("\"%1\" has changed since the scan: it was %2 and is now %3. Nothing was changed.")
        .arg(path, kindText(was), kindText(now));
}

QString otherFolderMessage(const QString &path)
{
    return tr("\"%1\" is another folder than the one the scan found there. Nothing was changed.").arg(path);
}

QString topMountPointMessage(const QString &path)
{
    return tr("\"%1\" is a mount point: another file system is mounted there. Nothing was changed.").arg(path);
}

QString innerMountPointMessage(const QString &path)
{
    return tr("Deleting stopped at \"%1\": another file system is mounted there, and it is never entered.").arg(path);
}

QString refusedMessage(const QString &path)
{
    return tr("\"%1\" cannot be deleted as a whole: the entries below cannot be removed. Nothing was deleted.")
        .arg(path);
}

QString failedMessage(const QString &path, const QString &reason)
{
    return tr("Deleting stopped at \"%1\": %2").arg(path, reason);
}

QString movedMessage(const QString &path)
{
    return tr("Deleting stopped: \"%1\" was moved or replaced while it was being deleted.").arg(path);
}

QString stoppedMessage()
{
    return tr("Deleting was stopped.");
}

QString notRemovableTopMessage(const QString &path)
{
    return tr("\"%1\" cannot be removed from the folder that holds it. Nothing was deleted.").arg(path);
}

QString mountPointReason()
{
    return tr("Another file system is mounted here");
}

} // namespace FileOps
} // namespace DiskUsageGlobal
