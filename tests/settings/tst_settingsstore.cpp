// SPDX-License-Identifier: GPL-3.0-or-later
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "filetypecatalogue.h"
#include "settingsstore.h"
#include "settingsstore_linux.h"
#include "storelock_linux.h"

using namespace DiskUsageGlobal;

namespace {

// The unprivileged account a root test run uses for the permission cases.
constexpr uid_t kNobody = 65534;

// Works the folder out from settingsStorePath() on each call and keeps nothing between calls, so
// it goes wherever that path currently leads.
QString storeFolder()
{
    return QFileInfo(settingsStorePath()).absolutePath();
}

// Deletes the whole folder and not just the store file, because the "no-store" row of
// missingKeyOrValue() checks that reads do not bring the folder back. Test mode must be on before
// this runs: without it the path would be that of the user's own settings. A folder that is not
// there is no error.
void removeStore()
{
    QDir(storeFolder()).removeRecursively();
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
// inaccessibleStore() relies on this to see that its "parent-0500" row starts without a store.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content and returns true only if the file opened and took every byte. The
// file is closed on return, so a caller may read it again or start a process that does.
bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// lstat() looks at the path itself, so a symbolic link would report its own mode and not that of
// its target. The mask keeps the set-id and sticky bits too, so a comparison with 0600 also
// demands that those are clear. A path that cannot be examined gives -1, which equals no mode.
int permissionBits(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Everything below root, root included, belongs to uid afterwards.
void chownTree(const QString &root, uid_t uid)
{
    ::lchown(QFile::encodeName(root).constData(), uid, uid);
    // Hidden entries have to be included because test mode keeps the configuration below a folder
    // whose name starts with a dot. The iterator does not descend into linked folders, and
    // lchown() changes a link and not its target, so nothing outside root changes owner.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ::lchown(QFile::encodeName(it.next()).constData(), uid, uid);
}

// Runs a store operation with HOME pointing elsewhere, so that the store of another
// (test) user can be prepared; test mode puts the configuration below HOME.
template<typename Fn>
void withHome(const QString &home, Fn fn)
{
    // HOME is process-wide, so the old value is put back as soon as fn returns. A QVERIFY that
    // fails inside fn leaves fn alone: HOME is still restored, and the calling test carries on
    // after withHome().
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    fn();
    qputenv("HOME", saved);
}

QStringList siblingFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Child modes: the test binary re-runs itself to be a second process or another user.

// --writer <tag> <count> <start-file>: waits for the start file, then writes count
// numbers and count strings, each through its own open and transaction, and prints
// the name of every value whose write was refused.
int runWriter(const QString &tag, int count, const QString &startFile)
{
    // Polls every 200 microseconds. Both writers are already running when the parent creates the
    // file, so their first writes fall close together and compete to create the store.
    while (!QFileInfo::exists(startFile))
        QThread::usleep(200);
    // Makes a new RegKey for each value, and the key goes out of scope when the call ends, so the
    // other process gets its chance between two writes. A refused open and a refused set are
    // reported alike, by printing the name.
    const auto write = [](const QString &name, const std::function<bool(RegKey &)> &set) {
        RegKey key;
        if (!key.createForWrite(RegRoot::CurrentUser, kSettingsKey) || !set(key))
            std::printf("%s\n", qPrintable(name));
    };
    // One turn makes three writes: a number, a string and the shared value. With a count of 100
    // that is 300 writes from this process.
    for (int i = 0; i < count; ++i) {
        const QString number = tag + QStringLiteral("Value") + QString::number(i);
        write(number, [&](RegKey &key) { return key.setDword(number, quint32(i)); });
        // The content is derived from the tag and the number, so the parent can work out what to
        // expect: for tag "a" and i = 7, "aText7" holds "a7".
        const QString text = tag + QStringLiteral("Text") + QString::number(i);
        write(text, [&](RegKey &key) { return key.setString(text, tag + QString::number(i)); });
        // Both instances also fight over one value.
        write(QStringLiteral("shared"), [&](RegKey &key) { return key.setDword(QStringLiteral("shared"), quint32(i)); });
    }
    std::fflush(stdout);
    // Refused writes do not change the exit code; the parent learns of them from the printed names
    // alone.
    return 0;
}

// --probe: one read, one write and the read-back, as the program does them; the
// result goes to standard output as "read value write stored".
int runProbe()
{
    // The starting 100 plays the part of the program's default and is printed when the read fails.
    // A store that can be neither read nor written gives "0 100 0 0"; one that holds 5 and can be
    // read but not written gives "1 5 0 0".
    quint32 posX = 100;
    const bool read = readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), posX);
    // Writes posY and not posX, so the value the parent prepared stays as it was.
    const bool write = writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posY"), 7);
    quint32 posY = 0;
    // Counts as stored only if the value can be read back and is 7, so a write that reports
    // success without keeping the value would show as "1 0".
    const bool stored = readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posY"), posY) && posY == 7;
    printf("%d %u %d %d\n", int(read), posX, int(write), int(stored));
    return 0;
}

// Runs SQL on a store file directly, as another program might have.
bool execOnFile(const QString &path, const char *sql)
{
    // Goes round the store's own checks and locking, which is how the tests make content the
    // program itself would not write. sqlite3_open() creates a missing file, so the callers write
    // a real store first.
    sqlite3 *db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // SQLite can hand out a handle even when opening failed, so it is closed on both outcomes;
    // closing a null handle does nothing.
    sqlite3_close(db);
    return ok;
}

} // namespace

