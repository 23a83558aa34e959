// SPDX-License-Identifier: GPL-3.0-or-later
// The registry store: the program's values as the registry holds them, typed
// reads, names in any case, and what a failed read or write leaves behind.
#include <atomic>
#include <thread>
#include <vector>

#include <windows.h>

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTest>

#include "settingsstore.h"
#include "settingstestsupport.h"

using namespace DiskUsageGlobal;

namespace {

// QString keeps UTF-16 and wchar_t has 16 bits on Windows, so the cast changes only the pointer's
// type. The pointer belongs to the string: it holds while text lives unchanged, so don't keep it
// past the call it is made for.
const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// Writes a value of any type straight through the registry, as another
// program (or an older version) could have left it.
bool setRaw(const QString &name, DWORD type, const QByteArray &data)
{
    HKEY key = nullptr;
    // Opens the key, or creates it when missing, so this also works right after init() has removed
    // the store.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, wide(kSettingsKey), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    // The registry takes the bytes and the type as given and doesn't check that they fit each
    // other. That is how typedReads() gets malformed strings in, which the store's own writers
    // would not produce.
    const LSTATUS status = ::RegSetValueExW(key, wide(name), 0, type, reinterpret_cast<const BYTE *>(data.constData()),
                                            DWORD(data.size()));
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// The type and the bytes of a value as the registry holds it; type 0 when missing.
QByteArray rawValue(const QString &name, DWORD &type)
{
    // Set before anything can fail, so the early return below already reports a missing value.
    type = 0;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, wide(kSettingsKey), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    QByteArray data;
    // Asks twice: without a buffer the call gives only the type and the size in bytes, then the
    // second call fills a buffer of that size.
    if (::RegQueryValueExW(key, wide(name), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(qsizetype(size));
        // The value may change between the two calls. A failed second read puts the type back to
        // 0, and the bytes returned then mean nothing.
        if (::RegQueryValueExW(key, wide(name), nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size)
            != ERROR_SUCCESS)
            type = 0;
    }
    ::RegCloseKey(key);
    return data;
}

// Counts UTF-16 units, not visible characters: "C:\Data" has 7, so the result is (7 + 1) * 2 = 16
// bytes.
QByteArray utf16Bytes(const QString &text)
{
    // With the terminating null, as REG_SZ stores it.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
}

// The four bytes in the machine's own order, low byte first on Windows: 986 is 0x3DA and becomes
// DA 03 00 00.
QByteArray dwordBytes(quint32 value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), 4);
}

} // namespace

// The tests share one store under kSettingsKey. Values are planted or inspected either through the
// store's functions or, with setRaw() and rawValue(), around them, so a mistake made alike in
// writing and reading still shows.
class TestSettingsStoreWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so every row of
    // typedReads() starts without the key too. If the removal fails, that test is not run on
    // leftovers.
    void init() { QVERIFY(removeSettingsStore()); }
    void cleanupTestCase() { removeSettingsStore(); }

    void writesRegistryTypes();
    void typedReads_data();
    void typedReads();
    void namesIgnoreCase();
    void missingKeyKeepsDefaults();
    void longString();
    void failedWriteTouchesNothing();
    void deleteAndList();
    void concurrentWriters();
};

void TestSettingsStoreWin::writesRegistryTypes()
{
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 123));
    QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"),
                           QStringLiteral("C:\\Data")));
    DWORD type = 0;
    // This call also fills in type, so the comparison of the type has to come after it.
    QCOMPARE(rawValue(QStringLiteral("posX"), type), dwordBytes(123));
    QCOMPARE(type, DWORD(REG_DWORD));
    // UTF-16 with its terminating null: 2 * (characters + 1) bytes.
    QCOMPARE(rawValue(QStringLiteral("RecentFile1"), type), utf16Bytes(QStringLiteral("C:\\Data")));
    QCOMPARE(type, DWORD(REG_SZ));
}

