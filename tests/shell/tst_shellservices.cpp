// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "recordingshellbackend.h"
#include "shellfolders.h"
#include "shellservices.h"

using namespace DiskUsageGlobal;

// Drives the shell services through a RecordingShellBackend and checks what reaches it: URLs,
// questions and dialog requests. Each test that needs a backend makes its own, so its lists start
// empty and the desktop is left alone while it is in scope. The Linux folder lookups read a
// temporary home that initTestCase() puts into the environment, and oneDriveFolder() clears what
// its previous row left there.
class ShellServicesTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void showInExplorer_data();
    void showInExplorer();
    void exploreFolder_data();
    void exploreFolder();
    void openFileAndWebAddress();
    void questionsAndFolderDialog();
#ifdef Q_OS_LINUX
    // The OneDrive client's configuration file; on Windows the folder is a registry value.
    void oneDriveFolder_data();
    void oneDriveFolder();
#endif
    void shellIcons();
#ifdef Q_OS_LINUX
    // Names that are bytes, not text, exist only where names are bytes.
    void nativePathsReachEntriesThatAreNotUtf8_data();
    void nativePathsReachEntriesThatAreNotUtf8();
#endif
#ifdef Q_OS_LINUX
    // The special folders follow HOME and the XDG folders; on Windows they are the shell's.
    void specialFoldersThatDoNotExistAreEmpty();
#endif

private:
    QTemporaryDir home;
};

// Qt Test runs this before the other tests. XDG_CONFIG_HOME is set along with HOME because a value
// inherited from the session would lead the lookups out of the temporary home.
void ShellServicesTest::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QLatin1String("/.config")));
}

void ShellServicesTest::showInExplorer_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    QTest::newRow("space") << "/data/a b.txt" << "file:///data/a%20b.txt";
    QTest::newRow("leading-dash") << "/tmp/-rf" << "file:///tmp/-rf";
    QTest::newRow("quotes") << "/tmp/\"q\" 'x'" << "file:///tmp/%22q%22%20'x'";
    // A closing slash is dropped, except for the root, where it is the whole path.
    QTest::newRow("trailing-separator") << "/data/folder/" << "file:///data/folder";
    QTest::newRow("root") << "/" << "file:///";
}

void ShellServicesTest::showInExplorer()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    RecordingShellBackend shell;
    // The qualified name is needed: inside the class, showInExplorer means the test method, which
    // takes no arguments.
    DiskUsageGlobal::showInExplorer(path, nullptr);
    // A failed QCOMPARE leaves the method, so first() is not reached with an empty list.
    QCOMPARE(shell.shownItems.size(), 1);
    QCOMPARE(shell.shownItems.first().toString(QUrl::FullyEncoded), url);
    QVERIFY(shell.openedUrls.isEmpty());
}

void ShellServicesTest::exploreFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    QTest::newRow("plain") << "/home/me/Music" << "file:///home/me/Music";
    QTest::newRow("trailing-separator") << "/home/me/Music/" << "file:///home/me/Music";
    // Left as they are, # would start a fragment and % an escape, so they become %23 and %25, and
    // the space %20.
    QTest::newRow("hash-and-percent") << "/tmp/#1 100%" << "file:///tmp/%231%20100%25";
}

void ShellServicesTest::exploreFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    RecordingShellBackend shell;
    DiskUsageGlobal::exploreFolder(nullptr, path);
    QCOMPARE(shell.openedUrls.size(), 1);
    QCOMPARE(shell.openedUrls.first().toString(QUrl::FullyEncoded), url);
}