// Tests the settings store through the functions the program calls and, where those cannot show
// enough, through raw bytes, permissions and SQL on the file. Qt Test runs initTestCase() once and
// init() before each test function and each data row, so no row sees what another stored. A slot
// ending in _data supplies the rows for the slot of the same name. Tests that need a second
// process or another user start this binary again in one of the modes main() handles.
class TestSettingsStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void valueRoundTrip_data();
    void valueRoundTrip();
    void namesIgnoreCase();
    void missingKeyOrValue_data();
    void missingKeyOrValue();
    void deleteValue();
    void expandableString();
    void debugLines();
    void debugLinesQuietUnlessAskedFor_data();
    void debugLinesQuietUnlessAskedFor();
    void storeIsPrivate();
    void damagedStoreIsLeftAlone_data();
    void damagedStoreIsLeftAlone();
    void inaccessibleStore_data();
    void inaccessibleStore();
    void concurrentWriters();
    void foreignSchemaIsDamage_data();
    void foreignSchemaIsDamage();
    void linkedFoldersOpen_data();
    void linkedFoldersOpen();
    void linkedStoreFileRefused_data();
    void linkedStoreFileRefused();
    void existingFileMadePrivate();
    void lockedStoreCostsLittle();
    void listsWriteWhole();
};

// Both the store's place and the folder that init() deletes follow from this path. A failure here
// keeps Qt Test from running the test functions, so an empty path never gets as far as a removal.
void TestSettingsStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(!settingsStorePath().isEmpty());
}

// Gives each row a start without a store. The check afterwards stops the row if the old file could
// not be removed, since its values would otherwise be taken for new ones.
void TestSettingsStore::init()
{
    removeStore();
    QVERIFY(!QFileInfo::exists(settingsStorePath()));
}

void TestSettingsStore::valueRoundTrip_data()
{
    // isNumber chooses which of the other two columns a row uses; the unused one is only a filler.
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<quint32>("number");
    QTest::addColumn<QString>("text");

    // Zero and 0xFFFFFFFF are the two ends of the unsigned 32-bit range. The upper one would come
    // back wrong if the value were cut to a signed 32-bit number on its way through the database.
    QTest::newRow("dword-zero") << true << 0u << QString();
    QTest::newRow("dword-max") << true << 0xFFFFFFFFu << QString();
    // An empty string is a stored value, not a missing one: the read has to succeed and replace
    // "junk" with an empty text.
    QTest::newRow("string-empty") << false << 0u << QString();
    QTest::newRow("string-path-unicode") << false << 0u << QStringLiteral("/home/jörg/Ordner mit Leerzeichen/日本");
    // Quotes and SQL in the data must be stored as data.
    QTest::newRow("string-quotes-sql") << false << 0u
                                       << QStringLiteral("1;Web Files (.htm); DROP TABLE reg_values; --'\"");
}

void TestSettingsStore::valueRoundTrip()
{
    QFETCH(bool, isNumber);
    QFETCH(quint32, number);
    QFETCH(QString, text);
    const QString name = QStringLiteral("value");

    if (isNumber)
        QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, name, number));
    else
        QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, name, text));

    // Neither 12345 nor "junk" is stored by a row, so it shows afterwards whether a read changed
    // its argument.
    quint32 readNumber = 12345;
    QString readText = QStringLiteral("junk");
    const bool numberRead = readRegDword(RegRoot::CurrentUser, kSettingsKey, name, readNumber);
    const bool textRead = readRegString(RegRoot::CurrentUser, kSettingsKey, name, readText);
    // Exactly the read of the stored type succeeds; the other fails as a typed
    // registry read does.
    QCOMPARE(numberRead, isNumber);
    QCOMPARE(textRead, !isNumber);
    // The two reads treat their argument differently when they fail. The number keeps what the
    // caller put in, so a caller can preset its default; the string is emptied, so "junk" becomes
    // "".
    if (isNumber) {
        QCOMPARE(readNumber, number);
        QCOMPARE(readText, QString());
    } else {
        QCOMPARE(readNumber, 12345u);
        QCOMPARE(readText, text);
    }

    // Writing the other type replaces the value and its type.
    if (isNumber)
        QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, name, QStringLiteral("now text")));
    else
        QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, name, 9));
    // The expectations are now the reverse of the first round: the read of the old type must fail,
    // which shows that the second write did not leave two values under one name.
    QCOMPARE(readRegDword(RegRoot::CurrentUser, kSettingsKey, name, readNumber), !isNumber);
    QCOMPARE(readRegString(RegRoot::CurrentUser, kSettingsKey, name, readText), isNumber);
}

void TestSettingsStore::namesIgnoreCase()
{
    // The key is spelt out here instead of using kSettingsKey, because the test depends on the
    // exact case. The later read through kSettingsKey shows that both name the same key.
    QVERIFY(writeRegDword(RegRoot::CurrentUser, QStringLiteral("Software\\Kestrune"), QStringLiteral("posX"), 42));

    quint32 value = 0;
    QVERIFY(readRegDword(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\kestrune"), QStringLiteral("POSX"), value));
    QCOMPARE(value, 42u);
    // Separators are levels, not characters of a name.
    QVERIFY(readRegDword(RegRoot::CurrentUser, QStringLiteral("software\\Kestrune\\"), QStringLiteral("posx"), value));

    // Another spelling writes the same value, not a second one.
    QVERIFY(writeRegDword(RegRoot::CurrentUser, QStringLiteral("software\\KESTRUNE"), QStringLiteral("PosX"), 7));
    // Reads with the first spelling again. A second value beside the first could still give 42
    // here; 7 shows that the write replaced it.
    QVERIFY(readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), value));
    QCOMPARE(value, 7u);

    // A key whose name merely starts alike is another key; the parent exists.
    QVERIFY(!readRegDword(RegRoot::CurrentUser, QStringLiteral("Software\\Kestrune2"), QStringLiteral("posX"), value));
    // "Software" was never written to directly; creating the deeper key made it. It opens, but
    // posX belongs to the key below it and must not be found here.
    RegKey parent;
    QVERIFY(parent.openForRead(RegRoot::CurrentUser, QStringLiteral("Software")));
    QVERIFY(!parent.queryDword(QStringLiteral("posX"), value));
}

