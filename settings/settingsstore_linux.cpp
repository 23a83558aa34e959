// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store on a platform without a registry: one SQLite file for the
// current user's hive, with registry keys and typed values as rows.
#include "settingsstore.h"
#include "settingsstore_linux.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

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

using Clock = std::chrono::steady_clock;

// Two instances that write at once wait for each other instead of losing a write,
// but every call runs on the GUI thread: a store that another process keeps
// locked may cost the window no more than this per statement.
constexpr std::chrono::milliseconds kBusyWait{250};
// No statement of ours takes more than a few milliseconds on a store this program
// made; one that runs longer is working on something else and is stopped.
constexpr std::chrono::milliseconds kStatementLimit{500};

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

// What the user is told when a write fails.
QString reasonText(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("the settings file is in use by another program");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return QStringLiteral("the settings file is read-only");
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("the settings file is damaged");
    case SQLITE_INTERRUPT:
        return QStringLiteral("the settings file took too long to answer");
    case SQLITE_IOERR:
        return QStringLiteral("the settings file could not be read or written");
    case SQLITE_CANTOPEN:
        return QStringLiteral("the settings file could not be opened");
    default:
        return QString::fromUtf8(sqlite3_errstr(code));
    }
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The limits every statement on one connection runs under: sqlite calls back
// while it waits for a lock and while it works, and gives up when told to.
struct StatementLimits
{
    Clock::time_point deadline;     // of the running statement
    Clock::time_point waitStarted;  // of the current wait for a lock

    void arm() { deadline = Clock::now() + kStatementLimit; }

    static int onBusy(void *context, int attempt)
    {
        auto *limits = static_cast<StatementLimits *>(context);
        const Clock::time_point now = Clock::now();
        if (attempt == 0)
            limits->waitStarted = now;
        if (now - limits->waitStarted >= kBusyWait)
            return 0;
        // Short naps: a writer that sleeps long loses the lock to one that does not.
        sqlite3_sleep(1);
        return 1;
    }
    static int onProgress(void *context)
    {
        return Clock::now() > static_cast<StatementLimits *>(context)->deadline ? 1 : 0;
    }
};

class Connection;

// One prepared statement; finalized on destruction. Parameters are always bound,
// never pasted into the SQL text.
class Statement
{
public:
    Statement(Connection &connection, const char *sql);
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
    int step();

    int columnType(int column) const { return sqlite3_column_type(stmt, column); }
    qint64 columnInt64(int column) const { return sqlite3_column_int64(stmt, column); }
    QString columnText(int column) const
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        const int bytes = sqlite3_column_bytes(stmt, column);
        return text ? QString::fromUtf8(text, bytes) : QString();
    }

private:
    Connection &conn;
    sqlite3_stmt *stmt = nullptr;
};

