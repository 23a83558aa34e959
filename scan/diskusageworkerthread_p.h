// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The walk's own state, shared by the walk and the report builder.

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

#include "direnum.h"
#include "diskusageworkerthread.h"
#include "folderrowbuilder.h"
#include "scanexclusions.h"

class QStandardItem;

// One folder being walked. Frames are kept per depth and reused, buffers and all,
// so the walk allocates nothing per entry.
struct DiskUsageWorkerThread::Frame
{
    // One of the folder's largest items; the name stays in the listing until the
    // folder is complete, so only the ten that are written out are ever decoded.
    struct LargestItem
    {
        qint64 size;
        int kind;              // 0 a file, 1 a folder
        quint32 entryIndex;    // in listing
    };
    struct Subfolder
    {
        quint32 entryIndex;
        quint64 size;
    };

    DiskUsageGlobal::TDirListing listing;
    std::size_t next = 0;            // the next entry of listing to look at
    quint32 entryInParent = 0;       // this folder's entry in the parent's listing
    int depth = 0;
    QString name;                    // as the row shows it
    DiskUsageGlobal::TFolderRow::Icon icon = DiskUsageGlobal::TFolderRow::Icon::None;
    // The row's path. Entries' paths are built from it only when needed: a
    // second copy per level would double the memory of very deep trees, whose
    // row paths alone grow with the square of the depth.
    QString folderPath;
    // The path's bytes, kept only when a name on the way decodes with loss (is
    // not valid in the file-name encoding): folderPath then no longer leads to
    // the folder. Empty otherwise, and folderPath encodes to the bytes.
    QByteArray nativeFolderPath;
    bool endsWithSeparator = false;  // a root ("/", "C:\\"): entries' paths add no separator
    quint64 size = 0;
    int fileCount = 0;
    int folderCount = 0;
    std::vector<LargestItem> largest;     // at most 10, largest first
    std::vector<Subfolder> subfolders;    // in the order they were met
    DiskUsageGlobal::TScanExclusions::FolderRules rules;

    // Makes the frame ready for the folder at path, keeping the buffers.
    void start(const QString &path, int folderDepth)
    {
        listing.clear();
        next = 0;
        depth = folderDepth;
        name.clear();
        icon = DiskUsageGlobal::TFolderRow::Icon::None;
        folderPath = path;
        nativeFolderPath.clear();
        endsWithSeparator = path.endsWith(DiskUsageGlobal::kPathSeparator);
        size = 0;
        fileCount = 0;
        folderCount = 0;
        largest.clear();
        subfolders.clear();
    }
    // The path of the entry name of this folder, joined without doubling the separator.
    QString childPath(const QString &name) const
    {
        QString path;
        path.reserve(folderPath.size() + 1 + name.size());
        path += folderPath;
        if (!endsWithSeparator)
            path += DiskUsageGlobal::kPathSeparator;
        path += name;
        return path;
    }
    // The bytes of the path of the entry rawName of this folder, shown as name;
    // empty when the shown path leads to the entry.
    QByteArray nativeChildPath(std::string_view rawName, const QString &name) const
    {
        if (nativeFolderPath.isEmpty() && DiskUsageGlobal::decodesLosslessly(rawName, name))
            return {};
        QByteArray path = nativeFolderPath.isEmpty() ? DiskUsageGlobal::encodeFileName(folderPath) : nativeFolderPath;
        if (!endsWithSeparator)
            path += char(DiskUsageGlobal::kPathSeparator.toLatin1());
        path.append(rawName.data(), qsizetype(rawName.size()));
        return path;
    }
    // The start of every entry's path.
    QString childPrefix() const
    {
        return endsWithSeparator ? folderPath : folderPath + DiskUsageGlobal::kPathSeparator;
    }
    // The folder as QFileInfo::path() gives it for the folder's files.
    QString folderOfFiles() const
    {
        return endsWithSeparator && folderPath.size() > 1 ? folderPath.left(folderPath.size() - 1) : folderPath;
    }
};

struct DiskUsageWorkerThread::ScanState
{
    // The exclusion tests for the entries of frame's folder; none at all (and no
    // path built) when the scan excludes nothing and there is no OneDrive folder.
    struct Exclusions : DiskUsageGlobal::TScanExclusions
    {
        void prepare(const Frame &frame, FolderRules &rules) const
        {
            if (isEmpty())
                rules.clear();
            else
                TScanExclusions::prepare(frame.childPrefix(), rules);
        }
    };

    std::vector<std::unique_ptr<Frame>> frames;   // by depth; stable addresses
    Exclusions exclusions;

    // From case-folded key to the enabled categories that list it, in catalogue
    // order, each category once: a file's categories by one look-up, with the same
    // outcome as comparing its key with every extension in order.
    QHash<QString, QList<int>> categoryLookup;
    qsizetype longestKey = 0;
    QString keyBuffer;                    // reused for every file's key

    std::unique_ptr<DiskUsageGlobal::FolderRowBuilder> rows;   // makes the General rows
    QList<QStandardItem *> rowBuffer;     // reused for every Data Files row appended
    std::chrono::steady_clock::time_point lastProgress;
    int reportedItemCount = -1;

    Frame &frameAt(std::size_t depth)
    {
        while (frames.size() <= depth) {
            frames.push_back(std::make_unique<Frame>());
            frames.back()->largest.reserve(11);
        }
        return *frames[depth];
    }
};

namespace DiskUsageGlobal {
// The text with every code point case-folded on its own, the comparison that
// QString::compare with Qt::CaseInsensitive makes.
QString foldForCompare(QStringView text);
} // namespace DiskUsageGlobal