void TestSettingsStore::missingKeyOrValue_data()
{
    QTest::addColumn<QString>("otherKey");     // written first, "" for none
    QTest::addColumn<QString>("otherValue");

    // The three rows stop the lookup at different depths: no file at all, a file without the key,
    // and the key without the value.
    QTest::newRow("no-store") << QString() << QString();
    QTest::newRow("no-key") << QStringLiteral("Software\\Other") << QStringLiteral("posX");
    QTest::newRow("no-value") << kSettingsKey << QStringLiteral("posY");
}

void TestSettingsStore::missingKeyOrValue()
{
    QFETCH(QString, otherKey);
    QFETCH(QString, otherValue);
    if (!otherKey.isEmpty())
        QVERIFY(writeRegDword(RegRoot::CurrentUser, otherKey, otherValue, 1));
    // Empty in the "no-store" row, which checks the folder instead of these bytes.
    const QByteArray before = fileBytes(settingsStorePath());

    // These are presets again: the failed number read must leave 986 alone, while the failed
    // string read must empty the text.
    quint32 number = 986;
    QString text = QStringLiteral("junk");
    QVERIFY(!readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), number));
    QCOMPARE(number, 986u);
    QVERIFY(!readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), text));
    QCOMPARE(text, QString());

    // Reads never create the store, its folder or the key.
    if (otherKey.isEmpty())
        QVERIFY2(!QFileInfo::exists(storeFolder()), qPrintable(storeFolder()));
    else
        QCOMPARE(fileBytes(settingsStorePath()), before);
    // Opening a key tells a missing key from a missing value, which the plain reads report alike.
    // It succeeds only in the "no-value" row, where the key was created for posY.
    RegKey key;
    QCOMPARE(key.openForRead(RegRoot::CurrentUser, kSettingsKey), otherKey == kSettingsKey);
}

void TestSettingsStore::deleteValue()
{
    RegKey key;
    QVERIFY(!key.deleteValue(QStringLiteral("a")));   // not open
    QVERIFY(key.createForWrite(RegRoot::CurrentUser, kSettingsKey));
    QVERIFY(key.setString(QStringLiteral("ExludeFolder0"), QStringLiteral("1;/tmp")));
    QVERIFY(key.setString(QStringLiteral("ExludeFolder1"), QStringLiteral("1;/var")));
    // Deletes with another spelling than the one stored, as names ignore case here too. The second
    // delete, with the original spelling, fails because the value is already gone: deleting
    // nothing counts as a failure.
    QVERIFY(key.deleteValue(QStringLiteral("EXLUDEFOLDER0")));
    QVERIFY(!key.deleteValue(QStringLiteral("ExludeFolder0")));
    key.close();

    QString text;
    QVERIFY(!readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("ExludeFolder0"), text));
    // The neighbour with nearly the same name must survive, with its data unchanged.
    QVERIFY(readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("ExludeFolder1"), text));
    QCOMPARE(text, QStringLiteral("1;/var"));

    // A key opened for reading refuses writes.
    RegKey reader;
    // ExludeFolder1 still exists at this point, so the refused delete below comes from the way the
    // key was opened and not from a missing value.
    QVERIFY(reader.openForRead(RegRoot::CurrentUser, kSettingsKey));
    QVERIFY(!reader.setDword(QStringLiteral("posX"), 1));
    QVERIFY(!reader.deleteValue(QStringLiteral("ExludeFolder1")));
}

void TestSettingsStore::expandableString()
{
    // The program writes no expandable strings, but a store edited by hand may
    // hold one; it reads as a string with its environment references expanded.
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 1));
    // The row is put in with SQL, past the store's own functions. The posX write above is needed
    // first, because it creates the file, its tables and the key the row will belong to.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(settingsStorePath()).constData(), &db), SQLITE_OK);
    // Takes the key's id from reg_keys by its lower-case path. If no key matched, the statement
    // would still succeed and insert nothing, so the number of changed rows is checked as well as
    // the result code.
    const char *insert =
        "INSERT INTO reg_values (key_id, name, name_folded, type, data)"
        " SELECT id, 'Folder', 'folder', 2, '%KESTRUNE_TEST_BASE%/Docs, %KESTRUNE_UNSET_NAME%, 100%'"
        " FROM reg_keys WHERE path_folded = 'hkey_current_user\\software\\kestrune'";
    const int rc = sqlite3_exec(db, insert, nullptr, nullptr, nullptr);
    // Has to be read while the connection is open. Both results are compared only after the close,
    // because a failing QCOMPARE returns at once and would leave the database open during the
    // tests that follow.
    const int inserted = sqlite3_changes(db);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);
    QCOMPARE(inserted, 1);

    // One name is set and the other is certainly unset, so the data covers three cases:
    // "%KESTRUNE_TEST_BASE%/Docs" becomes "/srv/base/Docs", the reference to the unset name stays
    // as written, and the single percent sign in "100%" is kept.
    qputenv("KESTRUNE_TEST_BASE", "/srv/base");
    qunsetenv("KESTRUNE_UNSET_NAME");
    QString text;
    QVERIFY(readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FOLDER"), text));
    QCOMPARE(text, QStringLiteral("/srv/base/Docs, %KESTRUNE_UNSET_NAME%, 100%"));
    // An expandable string is still a string: the number read refuses it and leaves the 3 in
    // place.
    quint32 number = 3;
    QVERIFY(!readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("Folder"), number));
    QCOMPARE(number, 3u);
}

