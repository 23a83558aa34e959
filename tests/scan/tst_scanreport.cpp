// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON report of a finished scan, written in process: every General row
// in walk order with its cells, the lists the scan kept, and, on Linux, that
// the report tool prints exactly what the writer writes.

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <cerrno>

#include "filetypecatalogue.h"
#include "resultcolumns.h"
#include "scanreport.h"
#include "scantestsupport.h"

using namespace DiskUsageGlobal;

namespace {

bool buildTree(FixtureTree &tree)
{
    return tree.addFile("top.bin", 50) && tree.addFile("docs/a.txt", 400) && tree.addFile("docs/b.jpg", 3000)
        && tree.addFile("docs/2024/q1/c.mp3", 700) && tree.addFolder("empty") && tree.addFile("media/d.iso", 9000)
        && tree.addFile("media/e.jpg", 3000) && tree.addFile("times 12:30;45/f.txt", 5);
}

// The report of run, with the folder lists given.
QByteArray reportOf(const ScanRun &run, const QList<TFolderProblem> &unreadable,
                    const QList<TFolderProblem> &notEntered)
{
    TScanReport report;
    report.scanPath = run.worker.scanPath;
    report.itemCount = run.lastItemCount();
    report.tree = run.worker.resultTree.get();
    report.summary = run.summary.get();
    report.biggestFiles = &run.biggestFiles;
    report.categories = &fileTypeCatalogue;
    report.dataFileLists = &run.dataFileLists;
    report.unreadable = &unreadable;
    report.notEntered = &notEntered;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return writeScanReport(buffer, report) ? buffer.data() : QByteArray();
}

// A device with room for so many bytes: writes past them fail.
class FullDevice final : public QIODevice
{
public:
    explicit FullDevice(qint64 room)
        : m_room(room)
    {
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        if (length > m_room)
            return -1;
        m_room -= length;
        return length;
    }

private:
    qint64 m_room;
};

QJsonArray problemsJson(const QList<TFolderProblem> &problems)
{
    QJsonArray array;
    for (const TFolderProblem &problem : problems)
        array.append(QJsonObject{{"path", problem.path()}, {"reason", problem.reason()}});
    return array;
}

} // namespace

class TestScanReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void holdsWhatTheScanLeft();
    void failsWhenTheDeviceFills_data();
    void failsWhenTheDeviceFills();
#ifdef KESTRUNE_SCAN_REPORT
    void toolPrintsTheSameReport();
#endif
};

void TestScanReport::init()
{
    buildDefaultCatalogue();
}