void TestSettingsStoreWin::typedReads_data()
{
    // The dword column counts only where readsDword is true. The string column is compared in
    // every row, so rows that give no string must expect an empty one.
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("readsDword");
    QTest::addColumn<quint32>("dword");
    QTest::addColumn<bool>("readsString");
    QTest::addColumn<QString>("string");

    // Each reader accepts its own types only: a number is not offered as text, and in the next row
    // the text "986" is not parsed into a number.
    QTest::newRow("dword") << int(REG_DWORD) << dwordBytes(986) << true << 986u << false << QString();
    QTest::newRow("string") << int(REG_SZ) << utf16Bytes(QStringLiteral("986")) << false << 0u << true
                            << QStringLiteral("986");
    // The variable is set in typedReads(). The stored text keeps the percent signs, and the read
    // replaces %KESTRUNE_TEST_FOLDER% with C:\Kestrune test.
    QTest::newRow("expandable-string-expanded")
        << int(REG_EXPAND_SZ) << utf16Bytes(QStringLiteral("%KESTRUNE_TEST_FOLDER%\\Downloads")) << false << 0u
        << true << QStringLiteral("C:\\Kestrune test\\Downloads");
    // The same four bytes as in the "dword" row, under another type: the type has to decide, not a
    // size that happens to fit.
    QTest::newRow("four-bytes-of-binary") << int(REG_BINARY) << dwordBytes(986) << false << 0u << false << QString();
    QTest::newRow("qword") << int(REG_QWORD) << QByteArray(8, '\1') << false << 0u << false << QString();
    // A list of one string: "a" with its null takes 4 bytes, and the null that ends the list 2
    // more.
    QTest::newRow("multi-string") << int(REG_MULTI_SZ) << utf16Bytes(QStringLiteral("a")) + QByteArray(2, '\0')
                                  << false << 0u << false << QString();
    // The data is (5 + 1 + 6 + 1) * 2 = 26 bytes long, but the text ends at the first null. Taking
    // the length from the stored size would carry "second" along.
    QTest::newRow("string-stops-at-first-null")
        << int(REG_SZ) << utf16Bytes(QStringLiteral("first")) + utf16Bytes(QStringLiteral("second")) << false << 0u
        << true << QStringLiteral("first");
    // The explicit length of 4 keeps the zero bytes, where a plain literal would end at the first
    // one. The value is two UTF-16 units with no null after them, so a reader may not count on
    // finding one inside the data.
    QTest::newRow("string-without-null") << int(REG_SZ) << QByteArray("a\0b\0", 4) << false << 0u << true
                                         << QStringLiteral("ab");
}

void TestSettingsStoreWin::typedReads()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, readsDword);
    QFETCH(quint32, dword);
    QFETCH(bool, readsString);
    QFETCH(QString, string);

    // Has to be set before the read, since setRaw() stores the text unexpanded.
    qputenv("KESTRUNE_TEST_FOLDER", "C:\\Kestrune test");
    QVERIFY(setRaw(QStringLiteral("value"), DWORD(type), data));
    // No row expects 7, so finding it afterwards shows that a refused read left the caller's
    // number alone.
    quint32 number = 7;
    QCOMPARE(readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("value"), number), readsDword);
    QCOMPARE(number, readsDword ? dword : 7u);
    // Strings behave differently from numbers: a refused read empties the variable, so "stale" may
    // not survive in any row.
    QString text = QStringLiteral("stale");
    QCOMPARE(readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("value"), text), readsString);
    QCOMPARE(text, string);
}

void TestSettingsStoreWin::namesIgnoreCase()
{
    // Both the key's path and the value's name change case between the two writes, yet the second
    // must overwrite the first: 6 is read back, not 5.
    QVERIFY(writeRegDword(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\kestrune"), QStringLiteral("posX"), 5));
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("POSX"), 6));
    quint32 value = 0;
    QVERIFY(readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posx"), value));
    QCOMPARE(value, 6u);
    RegKey key;
    QVERIFY(key.openForRead(RegRoot::CurrentUser, kSettingsKey));
    // One value, under the name it was first written with.
    QCOMPARE(key.valueNames(), QStringList{QStringLiteral("posX")});
}

void TestSettingsStoreWin::missingKeyKeepsDefaults()
{
    QVERIFY(!settingsStoreExists());
    // The store's debug lines are quiet unless their category is switched on.
    QLoggingCategory::setFilterRules(QStringLiteral("kestrune.settings.debug=true"));
    // A failing QVERIFY returns from the function at once. The guard still resets the rules then,
    // so the debug lines don't stay on for later tests.
    const auto quietAgain = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    quint32 width = 986;
    // Must come before the call that logs. The text has to match exactly, and the test fails if
    // the message never arrives.
    QTest::ignoreMessage(QtDebugMsg, "Software\\Kestrune : width : Cannot read DWORD from registry.");
    QVERIFY(!readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("width"), width));
    QCOMPARE(width, 986u);
    // Unlike width above, which keeps its default, the string has to come back empty.
    QString recent = QStringLiteral("stale");
    QVERIFY(!readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), recent));
    QVERIFY(recent.isEmpty());
    RegKey key;
    QVERIFY(!key.openForRead(RegRoot::CurrentUser, kSettingsKey));
    // Reading never creates the key.
    QVERIFY(!settingsStoreExists());

    // From here the key exists and only the value is missing, which is a separate way to fail with
    // a message of its own.
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 1));
    QTest::ignoreMessage(QtDebugMsg, "error");
    QVERIFY(!readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), recent));
    QVERIFY(recent.isEmpty());
}