void TestSettingsStore::debugLines()
{
    QLoggingCategory::setFilterRules(QStringLiteral("kestrune.settings.debug=true"));
    // A failing check leaves the function early, so the rules are reset by a guard; otherwise the
    // debug lines would stay on for the later tests.
    const auto rulesBack = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    quint32 number = 0;
    QString text;
    // The expected message has to be announced before the call that prints it. Qt Test fails the
    // test if it does not appear, so these calls are checks of the exact wording and not just a
    // way to keep the output quiet.
    QTest::ignoreMessage(QtDebugMsg, "Software\\Kestrune : posX : Cannot read DWORD from registry.");
    QVERIFY(!readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), number));

    // A write that succeeds logs "true"; the failed string read further down logs just "error",
    // without the key or the name that the failed number read gives.
    QTest::ignoreMessage(QtDebugMsg, "true");
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 5));

    QTest::ignoreMessage(QtDebugMsg, "error");
    QVERIFY(!readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), text));
}

void TestSettingsStore::debugLinesQuietUnlessAskedFor_data()
{
    QTest::addColumn<QString>("rules");   // QT_LOGGING_RULES; "" for none
    QTest::addColumn<bool>("shown");
    // The rows fix that the lines are off without a rule, that the exact category and a wildcard
    // above it both switch them on, and that a rule for another category does not.
    QTest::newRow("default") << QString() << false;
    QTest::newRow("settings-on") << QStringLiteral("kestrune.settings.debug=true") << true;
    QTest::newRow("all-kestrune-on") << QStringLiteral("kestrune.*.debug=true") << true;
    QTest::newRow("other-category-on") << QStringLiteral("kestrune.scan.debug=true") << false;
}

// A user who starts the program from a terminal sees no debug lines; a developer
// switches them on from the environment.
void TestSettingsStore::debugLinesQuietUnlessAskedFor()
{
    QFETCH(QString, rules);
    QFETCH(bool, shown);
    // Runs in a process of its own, because Qt takes these rules from the environment when logging
    // starts up, and because this process sends messages through Qt Test's handler.
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Drops what the developer's own shell may have set; either variable could switch the lines on
    // in the "default" row or off in the others.
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("QT_LOGGING_CONF"));
    if (!rules.isEmpty())
        env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--debug-probe")});
    QVERIFY(probe.waitForFinished(30000));
    // main() deals with --debug-probe before it installs the handler that silences the other child
    // modes, so the messages arrive here on standard error.
    const QByteArray output = probe.readAllStandardError();
    QCOMPARE(output.contains("Software\\Kestrune : posX : Cannot read DWORD from registry."), shown);
    // This text comes from the catalogue read that follows the posX read in the child, so the rule
    // is checked for both.
    QCOMPARE(output.contains("readFileTypeData"), shown);
}

void TestSettingsStore::storeIsPrivate()
{
    // With no umask at all the rights must still be the user's alone.
    const mode_t savedMask = ::umask(0);
    // The result is kept and checked only after the mask is back. A failing QVERIFY at this point
    // would return with the umask still 0 for the rest of the run.
    const bool written = writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), QStringLiteral("/data"));
    ::umask(savedMask);
    QVERIFY(written);
    QCOMPARE(permissionBits(storeFolder()), 0700);
    QCOMPARE(permissionBits(settingsStorePath()), 0600);
    // After a finished write, the store file is the only one left in the folder.
    QCOMPARE(siblingFiles(storeFolder()), QStringList{QStringLiteral("registry.sqlite")});
}

void TestSettingsStore::damagedStoreIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("damage");   // how the stored file is spoilt

    // The rows differ in how far the file still resembles a database: plain text, nothing but zero
    // bytes, an intact beginning followed by rubbish, and a real beginning that stops short.
    QTest::newRow("text-file") << QByteArray("text");
    QTest::newRow("zero-bytes-page") << QByteArray("zeros");
    QTest::newRow("pages-overwritten") << QByteArray("overwrite");
    QTest::newRow("truncated") << QByteArray("truncate");
}

