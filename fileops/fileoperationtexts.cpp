// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileoperationtexts.h"

#include <QCoreApplication>
#include <QStringList>

#include "diskusageglobal.h"

namespace DiskUsageGlobal {

namespace {

// Composes the questions asked before an item is moved to the Trash or deleted, and the report
// shown when that fails. The wording passes through this helper, which supplies one fixed
// translation context because free functions have no class to take it from. The questions start
// from a TItemSummary and share contents() for size and counts, while links get wording of their
// own. The failure texts start from a TFileOperationResult and build on its message.
QString tr(const char *text)
{
    return QCoreApplication::translate("FileOperations", text);
}

QString count(quint64 n, const char *one, const char *many)
{
    // Zero takes the plural form, "0 files"; the singular has no placeholder, so it must not go
    // through arg().
    return n == 1 ? tr(one) : tr(many).arg(n);
}

// "1.50 KB", or for a folder "1.50 KB, 3 files in 2 folders".
QString contents(const TItemSummary &item)
{
    const QString size = sizeToText(qint64(item.size));
    if (item.kind != EntryKind::Folder)
        return size;
    if (item.fileCount == 0 && item.folderCount == 0)
        return tr("%1, an empty folder").arg(size);
    // folderCount leaves out the folder itself, hence the added one: 3 files and 1 subfolder read
    // "3 files in 2 folders".
    return tr("%1, %2 in %3")
        .arg(size, count(item.fileCount, "1 file", "%1 files"), count(item.folderCount + 1, "1 folder", "%1 folders"));
}

} // namespace

QString trashQuestion(const TItemSummary &item)
{
    if (item.kind == EntryKind::Link)
        return tr("Move the link \"%1\" to the %2? What it points to is left as it is.").arg(item.name, trashName());
    // The multi-argument arg() fills all places in one pass, so a "%2" inside a file name stays as
    // it is; chained calls would replace it.
    return tr("Move \"%1\" (%2) to the %3?").arg(item.name, contents(item), trashName());
}

QString deleteQuestion(const TItemSummary &item)
{
    if (item.kind == EntryKind::Link)
        return tr("Delete the link \"%1\" permanently? What it points to is left as it is. This cannot be undone.")
            .arg(item.name);
    return tr("Delete \"%1\" (%2) permanently? This cannot be undone.").arg(item.name, contents(item));
}

QString trashCaption()
{
    return tr("Move to %1").arg(trashName());
}

QString deleteCaption()
{
    return tr("Delete Permanently");
}

QString deleteInsteadQuestion(const TItemSummary &item, const TFileOperationResult &result)
{
    const QString question = item.kind == EntryKind::Link
        ? tr("Delete the link \"%1\" permanently instead? What it points to is left as it is. This cannot be "
             "undone.")
              .arg(item.name)
        : tr("Delete \"%1\" (%2) permanently instead? This cannot be undone.").arg(item.name, contents(item));
    return result.message + QStringLiteral("\n\n") + question;
}

QString failureText(const TFileOperationResult &result)
{
    if (result.ok())
        return {};
    QStringList parts{result.message};
    // One failure that the message already names and explains is not repeated.
    const bool onlyTheMessage = result.failures.size() == 1 && result.moreFailures == 0
        && result.message.contains(result.failures.first().path)
        && result.message.contains(result.failures.first().reason);
    if (!result.failures.isEmpty() && !onlyTheMessage) {
        QStringList lines;
        for (const TFileOperationFailure &failure : result.failures)
            lines << tr("%1: %2").arg(failure.path, failure.reason);
        // Failures beyond the listed ones are known here by number alone, so they close the list
        // as one line.
        if (result.moreFailures > 0)
            lines << count(quint64(result.moreFailures), "and 1 more", "and %1 more");
        parts << lines.join(QLatin1Char('\n'));
    }
    // Partial progress is told only while the item itself still stands; 3 files and no folders
    // give "3 files and 0 folders".
    if (!result.itemRemoved && (result.removedFiles || result.removedFolders)) {
        parts << tr("Removed before it stopped: %1 and %2 (%3).")
                     .arg(count(result.removedFiles, "1 file", "%1 files"),
                          count(result.removedFolders, "1 folder", "%1 folders"),
                          sizeToText(qint64(result.removedBytes)));
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString failureCaption()
{
    return tr("Not Removed");
}

} // namespace DiskUsageGlobal
