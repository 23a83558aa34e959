// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

// The per-user settings store: registry keys holding named values (32-bit
// numbers and strings). On Windows it is the registry itself; elsewhere one
// SQLite file under the user's configuration folder. Key paths and value names
// compare case-insensitively, and a value read with the wrong type fails, as
// registry reads with a type restriction do.
//
// Every operation opens the store and closes it again; a write is one transaction,
// so a crash never leaves a half-written value. A store that another process holds
// locked is waited for a fraction of a second, never longer, so that the window
// does not freeze; the operation then fails. A store that cannot be read (missing,
// corrupt, not a database, not laid out as this program lays it out, no
// permission) makes every read fail and every write fail; the file is never
// truncated, replaced or deleted.
namespace DiskUsageGlobal {

// The root of a key path. The program only ever uses the current user's hive.
enum class RegRoot { CurrentUser };

// The program's own key under the current user's root.
inline const QString kSettingsKey = QStringLiteral("Software\\Kestrune");

enum class RegType { String = 1, ExpandString = 2, Dword = 4 };

// An open key, the counterpart of a registry key handle. Closed by close() or on
// destruction. Not copyable; use from one thread at a time.
class RegKey
{
public:
    RegKey();
    ~RegKey();
    RegKey(const RegKey &) = delete;
    RegKey &operator=(const RegKey &) = delete;

    // Opens an existing key for reading. Returns false (and stays closed) when the
    // store or the key does not exist or cannot be read. Never creates anything.
    bool openForRead(RegRoot root, const QString &subKey);
    // Opens the key for writing, creating the store file, its folder and the key
    // when missing. Returns false when the store cannot be written.
    bool createForWrite(RegRoot root, const QString &subKey);
    bool isOpen() const;
    void close();

    // Reads a 32-bit number. Returns false, leaving out untouched, when the value
    // is missing or is not a number.
    bool queryDword(const QString &valueName, quint32 &out) const;
    // Reads a string value. Returns false, setting out to "", when the value is
    // missing or is not a string.
    bool getString(const QString &valueName, QString &out) const;
    // Writes a value, replacing any value of that name whatever its type.
    // Return whether the value was stored. The key must be open for writing.
    bool setDword(const QString &valueName, quint32 value);
    bool setString(const QString &valueName, const QString &value);
    // Removes a value. Returns true when it existed and was removed.
    bool deleteValue(const QString &valueName);
    // The names of the key's values as written, in no particular order; empty when
    // the key is not open or cannot be read.
    QStringList valueNames() const;

    // Groups the writes that follow, up to commitTransaction(), into one: they are
    // stored all together or not at all, with one wait for the store. The key must
    // be open for writing. Closing the key before the commit discards them.
    // Both return whether they succeeded.
    bool beginTransaction();
    bool commitTransaction();

    // Why the last failed operation failed, in words for the user (for example
    // "the settings file is read-only"); "" when nothing failed yet.
    QString errorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The four generic operations. Each opens the key it needs and closes it again.
// readRegDword returns whether the value was read; out keeps its value otherwise
// (callers put their default there first).
bool readRegDword(RegRoot root, const QString &subKey, const QString &valueName, quint32 &out);
// Returns whether the value was read; out is "" otherwise.
bool readRegString(RegRoot root, const QString &subKey, const QString &valueName, QString &out);
// Return whether the key could be opened or created (also when the write itself failed).
bool writeRegDword(RegRoot root, const QString &subKey, const QString &valueName, quint32 value);
bool writeRegString(RegRoot root, const QString &subKey, const QString &valueName, const QString &value);

// Writes several string values in one go: all of them are stored, or none.
// Returns whether they were stored; error, when given, receives the reason otherwise.
bool writeRegStrings(RegRoot root, const QString &subKey, const QList<std::pair<QString, QString>> &values,
                     QString *error = nullptr);

// One folder that scans skip while enable is set.
struct TExcludeFolder
{
    bool enable = false;
    QString path;
};

// The exclusion settings of this process: at most ten folders, no two equal
// ignoring case, and the OneDrive flag (only 1 excludes). Written by the GUI
// thread while no scan runs; read by the scan worker.
extern QList<TExcludeFolder> excludeFolderList;
extern quint32 excludeOneDrive;

} // namespace DiskUsageGlobal
