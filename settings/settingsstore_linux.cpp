// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store on a platform without a registry: one SQLite file for the
// current user's hive, with registry keys and typed values as rows.
#include "settingsstore.h"
#include "settingsstore_linux.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

namespace DiskUsageGlobal {

namespace {

// Two instances that write at once wait for each other instead of losing a write.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char *kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys ("
    " id INTEGER PRIMARY KEY,"
    " path TEXT NOT NULL,"                 // as first written
    " path_folded TEXT NOT NULL UNIQUE);"  // the lookup column
    "CREATE TABLE IF NOT EXISTS reg_values ("
    " key_id INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL,"
    " name_folded TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data,"
    " PRIMARY KEY (key_id, name_folded)) WITHOUT ROWID;";

// One prepared statement; finalized on destruction. Parameters are always bound,
// never pasted into the SQL text.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return stmt != nullptr; }

    bool bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        return stmt && sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()),
                                         SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool bind(int index, qint64 value)
    {
        return stmt && sqlite3_bind_int64(stmt, index, value) == SQLITE_OK;
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt ? sqlite3_step(stmt) : SQLITE_MISUSE; }

    int columnType(int column) const { return sqlite3_column_type(stmt, column); }
    qint64 columnInt64(int column) const { return sqlite3_column_int64(stmt, column); }
    QString columnText(int column) const
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        const int bytes = sqlite3_column_bytes(stmt, column);
        return text ? QString::fromUtf8(text, bytes) : QString();
    }

private:
    sqlite3_stmt *stmt = nullptr;
};

// One connection to the store file; closed on destruction.
class Connection
{
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens an existing file. Never creates it: a writer creates the file itself
    // beforehand so that it never exists with wider rights than the user's.
    bool open(const QString &path, bool writable)
    {
        close();
        const QByteArray name = QFile::encodeName(path);
        const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY)
                          | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
        if (sqlite3_open_v2(name.constData(), &db, flags, nullptr) != SQLITE_OK) {
            close();
            return false;
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        return exec("PRAGMA foreign_keys = ON");
    }

    void close()
    {
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
    }

    bool isOpen() const { return db != nullptr; }
    // A file without write permission opens, but only for reading.
    bool isReadOnly() const { return db && sqlite3_db_readonly(db, "main") != 0; }
    sqlite3 *handle() const { return db; }

    // Runs statements that take no parameters.
    bool exec(const char *sql) { return db && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // A file that is damaged, or not a database at all, is never written to: a write
    // could only make it worse, and the user may still want to rescue it.
    bool isIntact()
    {
        Statement check(db, "PRAGMA quick_check");
        return check.step() == SQLITE_ROW && check.columnText(0) == QLatin1String("ok");
    }

private:
    sqlite3 *db = nullptr;
};

// Begins a write transaction that already holds the write lock, so two writers never
// deadlock on upgrading a read lock; rolls back unless committed.
class WriteTransaction
{
public:
    explicit WriteTransaction(Connection &connection)
        : conn(connection), active(connection.exec("BEGIN IMMEDIATE")) {}
    ~WriteTransaction()
    {
        if (active)
            conn.exec("ROLLBACK");
    }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    bool isActive() const { return active; }
    bool commit()
    {
        if (!active)
            return false;
        active = false;
        if (conn.exec("COMMIT"))
            return true;
        conn.exec("ROLLBACK");
        return false;
    }

private:
    Connection &conn;
    bool active;
};

QString rootName(RegRoot root)
{
    switch (root) {
    case RegRoot::CurrentUser:
        break;
    }
    return QStringLiteral("HKEY_CURRENT_USER");
}

// The key's path below its root, without empty parts, as the registry treats
// "A\\B", "A\\B\\" and "A\\\\B" alike. Each element is one level.
QStringList keyLevels(RegRoot root, const QString &subKey)
{
    QStringList levels = subKey.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    levels.prepend(rootName(root));
    return levels;
}

QString folded(const QString &text)
{
    return text.toCaseFolded();
}

// %NAME% references of an expandable string, as the registry expands them on read;
// an unknown name stays as written.
QString expandEnvironmentReferences(const QString &text)
{
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString result;
    qsizetype last = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        result += env.contains(name) ? env.value(name) : match.captured(0);
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

// Creates the store's folder (0700) and an empty file (0600) when they are missing.
// Returns false when either cannot be made.
bool prepareStoreFile(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        const QFileInfo folderInfo(folder);
        if (!QDir().mkpath(folderInfo.absolutePath()))
            return false;
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The umask may only narrow the rights; make sure they are exactly the user's.
        ::fchmod(fd, 0600);
        ::close(fd);
        return true;
    }
    // Another instance may just have made it; an existing file is what we want.
    return errno == EEXIST;
}

} // namespace

QString settingsStorePath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Without a configuration folder there is no store; never fall back to the root.
    if (config.isEmpty())
        return {};
    return config + QStringLiteral("/Kestrune/registry.sqlite");
}

struct RegKey::Private
{
    Connection connection;
    qint64 keyId = -1;
    bool writable = false;
};

RegKey::RegKey() : d(std::make_unique<Private>()) {}

RegKey::~RegKey() = default;

bool RegKey::isOpen() const
{
    return d->keyId >= 0;
}

void RegKey::close()
{
    d->connection.close();
    d->keyId = -1;
    d->writable = false;
}

bool RegKey::openForRead(RegRoot root, const QString &subKey)
{
    close();
    const QString path = settingsStorePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    if (!d->connection.open(path, false))
        return false;

    Statement find(d->connection.handle(), "SELECT id FROM reg_keys WHERE path_folded = ?1");
    find.bind(1, folded(keyLevels(root, subKey).join(QLatin1Char('\\'))));
    if (find.step() != SQLITE_ROW) {
        close();
        return false;
    }
    d->keyId = find.columnInt64(0);
    return true;
}

