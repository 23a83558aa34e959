// SPDX-License-Identifier: GPL-3.0-or-later
#include "exclusionsettings.h"

#include <QDebug>

#include "pathcompare.h"
#include "settingslogging.h"

namespace DiskUsageGlobal {

// Loads the excluded folders and the OneDrive switch from the settings key into excludeFolderList
// and excludeOneDrive. Each folder is a numbered string value of the form "flag;path";
// readStoredExcludeFolders splits it and passes it through appendExcludeFolder, so stored entries
// meet the same checks as any other addition. Nothing here writes to the store.
QString excludeFolderValueName(int number)
{
    // Spelled without the c, as the values have always been stored.
    return QStringLiteral("ExludeFolder") + QString::number(number);
}

bool appendExcludeFolder(QList<TExcludeFolder> &folders, bool enable, const QString &path)
{
    if (folders.size() >= kMaxExcludeFolders)
        return false;
    if (path.isEmpty())
        return false;
    // std::as_const keeps the loop from detaching the implicitly shared list.
    for (const TExcludeFolder &folder : std::as_const(folders)) {
        if (samePath(folder.path, path))
            return false;
    }
    folders.append({enable, path});
    qCDebug(lcSettings).noquote() << QStringLiteral("excludeFolderData.path") << path;
    qCDebug(lcSettings).noquote() << QStringLiteral("excludeFolderData.enable") << (enable ? 1 : 0);
    return true;
}

bool readStoredExcludeFolders()
{
    excludeFolderList.clear();
    qCDebug(lcSettings, "readExcludeFolderData");
    RegKey key;
    if (!key.openForRead(RegRoot::CurrentUser, kSettingsKey))
        return false;
    for (int i = 0; i < kMaxExcludeFolders; ++i) {
        QString data;
        // A gap in the numbering does not end the loop, so a folder's place in the list can differ
        // from its stored number.
        if (!key.getString(excludeFolderValueName(i), data))
            continue;
        qCDebug(lcSettings).noquote() << QStringLiteral("dataStr: ") + data;
        const qsizetype separator = data.indexOf(QLatin1Char(';'));
        // Skips a value without a semicolon (-1) and one with an empty flag (0).
        if (separator < 1)
            continue;
        const QString flag = data.left(separator);
        // Only the first semicolon splits: "1;/a;b" gives the path "/a;b".
        const QString path = data.mid(separator + 1);
        qCDebug(lcSettings).noquote() << flag + QLatin1Char(' ') + path;
        // A flag that is not a number reads as 0, as toInt() gives it.
        appendExcludeFolder(excludeFolderList, flag.toInt() != 0, path);
    }
    key.close();
    return true;
}

void readStoredExcludeSettings()
{
    readStoredExcludeFolders();
    RegKey key;
    if (!key.openForRead(RegRoot::CurrentUser, kSettingsKey))
        return;
    quint32 value = 0;
    excludeOneDrive = key.queryDword(QStringLiteral("ExcludeOneDriveFolder"), value) ? value : 0;
    key.close();
}

} // namespace DiskUsageGlobal