void TestSettingsStore::damagedStoreIsLeftAlone()
{
    QFETCH(QByteArray, damage);

    // A real store with settings the damage spoils.
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 300));
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeDataCount"), 1));
    QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeData0"), QStringLiteral("1;Mine (.x)")));
    const QString path = settingsStorePath();
    QByteArray bytes = fileBytes(path);
    // The cases below need a file of some size to have an effect. Of 4096 bytes, "overwrite" keeps
    // the first 100, which are SQLite's file header, and replaces the other 3996; "truncate" keeps
    // 1000.
    QVERIFY(bytes.size() >= 4096);
    if (damage == "text")
        bytes = QByteArray("This is not a database.\n").repeated(200);
    else if (damage == "zeros")
        bytes = QByteArray(4096, '\0');
    else if (damage == "overwrite")
        bytes = bytes.left(100) + QByteArray(bytes.size() - 100, '\xff');
    else
        bytes.truncate(1000);
    QVERIFY(writeFileBytes(path, bytes));

    // The program starts with its defaults.
    quint32 posX = 100;
    QVERIFY(!readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), posX));
    QCOMPARE(posX, 100u);
    QString text;
    QVERIFY(!readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeData0"), text));
    loadFileTypeCatalogue();
    // The store held a catalogue of one entry, "Mine". Finding 12 entries shows that the built-in
    // list was used and that nothing came from the damaged file.
    QCOMPARE(fileTypeCatalogue.size(), 12);
    QCOMPARE(fileTypeCatalogue.first().name, k3DImageFiles);

    // Writes fail without touching the file.
    QVERIFY(!writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 5));
    QVERIFY(!writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), QStringLiteral("/x")));
    QVERIFY2(fileBytes(path) == bytes, "the damaged store was changed");
    // The damaged file was neither moved aside nor copied: no second file has appeared.
    QCOMPARE(siblingFiles(storeFolder()), QStringList{QStringLiteral("registry.sqlite")});
}

void TestSettingsStore::inaccessibleStore_data()
{
    // setup names what is restricted and the octal mode it gets. The three flags are what the
    // probe should print: whether its read, its write and its reading back succeeded.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("readOk");
    QTest::addColumn<bool>("writeOpened");
    QTest::addColumn<bool>("stored");

    // The stored posX is 5; the probe's default is 100.
    QTest::newRow("folder-unreadable") << QStringLiteral("folder-0000") << false << false << false;
    QTest::newRow("file-unreadable") << QStringLiteral("file-0000") << false << false << false;
    // With the folder or the file read-only, reading must go on working. Only the write is
    // refused, so the user still gets the stored settings.
    QTest::newRow("folder-read-only") << QStringLiteral("folder-0500") << true << false << false;
    QTest::newRow("file-read-only") << QStringLiteral("file-0400") << true << false << false;
    // There is no store in this row, and the parent's mode keeps the store's folder from being
    // created, so the probe must end with its default.
    QTest::newRow("no-store-parent-read-only") << QStringLiteral("parent-0500") << false << false << false;
}

void TestSettingsStore::inaccessibleStore()
{
    QFETCH(QString, setup);
    QFETCH(bool, readOk);
    QFETCH(bool, writeOpened);
    QFETCH(bool, stored);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QString path;
    // Prepares the store while this process still has full rights. The path is taken inside
    // withHome() because it depends on HOME.
    withHome(home.path(), [&] {
        path = settingsStorePath();
        if (setup != QLatin1String("parent-0500"))
            writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 5);
    });
    const QString folder = QFileInfo(path).absolutePath();
    const QString parent = QFileInfo(folder).absolutePath();
    // Only the "parent-0500" row needs this, as nothing has been written there and the folder to
    // be restricted does not exist yet.
    QDir().mkpath(parent);
    // Read before the rights are taken away, since an ordinary user could not read the file
    // afterwards. The next check also catches a preparing write that failed without notice.
    const QByteArray before = fileBytes(path);
    QCOMPARE(before.isEmpty(), setup == QLatin1String("parent-0500"));

    // Under root the files are handed to the account the probe will run as. The modes below
    // restrict the owner, so they must apply to that account and not to root.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
        chownTree(home.path(), kNobody);
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    if (setup == QLatin1String("folder-0000"))
        ::chmod(QFile::encodeName(folder).constData(), 0000);
    else if (setup == QLatin1String("file-0000"))
        ::chmod(QFile::encodeName(path).constData(), 0000);
    else if (setup == QLatin1String("folder-0500"))
        ::chmod(QFile::encodeName(folder).constData(), 0500);
    else if (setup == QLatin1String("file-0400"))
        ::chmod(QFile::encodeName(path).constData(), 0400);
    else
        ::chmod(QFile::encodeName(parent).constData(), 0500);

    // Root reads every file, so the probe runs as an unprivileged user.
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME alone leads the child to the prepared store, as main() switches test mode on in the
    // child too.
    env.insert(QStringLiteral("HOME"), home.path());
    probe.setProcessEnvironment(env);
    const QString self = QCoreApplication::applicationFilePath();
    // setpriv changes the user and the group and drops root's supplementary groups, which could
    // otherwise still grant access. An ordinary user can run the probe directly.
    if (asRoot)
        probe.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                                QStringLiteral("--clear-groups"), self, QStringLiteral("--probe")});
    else
        probe.start(self, {QStringLiteral("--probe")});
    QVERIFY2(probe.waitForFinished(30000), qPrintable(probe.errorString()));
    const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
    QVERIFY2(probe.exitCode() == 0, qPrintable(QString::fromLocal8Bit(probe.readAllStandardError())));

    // Give the folders their rights back so the temporary folder can be removed.
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ::chmod(QFile::encodeName(parent).constData(), 0755);

    // For "folder-0500" this gives "1 5 0 0", for "folder-0000" it gives "0 100 0 0": the second
    // number is the stored 5 or the probe's default.
    const QString expected = QStringLiteral("%1 %2 %3 %4")
                                 .arg(int(readOk)).arg(readOk ? 5 : 100).arg(int(writeOpened)).arg(int(stored));
    QCOMPARE(output, expected);
    QVERIFY2(fileBytes(path) == before, "an inaccessible store was changed");
    // A refused write must not leave an empty folder behind, nor a journal or temporary file next
    // to an existing store.
    if (setup == QLatin1String("parent-0500"))
        QVERIFY(!QFileInfo::exists(folder));
    else
        QCOMPARE(siblingFiles(folder), QStringList{QStringLiteral("registry.sqlite")});
}