// The schema a store made by this program has, worked out once from the same text.
const QStringList &expectedSchema();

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
    // path must name the file in a folder given without symbolic links.
    bool open(const QString &path, bool writable)
    {
        close();
        const QByteArray name = QFile::encodeName(path);
        // Refusing links keeps the store from being redirected onto another file.
        const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY)
                          | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
        const int opened = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
        if (opened != SQLITE_OK) {
            lastCode = opened;
            close();
            return false;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_handler(db, &StatementLimits::onBusy, &limits);
        sqlite3_progress_handler(db, 1000, &StatementLimits::onProgress, &limits);
        // The file is the user's data, not code: nothing in it may run functions
        // or change the file behind the program's back.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        return exec("PRAGMA foreign_keys = ON");
    }

    // Opens a connection on a private in-memory database.
    bool openMemory()
    {
        close();
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            close();
            return false;
        }
        return true;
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
    void arm() { limits.arm(); }

    // The result code of the last failed call, for the reason shown to the user.
    int lastError() const { return lastCode; }
    void noteError(int code) { lastCode = code; }

    // Runs statements that take no parameters.
    bool exec(const char *sql)
    {
        if (!db)
            return false;
        arm();
        const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (result != SQLITE_OK)
            lastCode = result;
        return result == SQLITE_OK;
    }

    // True when the file holds the schema this program makes, or none at all yet.
    // Anything else (views, triggers, other tables or columns) may make a plain
    // look-up run any query someone put there, so the file is treated as damaged.
    bool hasOwnSchema(bool allowEmpty)
    {
        bool ok = false;
        const QStringList schema = readSchema(&ok);
        if (!ok)
            return false;
        return (allowEmpty && schema.isEmpty()) || schema == expectedSchema();
    }

    // A file that is damaged, or not a database at all, is never written to: a write
    // could only make it worse, and the user may still want to rescue it.
    bool isIntact()
    {
        Statement check(*this, "PRAGMA quick_check");
        const int result = check.step();
        if (result == SQLITE_ROW && check.columnText(0) == QLatin1String("ok"))
            return true;
        if (result == SQLITE_ROW)
            lastCode = SQLITE_CORRUPT;
        return false;
    }

    // The schema as "type name table sql" lines in name order; ok is false when it
    // cannot be read.
    QStringList readSchema(bool *ok)
    {
        QStringList lines;
        Statement query(*this, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
        int result = SQLITE_ROW;
        while ((result = query.step()) == SQLITE_ROW) {
            lines.append(query.columnText(0) + QLatin1Char(' ') + query.columnText(1) + QLatin1Char(' ')
                         + query.columnText(2) + QLatin1Char(' ') + query.columnText(3));
        }
        *ok = result == SQLITE_DONE;
        return lines;
    }

private:
    sqlite3 *db = nullptr;
    StatementLimits limits;
    int lastCode = SQLITE_OK;
};

Statement::Statement(Connection &connection, const char *sql) : conn(connection)
{
    if (!conn.handle()) {
        return;
    }
    conn.arm();
    const int result = sqlite3_prepare_v2(conn.handle(), sql, -1, &stmt, nullptr);
    if (result != SQLITE_OK) {
        conn.noteError(result);
        stmt = nullptr;
    }
}

int Statement::step()
{
    if (!stmt)
        return SQLITE_MISUSE;
    conn.arm();
    const int result = sqlite3_step(stmt);
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        conn.noteError(result);
    return result;
}

const QStringList &expectedSchema()
{
    static const QStringList schema = [] {
        Connection memory;
        bool ok = false;
        QStringList lines;
        if (memory.openMemory() && memory.exec(kSchema))
            lines = memory.readSchema(&ok);
        return lines;
    }();
    return schema;
}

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
        const int error = conn.lastError();
        conn.exec("ROLLBACK");
        conn.noteError(error);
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

// The store file's path with its folder resolved, so that a configuration folder
// reached through a symbolic link (a dotfiles repository, a home on another disk)
// opens normally while the file itself may still not be a link. "" when the
// folder does not exist.
QString resolvedStorePath(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + info.fileName();
}

// Creates the store's folder (0700) and an empty file (0600) when they are missing.
// Returns the file's resolved path, or "" with error set when the file cannot be
// written.
// created tells whether the file was made here.
QString prepareStoreFile(const QString &path, bool &created, QString &error)
{
    created = false;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        const QFileInfo folderInfo(folder);
        if (!QDir().mkpath(folderInfo.absolutePath())) {
            error = QStringLiteral("its folder cannot be created");
            return {};
        }
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            error = errnoText(errno);
            return {};
        }
    }
    const QString resolved = resolvedStorePath(path);
    if (resolved.isEmpty()) {
        error = QStringLiteral("its folder cannot be created");
        return {};
    }
    const QByteArray name = QFile::encodeName(resolved);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        created = true;
    } else if (errno == EEXIST) {
        // Another instance may just have made it; an existing file is what we want.
        fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        if (errno == ELOOP)
            error = QStringLiteral("the settings file is a symbolic link");
        else if (errno == EACCES || errno == EROFS || errno == EPERM)
            error = QStringLiteral("the settings file is read-only");
        else
            error = errnoText(errno);
        return {};
    }
    if (created) {
        // The umask may only narrow the rights; make sure they are exactly the user's.
        ::fchmod(fd, 0600);
    }
    ::close(fd);
    return resolved;
}

