// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderrow.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>

#include "asciitext.h"
#include "direnum.h"
#include "maxdata.h"
#include "resultcolumns.h"

namespace DiskUsageGlobal {

namespace {

// Works out the cells of one folder's row from the result tree and its summary, keeping nothing
// between calls. folderRow takes name and status from the tree, then the figures from the summary
// if it has them, and has maxDataText, sizesText and statusToolTip compose the texts. The parent's
// size comes from the caller, as it is needed only for the percentage.
QString maxDataText(const ResultTree &tree, const ResultSummary &summary, ResultTree::Index folder,
                    const FolderFigures &figures)
{
    QString text;
    for (const LargestItem &item : largestItems(tree, summary, folder)) {
        const std::string_view name = tree.name(item.record);
        const int kind = int(item.folder ? ItemKind::Folder : ItemKind::File);
        if (isAscii(name))
            appendMaxDataEntry(text, QLatin1StringView(name.data(), qsizetype(name.size())), item.size, kind);
        else
            appendMaxDataEntry(text, decodeFileName(name), item.size, kind);
    }
    // The count is written even when no item precedes it, so a folder without items or subfolder
    // rows gives "0".
    text += QString::number(figures.subfolderRows);
    return text;
}

QString statusToolTip(const TListResult &status, quint32 unreadableBelow)
{
    // A folder above one that could not be read has a size that leaves it
    // out; the count says so where the size shows.
    QString toolTip = folderStateText(status);
    if (unreadableBelow > 0) {
        // A free function has no tr() of its own, so the translation context is named here;
        // changing it would lose the existing translations.
        const auto tr = [](const char *text) { return QCoreApplication::translate("DiskUsageWorkerThread", text); };
        if (!toolTip.isEmpty())
            toolTip += QLatin1Char('\n');
        toolTip += unreadableBelow == 1 ? tr("1 folder below could not be read")
                                        : tr("%1 folders below could not be read").arg(unreadableBelow);
    }
    return toolTip;
}

} // namespace

QString sizesText(quint64 fileSize, quint64 sizeOnDisk)
{
    return QCoreApplication::translate("DiskUsageWorkerThread", "File size: %1, size on disk: %2")
        .arg(sizeToText(qint64(fileSize)), sizeToText(qint64(sizeOnDisk)));
}

FolderRow folderRow(const ResultTree &tree, const ResultSummary &summary, ResultTree::Index folder,
                    quint64 parentSize)
{
    FolderRow row;
    if (folder == ResultTree::kRoot) {
        row.name = QFileInfo(summary.scanPath).fileName();
        // A path that ends in a separator has no file name: "/srv/data" shows "data", but "/"
        // shows the path itself.
        if (row.name.isEmpty())
            row.name = summary.scanPath;
        row.percentage = 100.0;
    } else {
        const std::string_view rawName = tree.name(folder);
        row.name = decodeFileName(rawName);
        if (!decodesLosslessly(rawName, row.name))
            row.rawName = QByteArray(rawName.data(), qsizetype(rawName.size()));
    }
    row.status = tree.listResult(folder);
    const FolderFigures *figures = summary.folder(folder);
    // Without figures the row still tells the folder's name and how its listing went; sizes,
    // counts and texts keep their defaults.
    if (!figures)
        return row;
    row.size = figures->size;
    row.fileSize = figures->fileSize;
    row.sizeOnDisk = figures->sizeOnDisk;
    row.sizesToolTip = sizesText(figures->fileSize, figures->sizeOnDisk);
    row.sizeText = sizeToText(qint64(figures->size));
    row.fileCount = int(figures->fileCount);
    row.folderCount = int(figures->folderCount);
    row.index = int(figures->index);
    row.maxData = maxDataText(tree, summary, folder, *figures);
    row.toolTip = statusToolTip(row.status, figures->unreadableBelow);
    // The scanned folder keeps its 100 % even at size 0. Elsewhere an empty folder or parent
    // leaves 0, which also avoids dividing by zero.
    if (folder != ResultTree::kRoot && figures->size != 0 && parentSize > 0) {
        const double p = double(figures->size * 100u) / double(parentSize);
        // Cut, not rounded: 2 bytes of 3 give 66.666..., then 6666 after scaling and truncating,
        // and so 66.66.
        row.percentage = std::trunc(p * 100.0) / 100.0;
    }
    return row;
}

} // namespace DiskUsageGlobal