void TestSettingsStore::concurrentWriters()
{
    constexpr int count = 100;
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // The start file lies in a folder of its own, so it cannot get in the way of the store both
    // writers are about to create.
    const QString startFile = scratch.filePath(QStringLiteral("go"));

    QProcess writers[2];
    const QString tags[2] = {QStringLiteral("a"), QStringLiteral("b")};
    for (int w = 0; w < 2; ++w) {
        // Standard error goes straight to the test's output, while standard output stays separate
        // because it carries the list of refused names.
        writers[w].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writers[w].start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--writer"), tags[w], QString::number(count), startFile});
        // Both processes must be running before the start file appears; otherwise the first could
        // finish much of its work alone.
        QVERIFY(writers[w].waitForStarted());
    }
    // Both start writing at the same moment, into a store neither has created yet.
    QVERIFY(writeFileBytes(startFile, "go"));
    for (QProcess &writer : writers) {
        QVERIFY(writer.waitForFinished(120000));
        QVERIFY2(writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0,
                 "a writer could not open the store");
    }

    // Each write waits only a fraction of a second for the other instance, so a
    // write may be refused when the machine is busy; but a write that said it was
    // stored is there, and the store stays whole.
    int lost = 0;
    int refused = 0;
    for (int w = 0; w < 2; ++w) {
        // The output ends with a line break, or is empty if nothing was refused. Skipping empty
        // parts keeps either case from counting as a refused name.
        const QStringList refusedNames = QString::fromLocal8Bit(writers[w].readAllStandardOutput()).split(
            QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Also counts refusals of "shared", which can appear in the list once per turn.
        refused += int(refusedNames.size());
        const QString &tag = tags[w];
        for (int i = 0; i < count; ++i) {
            const QString numberName = tag + QStringLiteral("Value") + QString::number(i);
            const QString textName = tag + QStringLiteral("Text") + QString::number(i);
            quint32 number = 0;
            QString text;
            // A value counts as lost only if its write was not reported as refused and it is now
            // missing or different. Refused values are left out whether they are there or not.
            if (!refusedNames.contains(numberName)
                && (!readRegDword(RegRoot::CurrentUser, kSettingsKey, numberName, number) || number != quint32(i)))
                ++lost;
            if (!refusedNames.contains(textName)
                && (!readRegString(RegRoot::CurrentUser, kSettingsKey, textName, text) || text != tag + QString::number(i)))
                ++lost;
        }
    }
    // 6 * count is the total number of writes: two processes, three writes per turn and 100 turns
    // make 600.
    QVERIFY2(lost == 0, qPrintable(QStringLiteral("%1 values reported stored were lost (%2 of %3 writes refused)")
                                       .arg(lost).arg(refused).arg(6 * count)));
    // If all 600 writes had been refused, none could be lost and the check above would pass
    // without having tested anything.
    QVERIFY2(refused < 6 * count, "every write was refused");
    // Which process wrote last is not known, so only the range can be checked: both write 0 to 99,
    // and any other number would be corrupt.
    quint32 shared = 0;
    QVERIFY(readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("shared"), shared));
    QVERIFY(shared < quint32(count));
    RegKey key;
    // Opening for writing once more shows that the store is still accepted after both processes
    // created and filled it.
    QVERIFY(key.createForWrite(RegRoot::CurrentUser, kSettingsKey));
}

void TestSettingsStore::foreignSchemaIsDamage_data()
{
    QTest::addColumn<QByteArray>("sql");   // turns a real store into something else

    // A plain read of a value would run the recursive query without end.
    QTest::newRow("view-recursive-cte")
        << QByteArray("ALTER TABLE reg_values RENAME TO real_values;"
                      "CREATE VIEW reg_values AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
                      " SELECT key_id, name, name_folded, type, data FROM real_values, n;");
    // With this trigger, one insert into reg_values would also add a row to reg_keys, so a single
    // write would change more than the caller asked for.
    QTest::newRow("trigger")
        << QByteArray("CREATE TRIGGER grow AFTER INSERT ON reg_values BEGIN"
                      " INSERT INTO reg_keys (path, path_folded) SELECT new.name || random(), random(); END;");
    // The last three rows are valid changes that would not stop a simple query from working. They
    // must be refused all the same, since the tables are no longer laid out as the program makes
    // them.
    QTest::newRow("extra-table") << QByteArray("CREATE TABLE other (x);");
    QTest::newRow("extra-column") << QByteArray("ALTER TABLE reg_values ADD COLUMN extra;");
    QTest::newRow("index") << QByteArray("CREATE INDEX by_data ON reg_values (data);");
}

