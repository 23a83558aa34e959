// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderstate.h"

#include <QCoreApplication>

namespace DiskUsageGlobal {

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

} // namespace DiskUsageGlobal
