// SPDX-License-Identifier: GPL-3.0-or-later
// Which scan targets are folders that can be scanned, and what the user is told otherwise.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "scantarget.h"
#include "scantestsupport.h"

using namespace DiskUsageGlobal;

// Checks scanTargetProblem(), which gives an empty string for a folder that can be scanned and a
// reason for anything else. initTestCase() builds one tree of folders, links and restricted
// folders, which both data-driven tests only read. problem() calls the function directly, while
// unreadableFolders() runs a probe program under another account and reads the answer from its
// output.
class ScanTargetTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void problem_data();
    void problem();
    void unreadableFolders_data();
    void unreadableFolders();

private:
    QTemporaryDir root;
    QString pathOf(const QString &relative) const { return root.path() + QLatin1Char('/') + relative; }
};

// QTemporaryDir creates its folder for the owner alone, so without mode 0755 the "open-folder" row
// would be refused at the root. The two restricted folders get their modes last.
void ScanTargetTest::initTestCase()
{
    QVERIFY(root.isValid());
    // nobody must reach the folders below to be refused by them alone.
    QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("folder/sub")));
    QFile file(pathOf(QStringLiteral("file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(pathOf(QStringLiteral("folder")), pathOf(QStringLiteral("link-to-folder"))));
    // "gone" is never created, so this link has no target.
    QVERIFY(QFile::link(pathOf(QStringLiteral("gone")), pathOf(QStringLiteral("dangling"))));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("closed")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("listable-only")));
    QVERIFY(::chmod(QFile::encodeName(pathOf(QStringLiteral("closed"))).constData(), 0000) == 0);
    // Mode 0644 on a folder lets its names be listed, but without the execute bit nothing inside
    // can be reached.
    QVERIFY(::chmod(QFile::encodeName(pathOf(QStringLiteral("listable-only"))).constData(), 0644) == 0);
}

void ScanTargetTest::problem_data()
{
    QTest::addColumn<QString>("relative");   // "" is the empty path
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << "folder" << "";
    QTest::newRow("folder-with-trailing-separator") << "folder/sub/" << "";
    QTest::newRow("link-to-a-folder") << "link-to-folder" << "";
    QTest::newRow("deleted-since") << "gone" << "it does not exist";
    QTest::newRow("dangling-link") << "dangling" << "it does not exist";
    QTest::newRow("a-file") << "file.txt" << "it is not a folder";
    // The path does not exist either, but the reason names the file that stands where a folder is
    // needed.
    QTest::newRow("below-a-file") << "file.txt/x" << "it is not a folder";
    QTest::newRow("empty-path") << "" << "it does not exist";
}

void ScanTargetTest::problem()
{
    QFETCH(QString, relative);
    QFETCH(QString, expected);
    // The empty row must bypass pathOf(), which would turn it into the root with a slash, a folder
    // that can be scanned.
    QCOMPARE(scanTargetProblem(relative.isEmpty() ? QString() : pathOf(relative)), expected);
}

void ScanTargetTest::unreadableFolders_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no-permissions") << "closed" << "permission denied";
    QTest::newRow("readable-not-searchable") << "listable-only" << "permission denied";
    QTest::newRow("open-folder") << "folder" << "";
}

// Asked as an unprivileged user: root reads every folder.
void ScanTargetTest::unreadableFolders()
{
    QFETCH(QString, relative);
    QFETCH(QString, expected);
    const QStringList command = asNobody({QStringLiteral(KESTRUNE_SCAN_TARGET_PROBE), pathOf(relative)});
    QProcess probe;
    probe.start(command.first(), command.mid(1));
    QVERIFY(probe.waitForFinished(20000));
    QCOMPARE(probe.exitCode(), 0);
    // The probe puts its answer in brackets, so "no problem" arrives as "[]" and differs from a
    // probe that printed nothing.
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QLatin1Char('[') + expected + QLatin1Char(']'));
}

QTEST_GUILESS_MAIN(ScanTargetTest)
#include "tst_scantarget.moc"