void TestSettingsStore::foreignSchemaIsDamage()
{
    QFETCH(QByteArray, sql);
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 300));
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeDataCount"), 1));
    QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeData0"), QStringLiteral("1;Mine (.x)")));
    const QString path = settingsStorePath();
    QVERIFY(execOnFile(path, sql.constData()));
    // Deliberately wider than the store's usual 0600. A file the store accepts is narrowed when
    // written, as existingFileMadePrivate() shows, so finding 0644 at the end proves that this one
    // was rejected before its rights were touched.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    // Taken after the SQL has run, so it is the altered file that has to stay the same byte for
    // byte.
    const QByteArray before = fileBytes(path);

    // A start: the window's geometry, the recent folders, the catalogue. A view
    // over a query without end would never return from the first read.
    quint32 posX = 100;
    QVERIFY(!readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), posX));
    QCOMPARE(posX, 100u);
    QString text;
    QVERIFY(!readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), text));
    loadFileTypeCatalogue();
    // The stored count was 1, so 12 entries mean the built-in catalogue was used.
    QCOMPARE(fileTypeCatalogue.size(), 12);
    // And the writes of a close and a scan start.
    QVERIFY(!writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 5));
    QVERIFY(!writeRegStrings(RegRoot::CurrentUser, kSettingsKey, {{QStringLiteral("RecentFile1"), QStringLiteral("/x")}}));
    QVERIFY2(fileBytes(path) == before, "the foreign store was changed");
    QCOMPARE(permissionBits(path), 0644);
    QCOMPARE(siblingFiles(storeFolder()), QStringList{QStringLiteral("registry.sqlite")});
    // The plain functions only report that they failed. The key's error text shows the reason, so
    // a refusal for another cause, such as a lock, would not pass here.
    RegKey key;
    QVERIFY(!key.createForWrite(RegRoot::CurrentUser, kSettingsKey));
    QCOMPARE(key.errorString(), QStringLiteral("the settings file is damaged"));
}

void TestSettingsStore::linkedFoldersOpen_data()
{
    // Which folder on the way to the store is a symbolic link to one elsewhere.
    QTest::addColumn<QString>("linked");
    QTest::newRow("home") << QStringLiteral("home");
    QTest::newRow("config-folder") << QStringLiteral("config");
    QTest::newRow("kestrune-folder") << QStringLiteral("kestrune");
}

void TestSettingsStore::linkedFoldersOpen()
{
    QFETCH(QString, linked);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // The folder the link will point to. It starts empty, so the store has to be created through
    // the link and not merely found there.
    const QString real = scratch.filePath(QStringLiteral("real"));
    QVERIFY(QDir().mkpath(real));
    QString home = scratch.filePath(QStringLiteral("home"));
    QString storeFile;
    if (linked == QLatin1String("home")) {
        QVERIFY(QFile::link(real, home));
    } else {
        QVERIFY(QDir().mkpath(home));
        // Only asks where the store would be. Nothing is created yet, because the link has to take
        // the place of a folder that does not exist.
        withHome(home, [&] { storeFile = settingsStorePath(); });
        // Test mode keeps the configuration in ~/.qttest/config.
        const QString config = QFileInfo(QFileInfo(storeFile).absolutePath()).absolutePath();
        // The config folder is two levels above the file and the store's own folder one level.
        // Only the link's parent is created next, since QFile::link() fails if its name is already
        // taken.
        const QString link = linked == QLatin1String("config") ? config : QFileInfo(storeFile).absolutePath();
        QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
        QVERIFY(QFile::link(real, link));
    }
    // Here the store is created through the link. In the "config" row its own folder must first be
    // made inside the target; in the "kestrune" row the link itself is that folder.
    withHome(home, [&] {
        storeFile = settingsStorePath();
        QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 321));
        QVERIFY(writeRegStrings(RegRoot::CurrentUser, kSettingsKey, {{QStringLiteral("RecentFile1"), QStringLiteral("/srv")}}));
    });
    // The next start (another process) finds both.
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe")});
    QVERIFY(probe.waitForFinished(30000));
    // Reads as: posX was found and is 321, posY was written, and posY was read back as 7.
    QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed(), QStringLiteral("1 321 1 1"));
    // The probe looks at posX and posY only, so the value from the list write is checked here.
    withHome(home, [&] {
        QString text;
        QVERIFY(readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), text));
        QCOMPARE(text, QStringLiteral("/srv"));
    });
    // The file is a real file, in the folder the link leads to.
    QVERIFY(QFileInfo(storeFile).isFile());
    // isFile() follows links and would also be true for a link to a file, so the link has to be
    // ruled out separately.
    QVERIFY(!QFileInfo(storeFile).isSymLink());
    QCOMPARE(permissionBits(storeFile), 0600);
}

void TestSettingsStore::linkedStoreFileRefused_data()
{
    QTest::addColumn<bool>("targetExists");
    // Both targets matter: with a valid store behind the link the content gives no reason to
    // refuse, and with a dangling link an ordinary open for writing would create the target.
    QTest::newRow("link-to-a-store") << true;
    QTest::newRow("dangling-link") << false;
}

// The store file itself must not be a link: writes through it would land in
// whatever file it points at.
void TestSettingsStore::linkedStoreFileRefused()
{
    QFETCH(bool, targetExists);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString target = scratch.filePath(QStringLiteral("elsewhere.sqlite"));
    // The target is a real store, written in the usual place and then moved away, so a refusal can
    // only come from the link.
    if (targetExists) {
        QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 9));
        QVERIFY(QFile::rename(settingsStorePath(), target));
    }
    // Needed for the dangling row, where nothing has been written and the folder for the link is
    // still missing.
    QVERIFY(QDir().mkpath(storeFolder()));
    QVERIFY(QFile::link(target, settingsStorePath()));
    const QByteArray before = fileBytes(target);

    quint32 posX = 100;
    QVERIFY(!readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), posX));
    QCOMPARE(posX, 100u);
    RegKey key;
    QVERIFY(!key.createForWrite(RegRoot::CurrentUser, kSettingsKey));
    QCOMPARE(key.errorString(), QStringLiteral("the settings file is a symbolic link"));
    // A dangling target must still be missing after the attempts, and an existing one must hold
    // the same bytes.
    QCOMPARE(QFileInfo::exists(target), targetExists);
    QCOMPARE(fileBytes(target), before);
}

