// SPDX-License-Identifier: GPL-3.0-or-later
// The stored choice of what sizes count: read back as written, and the
// platform's default for anything else found under its name.

#include <QTemporaryDir>
#include <QTest>

#include "settingsstore.h"
#include "sizemode.h"

using namespace DiskUsageGlobal;

class TestSizeMode final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void strayValuesGiveTheDefault_data();
    void strayValuesGiveTheDefault();

private:
    // A member because QTemporaryDir deletes its folder when destroyed, and the folder has to last
    // through all the tests.
    QTemporaryDir m_config;   // a store of this test's own
};

void TestSizeMode::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Set here because initTestCase() runs before the first test, and so before anything here
    // touches the store.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

void TestSizeMode::roundTrip_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("file-size") << int(SizeMode::FileSize);
    QTest::newRow("size-on-disk") << int(SizeMode::SizeOnDisk);
}

void TestSizeMode::roundTrip()
{
    QFETCH(int, mode);
    QVERIFY(writeSizeMode(SizeMode(mode)));
    QCOMPARE(int(readSizeMode()), mode);
    // Reads the plain value too: writeSizeMode() and readSizeMode() could agree on a wrong name or
    // type and still pass the check above.
    quint32 stored = 99;
    QVERIFY(readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("SizeMode"), stored));
    QCOMPARE(stored, quint32(mode));
}

void TestSizeMode::strayValuesGiveTheDefault_data()
{
    // Chooses how the test disturbs the stored value; number is used only by the "dword" rows.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<quint32>("number");
    QTest::newRow("missing") << "missing" << 0u;
    // The text stored is "1", which looks like a number but must not be taken for one.
    QTest::newRow("a-string") << "string" << 0u;
    QTest::newRow("out-of-range") << "dword" << 2u;
    QTest::newRow("far-out-of-range") << "dword" << 0xFFFFFFFFu;
}

void TestSizeMode::strayValuesGiveTheDefault()
{
    QFETCH(QString, kind);
    QFETCH(quint32, number);
    // Whatever was there before, the opposite of the default.
    QVERIFY(writeSizeMode(kDefaultSizeMode == SizeMode::FileSize ? SizeMode::SizeOnDisk : SizeMode::FileSize));
    RegKey key;
    QVERIFY(key.createForWrite(RegRoot::CurrentUser, kSettingsKey));
    // Deleting succeeds only because a mode was written above. With the opposite of the default
    // stored first, a change that had no effect would make the last check fail.
    if (kind == QLatin1String("missing"))
        QVERIFY(key.deleteValue(QStringLiteral("SizeMode")));
    else if (kind == QLatin1String("string"))
        QVERIFY(key.setString(QStringLiteral("SizeMode"), QStringLiteral("1")));
    else
        QVERIFY(key.setDword(QStringLiteral("SizeMode"), number));
    // readSizeMode() takes no handle and looks the value up itself, so this one is closed first.
    key.close();
    QCOMPARE(readSizeMode(), kDefaultSizeMode);
}

QTEST_GUILESS_MAIN(TestSizeMode)
#include "tst_sizemode.moc"