void ShellServicesTest::openFileAndWebAddress()
{
    RecordingShellBackend shell;
    openFile(QStringLiteral("/srv/--help me.pdf"));
    openWebAddress(QStringLiteral("https://www.example.org/page"));
    // Only web addresses are opened as addresses; a command or a local path is not.
    openWebAddress(QStringLiteral("file:///etc/passwd"));
    openWebAddress(QStringLiteral("javascript:alert(1)"));
    // An empty path opens nothing. Of the five calls two get through, the local file and the https
    // address.
    openFile(QString());
    QCOMPARE(shell.openedUrls.size(), 2);
    QCOMPARE(shell.openedUrls.at(0), QUrl::fromLocalFile(QStringLiteral("/srv/--help me.pdf")));
    QVERIFY(shell.openedUrls.at(0).isLocalFile());
    QCOMPARE(shell.openedUrls.at(1), QUrl(QStringLiteral("https://www.example.org/page")));
}

void ShellServicesTest::questionsAndFolderDialog()
{
    RecordingShellBackend shell;
    // Two answers for three questions: the third finds the queue empty and is answered No. The one
    // chosen folder likewise serves the first dialog, and the second counts as cancelled.
    shell.answers = {true, false};
    shell.chosenFolders = {QStringLiteral("/picked")};
    QVERIFY(askYesNo(QStringLiteral("Sure?"), QStringLiteral("Confirm")));
    QVERIFY(!askYesNo(QStringLiteral("Really?"), QStringLiteral("Confirm")));
    QVERIFY(!askYesNo(QStringLiteral("Unanswered"), QStringLiteral("Confirm")));
    QCOMPARE(shell.questions.size(), 3);
    QCOMPARE(shell.questions.at(1).text, QStringLiteral("Really?"));
    QCOMPARE(shell.questions.at(1).caption, QStringLiteral("Confirm"));

    QCOMPARE(browseForFolder(QStringLiteral("/start"), QStringLiteral("Pick")), QStringLiteral("/picked"));
    QCOMPARE(browseForFolder(QStringLiteral("/start"), QStringLiteral("Pick")), QString());
    QCOMPARE(shell.folderRequests.size(), 2);
    QCOMPARE(shell.folderRequests.first().startPath, QStringLiteral("/start"));
    QCOMPARE(shell.folderRequests.first().title, QStringLiteral("Pick"));
}

#ifdef Q_OS_LINUX
void ShellServicesTest::oneDriveFolder_data()
{
    QTest::addColumn<QString>("config");        // contents of ~/.config/onedrive/config, or none
    QTest::addColumn<bool>("makeDefaultFolder"); // whether ~/OneDrive exists
    QTest::addColumn<QString>("expected");       // relative to home, or absolute when it starts with "/"
    QTest::newRow("nothing") << QString() << false << QString();
    QTest::newRow("default-folder") << QString() << true << "OneDrive";
    // The default folder exists in this row as well, so it shows that sync_dir wins over it.
    QTest::newRow("sync-dir-tilde") << "# comment\nsync_dir = \"~/Cloud/Files\"\n" << true << "Cloud/Files";
    QTest::newRow("sync-dir-absolute") << "sync_dir=\"/srv/od\"\n" << false << "/srv/od";
    QTest::newRow("commented-out") << "# sync_dir = \"~/Other\"\n" << false << QString();
}

void ShellServicesTest::oneDriveFolder()
{
    QFETCH(QString, config);
    QFETCH(bool, makeDefaultFolder);
    QFETCH(QString, expected);

    const QString configFile = home.path() + QLatin1String("/.config/onedrive/config");
    // What the last row made is cleared first. Both calls fail quietly when there is nothing to
    // remove, and rmdir() takes the folder because it is empty.
    QFile::remove(configFile);
    QDir(home.path()).rmdir(QStringLiteral("OneDrive"));
    if (!config.isNull()) {
        QVERIFY(QDir().mkpath(home.path() + QLatin1String("/.config/onedrive")));
        // The block closes the file before the lookup, so what write() buffered is in the file by
        // then.
        QFile file(configFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config.toUtf8());
    }
    if (makeDefaultFolder)
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("OneDrive")));

    QString want = expected;
    // "Cloud/Files" is put below the temporary home, while "/srv/od" stays as it is. The test
    // creates neither folder: a configured one is reported as written.
    if (!want.isEmpty() && !want.startsWith(QLatin1Char('/')))
        want = home.path() + QLatin1Char('/') + want;
    QCOMPARE(DiskUsageGlobal::oneDriveFolder(), want);
}

