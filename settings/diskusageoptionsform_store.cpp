// SPDX-License-Identifier: GPL-3.0-or-later
// The Options page's loading and saving of the exclusions and the category rows.
#include "diskusageoptionsform.h"
#include "ui_diskusageoptionsform.h"

#include <QDebug>
#include <QTreeWidgetItem>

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
    qDebug("readExcludeFolderData");
    RegKey key;
    if (!key.openForRead(RegRoot::CurrentUser, kSettingsKey))
        return false;
    for (int i = 0; i < kMaxExcludeFolders; ++i) {
        QString data;
        if (!key.getString(excludeFolderValueName(i), data))
            continue;
        qDebug().noquote() << QStringLiteral("dataStr: ") + data;
        const qsizetype separator = data.indexOf(QLatin1Char(';'));
        if (separator < 1)
            continue;
        const QString flag = data.left(separator);
        const QString path = data.mid(separator + 1);
        qDebug().noquote() << flag + QLatin1Char(' ') + path;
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
        if (folder.path.compare(path, Qt::CaseInsensitive) == 0)
            return false;
    }
    excludeFolderList.append({enable, path});
    qDebug().noquote() << QStringLiteral("excludeFolderData.path") << path;
    qDebug().noquote() << QStringLiteral("excludeFolderData.enable") << (enable ? 1 : 0);
    return true;
}

bool DiskUsageOptionsForm::removeExcludeFolder(const QString &path)
{
    for (qsizetype i = 0; i < excludeFolderList.size(); ++i) {
        if (excludeFolderList.at(i).path.compare(path, Qt::CaseInsensitive) == 0) {
            excludeFolderList.removeAt(i);
            if (excludeFolderList.isEmpty())
                ui->excludeRemoveButton->setEnabled(false);
            return true;
        }
    }
    return false;
}

void DiskUsageOptionsForm::saveFileTypeData()
{
    RegKey key;
    if (!key.createForWrite(RegRoot::CurrentUser, kSettingsKey))
        return;
    const int rows = ui->treeWidget->topLevelItemCount();
    key.setDword(QStringLiteral("FileTypeDataCount"), quint32(rows));
    // Values at or above the count that a longer list left behind stay; the count
    // keeps them from being read.
    for (int i = 0; i < rows; ++i)
        key.setString(QStringLiteral("FileTypeData") + QString::number(i), flagged(ui->treeWidget->topLevelItem(i)));
    key.close();
}

void DiskUsageOptionsForm::saveExcludeFolderData()
{
    RegKey key;
    if (!key.createForWrite(RegRoot::CurrentUser, kSettingsKey))
        return;
    const int rows = ui->excludeTreeWidget->topLevelItemCount();
    for (int i = 0; i < rows; ++i)
        key.setString(excludeFolderValueName(i), flagged(ui->excludeTreeWidget->topLevelItem(i)));
    // No count is stored, so the key must hold exactly the saved rows.
    for (int i = rows; i < kMaxExcludeFolders; ++i)
        key.deleteValue(excludeFolderValueName(i));
    key.close();
}

void DiskUsageOptionsForm::saveExcludeOneDrive()
{
    RegKey key;
    if (!key.createForWrite(RegRoot::CurrentUser, kSettingsKey))
        return;
    key.setDword(QStringLiteral("ExcludeOneDriveFolder"), excludeOneDrive);
    key.close();
}