void TestSettingsStoreWin::longString()
{
    // Far beyond any fixed buffer: the read asks for the size first.
    QString path = QStringLiteral("C:\\");
    // Each turn adds 15 UTF-16 units, as the emoji takes two. From 3 units it takes 2667 turns to
    // reach 40008, stored as 80018 bytes with the null.
    while (path.size() < 40000)
        path += QStringLiteral("folder \U0001F600 name\\");
    QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), path));
    QString read;
    QVERIFY(readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), read));
    QCOMPARE(read, path);
}

void TestSettingsStoreWin::failedWriteTouchesNothing()
{
    // A value known to be good, so that the end of the test can tell whether a failed call changed
    // anything.
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 100));
    // A key name past the registry's 255 characters cannot be created.
    const QString tooLong = kSettingsKey + QLatin1Char('\\') + QString(300, QLatin1Char('k'));
    QVERIFY(!writeRegDword(RegRoot::CurrentUser, tooLong, QStringLiteral("posX"), 1));
    QVERIFY(!writeRegString(RegRoot::CurrentUser, tooLong, QStringLiteral("posX"), QStringLiteral("x")));
    RegKey readOnly;
    QVERIFY(readOnly.openForRead(RegRoot::CurrentUser, kSettingsKey));
    // A handle opened for reading may not write.
    QVERIFY(!readOnly.setDword(QStringLiteral("posY"), 1));
    QVERIFY(!readOnly.deleteValue(QStringLiteral("posX")));
    readOnly.close();

    RegKey key;
    QVERIFY(key.openForRead(RegRoot::CurrentUser, kSettingsKey));
    // An exact list covers both refused calls: posY was not added and posX was not deleted.
    QCOMPARE(key.valueNames(), QStringList{QStringLiteral("posX")});
    quint32 value = 0;
    QVERIFY(key.queryDword(QStringLiteral("posX"), value));
    QCOMPARE(value, 100u);
}

void TestSettingsStoreWin::deleteAndList()
{
    RegKey key;
    // The handle has to allow reading as well, because valueNames() is called on it below.
    QVERIFY(key.createForWrite(RegRoot::CurrentUser, kSettingsKey));
    for (int i = 0; i < 3; ++i)
        QVERIFY(key.setString(QStringLiteral("ExludeFolder") + QString::number(i), QStringLiteral("1;C:\\x")));
    // Deletes under another case than the value was written with. The next call uses the original
    // spelling and fails, because the value is already gone.
    QVERIFY(key.deleteValue(QStringLiteral("exludefolder1")));
    QVERIFY(!key.deleteValue(QStringLiteral("ExludeFolder1")));
    QStringList names = key.valueNames();
    // The registry promises no order for the names it lists, so they are sorted before the
    // comparison.
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("ExludeFolder0"), QStringLiteral("ExludeFolder2")}));
}

void TestSettingsStoreWin::concurrentWriters()
{
    // Two writers at once, as two instances closing together: neither loses a value.
    constexpr int kValues = 200;
    std::vector<std::thread> writers;
    // Failures are counted here and checked on the main thread, because QVERIFY inside a lambda
    // would return only from the lambda.
    std::atomic_int failures{0};
    for (int w = 0; w < 2; ++w) {
        // w is copied because the loop changes it while the thread runs. failures can be taken by
        // reference since both threads are joined before it goes away.
        writers.emplace_back([w, &failures] {
            for (int i = 0; i < kValues; ++i) {
                // Names run from w0_0 to w1_199 with no overlap, so the 400 values expected below
                // can only be reached if no write was lost.
                const QString name = QStringLiteral("w%1_%2").arg(w).arg(i);
                if (!writeRegDword(RegRoot::CurrentUser, kSettingsKey, name, quint32(i)))
                    ++failures;
            }
        });
    }
    // Join before the first check: a QCOMPARE that returned early would destroy running threads,
    // which ends the program.
    for (std::thread &writer : writers)
        writer.join();
    QCOMPARE(failures.load(), 0);
    RegKey key;
    QVERIFY(key.openForRead(RegRoot::CurrentUser, kSettingsKey));
    QCOMPARE(key.valueNames().size(), 2 * kValues);
    for (int w = 0; w < 2; ++w) {
        // Samples i = 0, 37, 74, 111, 148 and 185 for each writer; the count above already covers
        // the rest.
        for (int i = 0; i < kValues; i += 37) {
            quint32 value = 0;
            QVERIFY(key.queryDword(QStringLiteral("w%1_%2").arg(w).arg(i), value));
            QCOMPARE(value, quint32(i));
        }
    }
}

QTEST_GUILESS_MAIN(TestSettingsStoreWin)
#include "tst_settingsstore_win.moc"