void TestScanReport::holdsWhatTheScanLeft()
{
    FixtureTree tree;
    QVERIFY(buildTree(tree));
    ScanRun run(tree.path());
    QVERIFY(run.run());
    const QList<TFolderProblem> unreadable{TFolderProblem::at(tree.pathOf("docs/2024"), TListResult::failed(EACCES))};
    const QList<TFolderProblem> notEntered{
        TFolderProblem::at(tree.pathOf("media"), TListResult::skipped(TFolderState::OtherMount)),
        TFolderProblem::at(tree.pathOf("empty"), TListResult::skipped(TFolderState::Cycle))};
    const QByteArray text = reportOf(run, unreadable, notEntered);

    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(text, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(report.value("scanPath").toString(), tree.path());
    QCOMPARE(report.value("itemCount").toInt(), run.lastItemCount());

    // Every row in walk order, each with its cells and its children's numbers.
    const QList<QModelIndex> rows = run.allRows();
    const QJsonArray rowsJson = report.value("rows").toArray();
    QCOMPARE(rowsJson.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QModelIndex item = rows.at(i);
        const QJsonObject row = rowsJson.at(i).toObject();
        QCOMPARE(row.value("name").toString(), textOf(item));
        QCOMPARE(row.value("path").toString(), run.value(item, column(GeneralColumn::Path)).toString());
        QCOMPARE(row.value("size").toInteger(), qint64(run.size(item)));
        QCOMPARE(row.value("sizeText").toString(), run.value(item, column(GeneralColumn::Size)).toString());
        QCOMPARE(row.value("fileCount").toInt(), run.fileCount(item));
        QCOMPARE(row.value("folderCount").toInt(), run.folderCount(item));
        QCOMPARE(row.value("percentage").toDouble(), run.value(item, column(GeneralColumn::Percentage)).toDouble());
        QCOMPARE(row.value("maxData").toString(), run.maxData(item));
        QCOMPARE(row.value("index").toInt(), run.value(item, column(GeneralColumn::Index)).toInt());
        QJsonArray children;
        for (int r = 0; r < rowsBelow(item); ++r)
            children.append(run.value(childRow(item, r), column(GeneralColumn::Index)).toInt());
        QCOMPARE(row.value("children").toArray(), children);
    }
    // One row per line, however deep the tree: no nesting to parse.
    int rowLines = 0;
    for (const QByteArray &line : text.split('\n'))
        rowLines += line.startsWith("    {") ? 1 : 0;
    QCOMPARE(rowLines, int(rows.size()));

    const QJsonArray biggest = report.value("biggestFiles").toArray();
    QCOMPARE(biggest.size(), run.biggestFiles.size());
    QVERIFY(!biggest.isEmpty());
    for (qsizetype i = 0; i < biggest.size(); ++i) {
        const QJsonObject file = biggest.at(i).toObject();
        QCOMPARE(file.value("path").toString(), run.biggestFiles.at(i).filePath);
        QCOMPARE(file.value("size").toInteger(), qint64(run.biggestFiles.at(i).size));
        QCOMPARE(file.value("lastAccess").toString(), QString::number(run.biggestFiles.at(i).lastAccessTime));
    }

    const QJsonArray categories = report.value("categories").toArray();
    QCOMPARE(categories.size(), fileTypeCatalogue.size());
    int keptFiles = 0;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const QJsonObject category = categories.at(i).toObject();
        QCOMPARE(category.value("name").toString(), fileTypeCatalogue.at(i).name);
        QCOMPARE(category.value("enabled").toBool(), fileTypeCatalogue.at(i).enabled);
        QCOMPARE(category.value("totalSize").toInteger(), qint64(fileTypeCatalogue.at(i).totalSize));
        const QJsonArray files = category.value("files").toArray();
        const QList<TDataFileInfo> &kept = run.dataFileLists.at(i).files;
        QCOMPARE(files.size(), kept.size());
        for (qsizetype k = 0; k < files.size(); ++k) {
            const QJsonObject file = files.at(k).toObject();
            QCOMPARE(file.value("fileName").toString(), kept.at(k).fileName);
            QCOMPARE(file.value("folderPath").toString(), kept.at(k).folderPath);
            QCOMPARE(file.value("size").toInteger(), kept.at(k).size);
            QCOMPARE(file.value("sizeText").toString(), kept.at(k).sizeText);
            QCOMPARE(file.value("lastAccessText").toString(), kept.at(k).lastAccessText);
            QCOMPARE(file.value("index").toInt(), kept.at(k).index);
        }
        keptFiles += int(files.size());
    }
    QVERIFY(keptFiles > 0);

    QCOMPARE(report.value("unreadable").toArray(), problemsJson(unreadable));
    QCOMPARE(report.value("notEntered").toArray(), problemsJson(notEntered));
}

void TestScanReport::failsWhenTheDeviceFills_data()
{
    QTest::addColumn<int>("room");   // bytes the device takes; negative: counted from the report's end
    QTest::newRow("nothing") << 0;
    QTest::newRow("in-the-heading") << 10;
    QTest::newRow("in-the-rows") << 200;
    QTest::newRow("in-the-lists") << -5;
}

// A device that fills up anywhere on the way: the writer says so.
void TestScanReport::failsWhenTheDeviceFills()
{
    QFETCH(int, room);
    FixtureTree tree;
    QVERIFY(buildTree(tree));
    ScanRun run(tree.path());
    QVERIFY(run.run());
    const QByteArray whole = reportOf(run, {}, {});
    QVERIFY(whole.size() > 200);
    TScanReport report;
    report.scanPath = run.worker.scanPath;
    report.itemCount = run.lastItemCount();
    report.tree = run.worker.resultTree.get();
    report.summary = run.summary.get();
    report.biggestFiles = &run.biggestFiles;
    report.categories = &fileTypeCatalogue;
    report.dataFileLists = &run.dataFileLists;
    FullDevice device(room >= 0 ? room : whole.size() + room);
    QVERIFY(device.open(QIODevice::WriteOnly));
    QVERIFY(!writeScanReport(device, report));
    // With room for all of it, the same device takes it.
    FullDevice roomy(whole.size());
    QVERIFY(roomy.open(QIODevice::WriteOnly));
    QVERIFY(writeScanReport(roomy, report));
}

#ifdef KESTRUNE_SCAN_REPORT
// The tool, scanning the same tree with its listings sorted as the test's
// scan sorts them, prints byte for byte what the writer writes in process.
void TestScanReport::toolPrintsTheSameReport()
{
    FixtureTree tree;
    QVERIFY(buildTree(tree));
    ScanRun run(tree.path());
    QVERIFY(run.run());
    QProcess tool;
    tool.start(QStringLiteral(KESTRUNE_SCAN_REPORT), {QStringLiteral("--sorted"), tree.path()});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    const QByteArray printed = tool.readAllStandardOutput();
    QVERIFY(!printed.isEmpty());
    QCOMPARE(printed, reportOf(run, run.summary->unreadableFolders, run.summary->notEnteredFolders));
}
#endif

QTEST_MAIN(TestScanReport)
#include "tst_scanreport.moc"