#endif

void ShellServicesTest::shellIcons()
{
    QVERIFY(!smallShellIcon(home.path()).isNull());
    QCOMPARE(smallShellIcon(home.path()).width(), 16);
    QCOMPARE(extraLargeShellIcon(home.path()).width(), 48);
    QVERIFY(smallShellIcon(home.path() + QLatin1String("/missing")).isNull());
    QVERIFY(extraLargeShellIcon(QString()).isNull());
    QVERIFY(QDir(windowsDirectory()).exists());
}

#ifdef Q_OS_LINUX
void ShellServicesTest::nativePathsReachEntriesThatAreNotUtf8_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("folder");
    // In Latin-1 the byte e9 is an accented e; in UTF-8 it opens a longer sequence, which the dot
    // breaks off.
    QTest::newRow("latin1-file") << QByteArray("caf\xe9.mp3") << false;
    QTest::newRow("stray-continuation-folder") << QByteArray("dir\x80\xff") << true;
    QTest::newRow("utf8-with-markup") << QByteArray("<h1>\xc3\xa9t\xc3\xa9.txt") << false;
}

void ShellServicesTest::nativePathsReachEntriesThatAreNotUtf8()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, folder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path is put together as bytes, since a trip through QString could lose those that are
    // not UTF-8.
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
    // If open() fails, its -1 goes to close(), which fails in turn, so made is 0 only when the
    // entry exists.
    const int made = folder ? ::mkdir(path.constData(), 0755) : ::close(::open(path.constData(), O_CREAT | O_WRONLY, 0644));
    QCOMPARE(made, 0);
    const auto exists = [](const QByteArray &bytes) {
        struct stat info;
        return ::lstat(bytes.constData(), &info) == 0;
    };

    RecordingShellBackend shell;
    DiskUsageGlobal::showInExplorer(path, nullptr);
    // A folder goes in with a closing slash and must come out without it, as the comparison with
    // path below demands.
    DiskUsageGlobal::exploreFolder(nullptr, folder ? path + '/' : path);
    openFile(path);
    QCOMPARE(shell.shownItems.size(), 1);
    QCOMPARE(shell.openedUrls.size(), 2);
    for (const QUrl &url : shell.shownItems + shell.openedUrls) {
        QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
        const QByteArray received = RecordingShellBackend::nativePathOf(url);
        QCOMPARE(received, path);
        QVERIFY(exists(received));
    }

    const QPixmap icon = smallShellIcon(path);
    QVERIFY2(!icon.isNull(), "the entry itself is looked up");
    QCOMPARE(icon.width(), 16);
    QVERIFY(smallShellIcon(path + "-gone").isNull());
}

// A fresh account has its XDG folders configured but not made yet.
#endif

#ifdef Q_OS_LINUX
void ShellServicesTest::specialFoldersThatDoNotExistAreEmpty()
{
    // The same lookup is asked before the folder is made, after, and once it is gone again, so a
    // remembered answer would fail.
    const QString music = home.path() + QLatin1String("/Music");
    QDir(music).removeRecursively();
    QCOMPARE(musicFolder(), QString());
    QCOMPARE(profileFolder(), home.path());
    QVERIFY(QDir().mkpath(music));
    QCOMPARE(musicFolder(), music);
    QVERIFY(QDir(music).removeRecursively());
    QCOMPARE(musicFolder(), QString());
}

#endif

// QPixmap needs a GUI application, so this is not the guiless main.
QTEST_MAIN(ShellServicesTest)
#include "tst_shellservices.moc"