bool RegKey::createForWrite(RegRoot root, const QString &subKey)
{
    close();
    const QString path = settingsStorePath();
    if (path.isEmpty() || !prepareStoreFile(path))
        return false;
    // The journal that makes a write atomic lives beside the file, so a folder we
    // cannot write to means a store we cannot write to.
    if (::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK | X_OK) != 0)
        return false;
    if (!d->connection.open(path, true) || d->connection.isReadOnly() || !d->connection.isIntact()) {
        close();
        return false;
    }

    WriteTransaction transaction(d->connection);
    if (!transaction.isActive() || !d->connection.exec(kSchema)) {
        close();
        return false;
    }
    // Like the registry, creating a key creates the keys above it.
    const QStringList levels = keyLevels(root, subKey);
    QString keyPath;
    for (const QString &level : levels) {
        keyPath += keyPath.isEmpty() ? level : QLatin1Char('\\') + level;
        Statement insert(d->connection.handle(),
                         "INSERT INTO reg_keys (path, path_folded) VALUES (?1, ?2)"
                         " ON CONFLICT (path_folded) DO NOTHING");
        insert.bind(1, keyPath);
        insert.bind(2, folded(keyPath));
        if (insert.step() != SQLITE_DONE) {
            close();
            return false;
        }
    }
    Statement find(d->connection.handle(), "SELECT id FROM reg_keys WHERE path_folded = ?1");
    find.bind(1, folded(keyPath));
    if (find.step() != SQLITE_ROW) {
        close();
        return false;
    }
    const qint64 id = find.columnInt64(0);
    if (!transaction.commit()) {
        close();
        return false;
    }
    d->keyId = id;
    d->writable = true;
    return true;
}

bool RegKey::queryDword(const QString &valueName, quint32 &out) const
{
    if (!isOpen())
        return false;
    Statement query(d->connection.handle(),
                    "SELECT type, data FROM reg_values WHERE key_id = ?1 AND name_folded = ?2");
    query.bind(1, d->keyId);
    query.bind(2, folded(valueName));
    if (query.step() != SQLITE_ROW || query.columnInt64(0) != qint64(RegType::Dword)
        || query.columnType(1) != SQLITE_INTEGER)
        return false;
    const qint64 value = query.columnInt64(1);
    if (value < 0 || value > qint64(0xFFFFFFFFu))
        return false;
    out = quint32(value);
    return true;
}

bool RegKey::getString(const QString &valueName, QString &out) const
{
    out.clear();
    if (!isOpen())
        return false;
    Statement query(d->connection.handle(),
                    "SELECT type, data FROM reg_values WHERE key_id = ?1 AND name_folded = ?2");
    query.bind(1, d->keyId);
    query.bind(2, folded(valueName));
    if (query.step() != SQLITE_ROW)
        return false;
    const qint64 type = query.columnInt64(0);
    if ((type != qint64(RegType::String) && type != qint64(RegType::ExpandString))
        || query.columnType(1) != SQLITE_TEXT)
        return false;
    QString text = query.columnText(1);
    // A registry string ends at its first null character.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    out = type == qint64(RegType::ExpandString) ? expandEnvironmentReferences(text) : text;
    return true;
}

QStringList RegKey::valueNames() const
{
    QStringList names;
    if (!isOpen())
        return names;
    Statement query(d->connection.handle(), "SELECT name FROM reg_values WHERE key_id = ?1");
    query.bind(1, d->keyId);
    while (query.step() == SQLITE_ROW)
        names.append(query.columnText(0));
    return names;
}

namespace {

bool storeValue(Connection &connection, qint64 keyId, const QString &valueName, RegType type,
                const QString *text, quint32 number)
{
    WriteTransaction transaction(connection);
    if (!transaction.isActive())
        return false;
    // A value keeps the spelling of its name as first written, as in the registry.
    Statement upsert(connection.handle(),
                     "INSERT INTO reg_values (key_id, name, name_folded, type, data)"
                     " VALUES (?1, ?2, ?3, ?4, ?5)"
                     " ON CONFLICT (key_id, name_folded) DO UPDATE"
                     " SET type = excluded.type, data = excluded.data");
    upsert.bind(1, keyId);
    upsert.bind(2, valueName);
    upsert.bind(3, folded(valueName));
    upsert.bind(4, qint64(type));
    if (text)
        upsert.bind(5, *text);
    else
        upsert.bind(5, qint64(number));
    return upsert.step() == SQLITE_DONE && transaction.commit();
}

} // namespace

bool RegKey::setDword(const QString &valueName, quint32 value)
{
    if (!isOpen() || !d->writable)
        return false;
    return storeValue(d->connection, d->keyId, valueName, RegType::Dword, nullptr, value);
}

bool RegKey::setString(const QString &valueName, const QString &value)
{
    if (!isOpen() || !d->writable)
        return false;
    return storeValue(d->connection, d->keyId, valueName, RegType::String, &value, 0);
}

bool RegKey::deleteValue(const QString &valueName)
{
    if (!isOpen() || !d->writable)
        return false;
    WriteTransaction transaction(d->connection);
    if (!transaction.isActive())
        return false;
    Statement remove(d->connection.handle(),
                     "DELETE FROM reg_values WHERE key_id = ?1 AND name_folded = ?2");
    remove.bind(1, d->keyId);
    remove.bind(2, folded(valueName));
    if (remove.step() != SQLITE_DONE)
        return false;
    const bool removed = sqlite3_changes(d->connection.handle()) > 0;
    return transaction.commit() && removed;
}

} // namespace DiskUsageGlobal