// An older file may have been made readable by others (an empty file of mode
// 0644): settings name the user's folders, so the user's own file becomes 0600.
void makePrivate(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
    ::close(fd);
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
    bool inTransaction = false;
    bool transactionFailed = false;   // a write of the open transaction failed
    QString error;

    // Keeps the reason of a failed store call for errorString(); a failed write
    // dooms the transaction it belongs to.
    bool fail()
    {
        error = reasonText(connection.lastError() == SQLITE_OK ? SQLITE_ERROR : connection.lastError());
        transactionFailed = transactionFailed || inTransaction;
        return false;
    }
};

RegKey::RegKey() : d(std::make_unique<Private>()) {}

RegKey::~RegKey()
{
    close();
}

bool RegKey::isOpen() const
{
    return d->keyId >= 0;
}

void RegKey::close()
{
    if (d->inTransaction)
        d->connection.exec("ROLLBACK");
    d->inTransaction = false;
    d->connection.close();
    d->keyId = -1;
    d->writable = false;
}

QString RegKey::errorString() const
{
    return d->error;
}

bool RegKey::openForRead(RegRoot root, const QString &subKey)
{
    close();
    const QString path = resolvedStorePath(settingsStorePath());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    if (!d->connection.open(path, false) || !d->connection.hasOwnSchema(false)) {
        d->fail();
        close();
        return false;
    }

    Statement find(d->connection, "SELECT id FROM reg_keys WHERE path_folded = ?1");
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
    d->error.clear();
    const QString storePath = settingsStorePath();
    if (storePath.isEmpty()) {
        d->error = QStringLiteral("there is no configuration folder");
        return false;
    }
    bool created = false;
    const QString path = prepareStoreFile(storePath, created, d->error);
    if (path.isEmpty())
        return false;
    const auto failed = [&](const QString &reason) {
        d->error = reason.isEmpty() ? (d->fail(), d->error) : reason;
        close();
        // A store that could not be set up leaves no empty file behind (unless
        // another instance has written to it meanwhile).
        struct stat st {};
        if (created && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_size == 0)
            ::unlink(QFile::encodeName(path).constData());
        return false;
    };
    // The journal that makes a write atomic lives beside the file, so a folder we
    // cannot write to means a store we cannot write to.
    if (::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK | X_OK) != 0)
        return failed(QStringLiteral("its folder is read-only"));
    if (!d->connection.open(path, true))
        return failed({});
    if (d->connection.isReadOnly())
        return failed(QStringLiteral("the settings file is read-only"));
    if (!d->connection.hasOwnSchema(true)) {
        const int code = d->connection.lastError();
        return failed((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED || (code & 0xff) == SQLITE_INTERRUPT
                          ? QString()
                          : QStringLiteral("the settings file is damaged"));
    }
    if (!d->connection.isIntact())
        return failed({});
    // Only a store that will be written to: a damaged one is left as it is.
    makePrivate(path);

    // The key is nearly always there already: finding it takes no write lock and
    // no write to the disk.
    const QStringList levels = keyLevels(root, subKey);
    const QString fullPath = levels.join(QLatin1Char('\\'));
    if (!created) {
        Statement existing(d->connection, "SELECT id FROM reg_keys WHERE path_folded = ?1");
        existing.bind(1, folded(fullPath));
        if (existing.isValid() && existing.step() == SQLITE_ROW) {
            d->keyId = existing.columnInt64(0);
            d->writable = true;
            return true;
        }
    }

    WriteTransaction transaction(d->connection);
    if (!transaction.isActive() || !d->connection.exec(kSchema))
        return failed({});
    // Like the registry, creating a key creates the keys above it.
    QString keyPath;
    for (const QString &level : levels) {
        keyPath += keyPath.isEmpty() ? level : QLatin1Char('\\') + level;
        Statement insert(d->connection,
                         "INSERT INTO reg_keys (path, path_folded) VALUES (?1, ?2)"
                         " ON CONFLICT (path_folded) DO NOTHING");
        insert.bind(1, keyPath);
        insert.bind(2, folded(keyPath));
        if (insert.step() != SQLITE_DONE)
            return failed({});
    }
    Statement find(d->connection, "SELECT id FROM reg_keys WHERE path_folded = ?1");
    find.bind(1, folded(keyPath));
    if (find.step() != SQLITE_ROW)
        return failed({});
    const qint64 id = find.columnInt64(0);
    if (!transaction.commit())
        return failed({});
    d->keyId = id;
    d->writable = true;
    return true;
}

