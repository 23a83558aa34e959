// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What both platforms' file operations share: the result being filled in, the
// progress reports and the messages that say why an operation stopped.

#include <QString>

#include "fileoperations.h"

namespace DiskUsageGlobal {
namespace FileOps {

// The result of one operation as it is being made, with the caller's options.
class Outcome
{
public:
    Outcome(const TFileOperationOptions &options, TFileOperationResult &result)
        : m_options(options)
        , m_result(result)
    {
    }

    const TFileOperationOptions &options() const { return m_options; }
    TFileOperationResult &result() { return m_result; }

    bool stopRequested() const { return m_options.stop && m_options.stop->load(std::memory_order_relaxed); }

    // Ends the operation with stop and message. The first stop given counts.
    void stop(FileOperationStop stop, const QString &message);
    // Records an entry that could not be removed or stands in the way; beyond
    // kMaxFailures only counted.
    void addFailure(const QString &path, const QString &reason, int error);
    bool stopped() const { return m_result.stop != FileOperationStop::None; }

    // Counts what was removed, and reports progress every kProgressStep entries.
    void removedFile(quint64 bytes);
    void removedFolder();
    // The look before deleting met an entry (folder or not).
    void checked(bool folder, quint64 bytes);
    // The look is over: its counts become the totals of the removal.
    void checkDone();
    // Reports progress now (at the end, or when a phase changes).
    void reportProgress();

    static constexpr quint64 kProgressStep = 256;

private:
    void tick();

    const TFileOperationOptions &m_options;
    TFileOperationResult &m_result;
    TFileOperationProgress m_progress;
    quint64 m_sinceReport = 0;
};

// The words for an entry's kind, as the messages use them ("a folder").
QString kindText(EntryKind kind);

// Messages that say why an operation stopped, each naming the path as shown.
QString vanishedMessage(const QString &path);
QString replacedMessage(const QString &path, EntryKind was, EntryKind now);
QString otherFolderMessage(const QString &path);
QString topMountPointMessage(const QString &path);
QString innerMountPointMessage(const QString &path);
QString refusedMessage(const QString &path);
QString failedMessage(const QString &path, const QString &reason);
QString movedMessage(const QString &path);
QString stoppedMessage();
QString notRemovableTopMessage(const QString &path);
// The reason given for a mount point in the list of failures.
QString mountPointReason();

// The entry's kind from what a folder listing or a look says, a folder link
// counting as a link.
inline EntryKind identityKind(bool isFolder, bool isFolderLink, EntryKind kind)
{
    if (isFolder)
        return isFolderLink ? EntryKind::Link : EntryKind::Folder;
    return kind == EntryKind::Folder ? EntryKind::Other : kind;
}

} // namespace FileOps
} // namespace DiskUsageGlobal
