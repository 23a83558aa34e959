// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingsstore.h"

#include <QDebug>

#include "settingslogging.h"

namespace DiskUsageGlobal {

// Wraps RegKey in one-call reads and writes, and defines the exclusion settings the process
// shares. Each function opens a key of its own, which the destructor closes on every return path,
// so two calls in a row are not atomic together.
QList<TExcludeFolder> excludeFolderList;
quint32 excludeOneDrive = 0;

bool readRegDword(RegRoot root, const QString &subKey, const QString &valueName, quint32 &out)
{
    RegKey key;
    // Read into a local first, so a failure leaves the default the caller put in out.
    quint32 value = 0;
    if (key.openForRead(root, subKey) && key.queryDword(valueName, value)) {
        out = value;
        return true;
    }
    qCDebug(lcSettings).noquote() << subKey + QStringLiteral(" : ") + valueName
                              + QStringLiteral(" : Cannot read DWORD from registry.");
    return false;
}

bool readRegString(RegRoot root, const QString &subKey, const QString &valueName, QString &out)
{
    // Cleared here because a failed open returns before getString could do it.
    out.clear();
    RegKey key;
    if (!key.openForRead(root, subKey))
        return false;
    if (!key.getString(valueName, out)) {
        key.close();
        qCDebug(lcSettings, "error");
        return false;
    }
    return true;
}

bool writeRegDword(RegRoot root, const QString &subKey, const QString &valueName, quint32 value)
{
    RegKey key;
    if (!key.createForWrite(root, subKey))
        return false;
    // A failed write shows only as a missing "true" in the log; writeRegStrings reports it to the
    // caller.
    if (key.setDword(valueName, value))
        qCDebug(lcSettings, "true");
    return true;
}

bool writeRegString(RegRoot root, const QString &subKey, const QString &valueName, const QString &value)
{
    RegKey key;
    if (!key.createForWrite(root, subKey))
        return false;
    if (key.setString(valueName, value))
        qCDebug(lcSettings, "true");
    return true;
}

bool writeRegStrings(RegRoot root, const QString &subKey, const QList<std::pair<QString, QString>> &values,
                     QString *error)
{
    RegKey key;
    bool stored = key.createForWrite(root, subKey) && key.beginTransaction();
    // The first failure ends the loop and skips the commit: if the second of three values fails,
    // the third is not tried and the first is rolled back when key is destroyed.
    for (qsizetype i = 0; stored && i < values.size(); ++i)
        stored = key.setString(values.at(i).first, values.at(i).second);
    stored = stored && key.commitTransaction();
    if (!stored && error)
        *error = key.errorString();
    return stored;
}

} // namespace DiskUsageGlobal
