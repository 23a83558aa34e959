// SPDX-License-Identifier: GPL-3.0-or-later
// Options Save against a store that cannot take it: read-only, damaged, locked by
// another process. The user is told, Save stays enabled, the rows stay as they
// were, and a later Save on a writable store keeps everything.
//
// A read-only file means nothing to root, so a root run of this test drops to an
// unprivileged account before it starts.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

#include "diskusageoptionsform.h"
#include "filetypecatalogue.h"
#include "optionspagefixture.h"
#include "recordingshellbackend.h"
#include "settingsstore.h"
#include "settingsstore_linux.h"
#include "storelock_linux.h"
#include "widgettestsupport.h"

using namespace DiskUsageGlobal;
using namespace TestSupport;

namespace {

constexpr uid_t kNobody = 65534;

QString storeFolder()
{
    return QFileInfo(settingsStorePath()).absolutePath();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Becomes the unprivileged account with a home of its own in /tmp: the build
// folder, where the test's home would be, may sit below a folder only root may
// enter (a checkout in /root). Returns that home, or an empty text on failure.
QByteArray dropToNobody()
{
    QByteArray home = QByteArrayLiteral("/tmp/kestrune-optionssave-XXXXXX");
    if (!::mkdtemp(home.data()) || ::chown(home.constData(), kNobody, kNobody) != 0)
        return {};
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
        || ::setresuid(kNobody, kNobody, kNobody) != 0)
        return {};
    return home;
}

} // namespace

class TestOptionsSave final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void failedSave_data();
    void failedSave();
};

void TestOptionsSave::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY2(::geteuid() != 0, "a read-only file must be read-only for this test");
}

void TestOptionsSave::init()
{
    ::chmod(QFile::encodeName(storeFolder()).constData(), 0700);
    QDir(storeFolder()).removeRecursively();
}

void TestOptionsSave::failedSave_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("reason");

    QTest::newRow("read-only-file") << QStringLiteral("file-0400") << QStringLiteral("the settings file is read-only");
    QTest::newRow("read-only-folder") << QStringLiteral("folder-0500") << QStringLiteral("its folder is read-only");
    QTest::newRow("damaged") << QStringLiteral("damaged") << QStringLiteral("the settings file is damaged");
    QTest::newRow("locked") << QStringLiteral("locked")
                            << QStringLiteral("the settings file is in use by another program");
}

void TestOptionsSave::failedSave()
{
    QFETCH(QString, trouble);
    QFETCH(QString, reason);
    QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("ExludeFolder0"), QStringLiteral("1;/srv/a")));
    const QString path = settingsStorePath();

    RecordingShellBackend shell;
    QStringList rows;
    QStringList categories;
    {
        OptionsPage page;
        QProcess holder;
        if (trouble == QLatin1String("file-0400")) {
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0400) == 0);
        } else if (trouble == QLatin1String("folder-0500")) {
            QVERIFY(::chmod(QFile::encodeName(storeFolder()).constData(), 0500) == 0);
        } else if (trouble == QLatin1String("damaged")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("This is not a database.\n").repeated(200));
        } else {
            // Through /proc/self/exe: the unprivileged account may not be able
            // to reach this program by its path.
            holder.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--hold-lock"), path});
            QVERIFY(holder.waitForReadyRead(30000));
            QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        }
        const QByteArray before = fileBytes(path);

        // A new folder, a folder unticked and a category unticked, then Save.
        shell.chosenFolders = {QStringLiteral("/srv/new")};
        QTest::mouseClick(page.add, Qt::LeftButton);
        QVERIFY(clickCheckBox(page.folders, page.folders->topLevelItem(0)));
        QVERIFY(clickCheckBox(page.fileTypes, page.fileTypes->topLevelItem(1)));
        rows = describeRows(page.folders);
        categories = describeRows(page.fileTypes);
        QCOMPARE(rows, (QStringList{"0;/srv/a", "1;/srv/new"}));
        QTest::mouseClick(page.save, Qt::LeftButton);

        // The user is told why; nothing looks saved that is not.
        QCOMPARE(shell.warnings.size(), 1);
        QCOMPARE(shell.warnings.first().text, QStringLiteral("The settings could not be saved: %1.").arg(reason));
        QVERIFY(page.save->isEnabled());
        QVERIFY(page.form->hasUnsavedChanges());
        QCOMPARE(describeRows(page.folders), rows);
        QCOMPARE(describeRows(page.fileTypes), categories);
        // The scans of this session use what the rows show.
        QCOMPARE(describeFolders(), rows);
        QVERIFY(!fileTypeCatalogue.at(1).enabled);
        QVERIFY2(fileBytes(path) == before, "the store was changed");

        // The store becomes writable again: the next Save keeps everything.
        if (trouble == QLatin1String("file-0400"))
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        else if (trouble == QLatin1String("folder-0500"))
            QVERIFY(::chmod(QFile::encodeName(storeFolder()).constData(), 0700) == 0);
        else if (trouble == QLatin1String("damaged"))
            QVERIFY(QFile::remove(path));
        else {
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(30000));
        }
        QTest::mouseClick(page.save, Qt::LeftButton);
        QCOMPARE(shell.warnings.size(), 1);
        QVERIFY(!page.save->isEnabled());
    }
    OptionsPage restarted;
    QCOMPARE(describeRows(restarted.folders), rows);
    QCOMPARE(describeRows(restarted.fileTypes), categories);
    QVERIFY(!restarted.save->isEnabled());
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0)
        return runLockHolder(argv[2]);
    QByteArray ownHome;
    if (::geteuid() == 0) {
        ownHome = dropToNobody();
        if (ownHome.isEmpty()) {
            std::fprintf(stderr, "cannot become an unprivileged user\n");
            return 1;
        }
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        TestOptionsSave test;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&test, argc, argv);
    }
    if (!ownHome.isEmpty())
        QDir(QString::fromLocal8Bit(ownHome)).removeRecursively();
    return result;
}

#include "tst_optionssave.moc"
