// SPDX-License-Identifier: GPL-3.0-or-later
// The Options page's loading and saving of the exclusions and the category rows.
#include "diskusageoptionsform.h"
#include "ui_diskusageoptionsform.h"

#include <QDebug>
#include <QTreeWidgetItem>

#include "pathcompare.h"
#include "settingslogging.h"
#include "settingsstore.h"

using namespace DiskUsageGlobal;

namespace {

// The store keeps at most this many folders, "ExludeFolder0" to "ExludeFolder9".
constexpr int kMaxExcludeFolders = 10;

QString excludeFolderValueName(int number)
{
    // Spelled without the c, as the values have always been stored.
    return QStringLiteral("ExludeFolder") + QString::number(number);
}

QString flagged(const QTreeWidgetItem *row)
{
    return (row->checkState(0) == Qt::Checked ? QStringLiteral("1;") : QStringLiteral("0;")) + row->text(0);
}

} // namespace

bool DiskUsageOptionsForm::readExcludeFolderData()
{
    excludeFolderList.clear();
    qCDebug(lcSettings, "readExcludeFolderData");
    RegKey key;
    if (!key.openForRead(RegRoot::CurrentUser, kSettingsKey))
        return false;
    for (int i = 0; i < kMaxExcludeFolders; ++i) {
        QString data;
        if (!key.getString(excludeFolderValueName(i), data))
            continue;
        qCDebug(lcSettings).noquote() << QStringLiteral("dataStr: ") + data;
        const qsizetype separator = data.indexOf(QLatin1Char(';'));
        if (separator < 1)
            continue;
        const QString flag = data.left(separator);
        const QString path = data.mid(separator + 1);
        qCDebug(lcSettings).noquote() << flag + QLatin1Char(' ') + path;
        // A flag that is not a number reads as 0, as toInt() gives it.
        addExcludeFolder(flag.toInt() != 0, path);
    }
    key.close();
    return true;
}

void DiskUsageOptionsForm::readExcludeSettings()
{
    readExcludeFolderData();
    RegKey key;
    if (!key.openForRead(RegRoot::CurrentUser, kSettingsKey))
        return;
    quint32 value = 0;
    excludeOneDrive = key.queryDword(QStringLiteral("ExcludeOneDriveFolder"), value) ? value : 0;
    key.close();
}

bool DiskUsageOptionsForm::addExcludeFolder(bool enable, const QString &path)
{
    if (excludeFolderList.size() >= kMaxExcludeFolders)
        return false;
    // An empty path would be a prefix of every folder a scan meets.
    if (path.isEmpty())
        return false;
    for (const TExcludeFolder &folder : std::as_const(excludeFolderList)) {
        if (samePath(folder.path, path))
            return false;
    }
    excludeFolderList.append({enable, path});
    qCDebug(lcSettings).noquote() << QStringLiteral("excludeFolderData.path") << path;
    qCDebug(lcSettings).noquote() << QStringLiteral("excludeFolderData.enable") << (enable ? 1 : 0);
    return true;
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
