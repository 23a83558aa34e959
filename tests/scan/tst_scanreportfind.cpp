// SPDX-License-Identifier: GPL-3.0-or-later
// The scan report tool against find on every folder of a fixture tree: a
// folder's size is the sum of %s over the entries below it that are not
// folders, its file count their number, its folder count the folders below it.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "scantestsupport.h"

namespace {

// Runs a program to its end and hands back its standard output, even when it failed, so callers
// check ok before they use the bytes.
QByteArray run(const QString &program, const QStringList &arguments, bool &ok)
{
    QProcess process;
    process.start(program, arguments);
    // The exit status is tested before the exit code, because the code means nothing after a
    // crash. A program that never started already fails at waitForFinished.
    ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

} // namespace

// The tool is run once on the whole tree; find is then run afresh for every row it reported, so
// each folder's figures are checked on their own.
class TestScanReportFind : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void agreesWithFind();
};

void TestScanReportFind::agreesWithFind()
{
    FixtureTree tree;
    int n = 0;
    const QStringList folders{"docs", "docs/2024", "docs/2024/q1", "media/photos", "media/music/albums/x",
                              "empty", "with space", "times 12:30;45", ".hidden", "deep/a/b/c/d/e/f/g/h"};
    for (const QString &folder : folders) {
        QVERIFY(tree.addFolder(folder));
        // n runs on from folder to folder, so the forty files all differ in size: 0, 7919, 15838,
        // and at n = 13, 102947 % 100000 = 2947.
        for (int i = 0; i < 4; ++i, ++n)
            QVERIFY(tree.addFile(QStringLiteral("%1/file%2.%3").arg(folder).arg(i).arg(i % 2 ? "txt" : "jpg"),
                                 qint64(n) * 7919 % 100000));
    }
    QVERIFY(tree.addFile("docs/zero", 0));
    // 5368709120 bytes, more than 32 bits hold; the cast has to come before the shift.
    QVERIFY(tree.addFile("media/big.iso", qint64(5) << 30));
    QVERIFY(tree.addSymlink("docs/link-to-file", "zero"));
    QVERIFY(tree.addSymlink("media/link-to-folder", "photos"));
    QVERIFY(tree.addSymlink("media/loop", "loop"));
    QVERIFY(tree.addSymlink("root-link", "/"));
    QVERIFY(::mkfifo(QFile::encodeName(tree.pathOf("media/fifo")).constData(), 0644) == 0);
    // file0.jpg was made with n = 0, so its second name adds one to a file count and no bytes.
    QVERIFY(::link(QFile::encodeName(tree.pathOf("docs/file0.jpg")).constData(),
                   QFile::encodeName(tree.pathOf("media/hardlink.jpg")).constData()) == 0);

    bool ok = false;
    const QByteArray json = run(QStringLiteral(KESTRUNE_SCAN_REPORT), {tree.path()}, ok);
    QVERIFY(ok);
    const QJsonObject report = QJsonDocument::fromJson(json).object();
    const QJsonArray rows = report.value("rows").toArray();
    const QByteArray allFolders = run(QStringLiteral("find"), {tree.path(), "-type", "d"}, ok);
    QVERIFY(ok);
    // find prints the starting folder too, so the rows must include the top of the tree.
    QCOMPARE(rows.size(), int(allFolders.count('\n')));
    const QByteArray all = run(QStringLiteral("find"), {tree.path(), "-mindepth", "1", "-printf", "x\\n"}, ok);
    QVERIFY(ok);
    QCOMPARE(report.value("itemCount").toInt(), int(all.count('\n')));

    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QString path = row.value("path").toString();
        const QByteArray sizes = run(QStringLiteral("find"), {path, "!", "-type", "d", "-printf", "%s\\n"}, ok);
        QVERIFY2(ok, qPrintable(path));
        qint64 total = 0;
        int files = 0;
        // Output ends in a newline, so the split leaves an empty last piece: "12\n7\n" gives three
        // pieces but two files.
        for (const QByteArray &line : sizes.split('\n')) {
            if (line.isEmpty())
                continue;
            total += line.toLongLong();
            ++files;
        }
        // Without -mindepth 1 find would count the folder itself among those below it.
        const QByteArray dirs = run(QStringLiteral("find"), {path, "-mindepth", "1", "-type", "d"}, ok);
        QVERIFY2(ok, qPrintable(path));
        QCOMPARE(row.value("size").toInteger(), total);
        QCOMPARE(row.value("fileCount").toInt(), files);
        QCOMPARE(row.value("folderCount").toInt(), int(dirs.count('\n')));
    }
}

QTEST_GUILESS_MAIN(TestScanReportFind)
#include "tst_scanreportfind.moc"