void TestSettingsStore::existingFileMadePrivate()
{
    // An empty file left with the usual rights of a new file, as an older version
    // or another tool may have made it.
    QVERIFY(QDir().mkpath(storeFolder()));
    // A file of no bytes counts as a new store and not as damage, unlike the 4096 zero bytes in
    // damagedStoreIsLeftAlone(). The write therefore succeeds and also narrows the rights from
    // 0644 to 0600.
    QVERIFY(writeFileBytes(settingsStorePath(), QByteArray()));
    QVERIFY(::chmod(QFile::encodeName(settingsStorePath()).constData(), 0644) == 0);
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 1));
    QCOMPARE(permissionBits(settingsStorePath()), 0600);
}

void TestSettingsStore::lockedStoreCostsLittle()
{
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 300));
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), settingsStorePath()});
    // Waits for the child to say that it holds the lock. Without this the first read below could
    // get in before the lock and succeed.
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    // Each operation gives up while the other process holds the store, and says
    // it failed (how long it waits first is kestrune-settings-bench's figure).
    quint32 posX = 100;
    QVERIFY(!readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), posX));
    QCOMPARE(posX, 100u);
    QVERIFY(!writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 5));
    QList<std::pair<QString, QString>> recent;
    for (int n = 1; n <= 100; ++n)
        recent.append({QStringLiteral("RecentFile") + QString::number(n), QStringLiteral("/srv/%1").arg(n)});
    // The reason is an optional last argument; the same call at the end leaves it out. The text
    // must say that the file is in use, so that a busy store is not taken for a damaged one.
    QString error;
    QVERIFY(!writeRegStrings(RegRoot::CurrentUser, kSettingsKey, recent, &error));
    QCOMPARE(error, QStringLiteral("the settings file is in use by another program"));

    // The test counts on the child ending, and so giving up the lock, once its standard input
    // closes.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    // 300 and not 5: the refused write was dropped and not carried out later, when the lock was
    // gone.
    QVERIFY(readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), posX));
    QCOMPARE(posX, 300u);
    QVERIFY(writeRegStrings(RegRoot::CurrentUser, kSettingsKey, recent));
}

void TestSettingsStore::listsWriteWhole()
{
    QList<std::pair<QString, QString>> values;
    for (int n = 1; n <= 100; ++n)
        values.append({QStringLiteral("RecentFile") + QString::number(n), QStringLiteral("/srv/%1").arg(n)});
    QVERIFY(writeRegStrings(RegRoot::CurrentUser, kSettingsKey, values));
    // Each value is read through an open of its own, so the list is checked as stored and not as
    // seen by the call that wrote it.
    for (const auto &[name, data] : values) {
        QString text;
        QVERIFY(readRegString(RegRoot::CurrentUser, kSettingsKey, name, text));
        QCOMPARE(text, data);
    }

    // Writes of a list that is not committed (a failure part-way, a crash) leave
    // nothing of it behind.
    QVERIFY(execOnFile(settingsStorePath(), "UPDATE reg_values SET data = 'old' WHERE name_folded = 'recentfile1'"));
    // Both writes below report success inside the transaction, yet neither may last, because
    // close() comes without a commit.
    RegKey key;
    QVERIFY(key.createForWrite(RegRoot::CurrentUser, kSettingsKey));
    QVERIFY(key.beginTransaction());
    QVERIFY(key.setString(QStringLiteral("RecentFile1"), QStringLiteral("new")));
    QVERIFY(key.setDword(QStringLiteral("posX"), 1));
    key.close();   // closed before the commit
    QString text;
    // The SQL above replaced "/srv/1" with "old", so three outcomes can be told apart: "new" would
    // mean the uncommitted write was kept, "/srv/1" that the change made by SQL was lost.
    QVERIFY(readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), text));
    QCOMPARE(text, QStringLiteral("old"));
    quint32 posX = 0;
    // init() removed the store before this test and posX was set only in the abandoned
    // transaction, so it must not exist at all.
    QVERIFY(!readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), posX));
}

// Test mode comes first because the children use the store too, and without it they would work on
// the user's own settings. The child modes are handled before the test object exists, so a child
// does its one task and exits without running tests. Each mode also checks the number of
// arguments.
int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    if (argc == 2 && qstrcmp(argv[1], "--debug-probe") == 0) {
        // A start's first reads against no store, with Qt's own message output.
        QCoreApplication app(argc, argv);
        // Both reads fail for want of a store, and their results do not matter; the parent looks
        // only at the debug lines they cause.
        quint32 posX = 100;
        readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), posX);
        readFileTypeData();
        return 0;
    }
    // The child modes start with two dashes, while Qt Test's own options start with one, so an
    // ordinary test run keeps its messages.
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
        // A child's debug lines would only clutter the parent's output.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }
    // Five arguments are the program, the mode, the tag, the count and the start file. A count
    // that is not a number becomes 0, and the child then writes nothing.
    if (argc == 5 && qstrcmp(argv[1], "--writer") == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]));
    if (argc == 2 && qstrcmp(argv[1], "--probe") == 0)
        return runProbe();
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0)
        return runLockHolder(argv[2]);
    // The tests need the application object to find their own binary through
    // applicationFilePath(). qExec() returns the number of failed tests, which becomes the exit
    // code, so 0 means that all passed.
    QCoreApplication app(argc, argv);
    TestSettingsStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsstore.moc"