bool RegKey::queryDword(const QString &valueName, quint32 &out) const
{
    if (!isOpen())
        return false;
    Statement query(d->connection,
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
    Statement query(d->connection,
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
    Statement query(d->connection, "SELECT name FROM reg_values WHERE key_id = ?1");
    query.bind(1, d->keyId);
    while (query.step() == SQLITE_ROW)
        names.append(query.columnText(0));
    return names;
}

bool RegKey::beginTransaction()
{
    if (!isOpen() || !d->writable || d->inTransaction)
        return false;
    if (!d->connection.exec("BEGIN IMMEDIATE"))
        return d->fail();
    d->inTransaction = true;
    d->transactionFailed = false;
    return true;
}

bool RegKey::commitTransaction()
{
    if (!d->inTransaction)
        return false;
    d->inTransaction = false;
    // Stored whole or not at all: after a failed write nothing of it is kept.
    if (d->transactionFailed) {
        d->connection.exec("ROLLBACK");
        return false;
    }
    if (d->connection.exec("COMMIT"))
        return true;
    d->fail();
    d->connection.exec("ROLLBACK");
    return false;
}

namespace {

bool storeValue(Connection &connection, bool inTransaction, qint64 keyId, const QString &valueName, RegType type,
                const QString *text, quint32 number)
{
    std::optional<WriteTransaction> transaction;
    if (!inTransaction) {
        transaction.emplace(connection);
        if (!transaction->isActive())
            return false;
    }
    // A value keeps the spelling of its name as first written, as in the registry.
    Statement upsert(connection,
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
    return upsert.step() == SQLITE_DONE && (!transaction || transaction->commit());
}

} // namespace

bool RegKey::setDword(const QString &valueName, quint32 value)
{
    if (!isOpen() || !d->writable)
        return false;
    if (!storeValue(d->connection, d->inTransaction, d->keyId, valueName, RegType::Dword, nullptr, value))
        return d->fail();
    return true;
}

bool RegKey::setString(const QString &valueName, const QString &value)
{
    if (!isOpen() || !d->writable)
        return false;
    if (!storeValue(d->connection, d->inTransaction, d->keyId, valueName, RegType::String, &value, 0))
        return d->fail();
    return true;
}

bool RegKey::deleteValue(const QString &valueName)
{
    if (!isOpen() || !d->writable)
        return false;
    std::optional<WriteTransaction> transaction;
    if (!d->inTransaction) {
        transaction.emplace(d->connection);
        if (!transaction->isActive())
            return d->fail();
    }
    Statement remove(d->connection,
                     "DELETE FROM reg_values WHERE key_id = ?1 AND name_folded = ?2");
    remove.bind(1, d->keyId);
    remove.bind(2, folded(valueName));
    if (remove.step() != SQLITE_DONE)
        return d->fail();
    const bool removed = sqlite3_changes(d->connection.handle()) > 0;
    if (transaction && !transaction->commit())
        return d->fail();
    return removed;
}

} // namespace DiskUsageGlobal
