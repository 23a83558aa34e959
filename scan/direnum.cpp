// SPDX-License-Identifier: GPL-3.0-or-later
#include "direnum.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <vector>

namespace DiskUsageGlobal {

DirEnumerator::~DirEnumerator() = default;

QString folderStateText(const TListResult &result)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("DiskUsageWorkerThread", text); };
    switch (result.state) {
    case TFolderState::Listed:
        return {};
    case TFolderState::Unreadable:
        return qt_error_string(result.error);
    case TFolderState::PartlyRead:
        return tr("Partly read: %1").arg(qt_error_string(result.error));
    case TFolderState::Replaced:
        return tr("Another folder took its place while the scan ran");
    case TFolderState::FileSystemMount:
        return tr("Another file system is mounted here; scan it from its own tile");
    case TFolderState::OtherMount:
        return tr("Another file system is mounted here; scan this folder on its own to count it");
    case TFolderState::BindMount:
        return tr("A bind mount shows files of another folder here; they are not counted twice");
    case TFolderState::Subvolume:
        return tr("A subvolume or snapshot that is not mounted here; it is not counted");
    case TFolderState::Cycle:
        return tr("This folder is already on the path above it; it is not counted twice");
    case TFolderState::KernelFileSystem:
        return tr("A kernel file system: its sizes are not disk space");
    case TFolderState::FolderLink:
        return tr("A link to another folder; that folder is counted where it is");
    }
    return {};
}

namespace {

// The folders from the scanned one down to node.
std::vector<const TPathNode *> chainOf(const TPathNode *node)
{
    std::vector<const TPathNode *> chain;
    for (; node; node = node->parent.get())
        chain.push_back(node);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace

QString TFolderProblem::path() const
{
    QString path;
    const TPathNode *previous = nullptr;
    for (const TPathNode *node : chainOf(folder.get())) {
        if (previous && !previous->endsWithSeparator)
            path += kPathSeparator;
        path += node->name;
        previous = node;
    }
    return QDir::toNativeSeparators(path);
}

QByteArray TFolderProblem::nativePath() const
{
    QByteArray path;
    const TPathNode *previous = nullptr;
    for (const TPathNode *node : chainOf(folder.get())) {
        if (previous && !previous->endsWithSeparator)
            path += char(kPathSeparator.unicode());
        path += node->rawName;
        previous = node;
    }
    return path;
}

TFolderProblem TFolderProblem::at(const QString &path, const TListResult &result)
{
    auto node = std::make_shared<TPathNode>();
    node->name = path;
    node->rawName = encodeFileName(path);
    return {std::move(node), result};
}

TFileTime fileTimeFromUnix(qint64 seconds, qint64 nanoseconds)
{
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr qint64 kEpochDifference = 11644473600;
    constexpr qint64 kTicksPerSecond = 10000000;
    if (seconds < -kEpochDifference)
        return 0;
    const quint64 ticks = quint64(seconds + kEpochDifference) * kTicksPerSecond;
    return ticks + quint64(nanoseconds > 0 ? nanoseconds / 100 : 0);
}

} // namespace DiskUsageGlobal
