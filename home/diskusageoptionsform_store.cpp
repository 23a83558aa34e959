// SPDX-License-Identifier: GPL-3.0-or-later
// The Options page's loading and saving of the exclusions and the category rows.
#include "diskusageoptionsform.h"
#include "ui_diskusageoptionsform.h"

#include <QDebug>
#include <QTreeWidgetItem>

#include "exclusionsettings.h"
#include "pathcompare.h"
#include "settingslogging.h"
#include "settingsstore.h"

using namespace DiskUsageGlobal;

namespace {

QString flagged(const QTreeWidgetItem *row)
{
    return (row->checkState(0) == Qt::Checked ? QStringLiteral("1;") : QStringLiteral("0;")) + row->text(0);
}

} // namespace

bool DiskUsageOptionsForm::readExcludeFolderData()
{
    return readStoredExcludeFolders();
}

void DiskUsageOptionsForm::readExcludeSettings()
{
    readStoredExcludeSettings();
}

bool DiskUsageOptionsForm::addExcludeFolder(bool enable, const QString &path)
{
    return appendExcludeFolder(excludeFolderList, enable, path);
}

bool DiskUsageOptionsForm::removeExcludeFolder(const QString &path)
{
    for (qsizetype i = 0; i < excludeFolderList.size(); ++i) {
        if (samePath(excludeFolderList.at(i).path, path)) {
            excludeFolderList.removeAt(i);
            if (excludeFolderList.isEmpty())
                ui->excludeRemoveButton->setEnabled(false);
            return true;
        }
    }
    return false;
}

bool DiskUsageOptionsForm::saveFileTypeData()
{
    RegKey key;
    return key.createForWrite(RegRoot::CurrentUser, kSettingsKey) && saveFileTypeData(key);
}

bool DiskUsageOptionsForm::saveFileTypeData(RegKey &key)
{
    const int rows = ui->treeWidget->topLevelItemCount();
    bool stored = key.setDword(QStringLiteral("FileTypeDataCount"), quint32(rows));
    // Values at or above the count that a longer list left behind stay; the count
    // keeps them from being read.
    for (int i = 0; i < rows && stored; ++i)
        stored = key.setString(QStringLiteral("FileTypeData") + QString::number(i), flagged(ui->treeWidget->topLevelItem(i)));
    return stored;
}

bool DiskUsageOptionsForm::saveExcludeFolderData()
{
    RegKey key;
    return key.createForWrite(RegRoot::CurrentUser, kSettingsKey) && saveExcludeFolderData(key);
}

bool DiskUsageOptionsForm::saveExcludeFolderData(RegKey &key)
{
    const int rows = ui->excludeTreeWidget->topLevelItemCount();
    bool stored = true;
    for (int i = 0; i < rows && stored; ++i)
        stored = key.setString(excludeFolderValueName(i), flagged(ui->excludeTreeWidget->topLevelItem(i)));
    // No count is stored, so the key must hold exactly the saved rows. A value
    // that is not there needs no removing; a failed removal shows in the commit.
    for (int i = rows; i < kMaxExcludeFolders && stored; ++i)
        key.deleteValue(excludeFolderValueName(i));
    return stored;
}

bool DiskUsageOptionsForm::saveExcludeOneDrive(RegKey &key)
{
    return key.setDword(QStringLiteral("ExcludeOneDriveFolder"), excludeOneDrive);
}
