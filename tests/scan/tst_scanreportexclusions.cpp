// SPDX-License-Identifier: GPL-3.0-or-later
// Excluded folders and the OneDrive folder, through the scan report tool: they
// take out whole folders, never a neighbour whose name merely begins the same.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "scantestsupport.h"

class TestScanReportExclusions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folderBoundaries_data();
    void folderBoundaries();
};

void TestScanReportExclusions::folderBoundaries_data()
{
    // Options, with paths relative to the fixture tree; the folders the scan must
    // not show; and the scanned folder's size.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<qint64>("size");

    // Tree: Data/x 1, Data/sub/y 2, Database/x 4, OneDrive/x 8, OneDrive/Photos/y 16,
    // OneDriveOld/x 32, data/x 64.
    QTest::newRow("nothing-excluded") << QStringList{} << QStringList{} << qint64(127);
    QTest::newRow("data-not-database") << QStringList{"--exclude", "Data"} << QStringList{"Data", "Data/sub"}
                                       << qint64(4 + 8 + 16 + 32 + 64);
    QTest::newRow("letter-case-counts") << QStringList{"--exclude", "data"} << QStringList{"data"}
                                        << qint64(127 - 64);
    QTest::newRow("trailing-separator-below") << QStringList{"--exclude", "Data/"} << QStringList{"Data/sub"}
                                              << qint64(127 - 2);
    QTest::newRow("onedrive-not-onedriveold") << QStringList{"--onedrive", "OneDrive"}
                                              << QStringList{"OneDrive", "OneDrive/Photos"} << qint64(1 + 2 + 4 + 32 + 64);
    QTest::newRow("several") << QStringList{"--exclude", "Database", "--exclude", "OneDriveOld", "--onedrive", "OneDrive"}
                             << QStringList{"Database", "OneDrive", "OneDrive/Photos", "OneDriveOld"} << qint64(1 + 2 + 64);
}

void TestScanReportExclusions::folderBoundaries()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, absent);
    QFETCH(qint64, size);

    FixtureTree tree;
    const QList<std::pair<const char *, qint64>> files{{"Data/x", 1}, {"Data/sub/y", 2}, {"Database/x", 4},
                                                       {"OneDrive/x", 8}, {"OneDrive/Photos/y", 16},
                                                       {"OneDriveOld/x", 32}, {"data/x", 64}};
    for (const auto &[path, bytes] : files)
        QVERIFY(tree.addFile(QLatin1String(path), bytes));
    QStringList arguments;
    for (int i = 0; i < options.size(); i += 2)
        arguments << options.at(i) << tree.pathOf(options.at(i + 1));
    arguments << tree.path();

    QProcess report;
    report.start(QStringLiteral(KESTRUNE_SCAN_REPORT), arguments);
    QVERIFY(report.waitForFinished(60000));
    QVERIFY2(report.exitCode() == 0, report.readAllStandardError().constData());
    const QByteArray scanned = report.readAllStandardOutput();
    const QJsonArray rows = QJsonDocument::fromJson(scanned).object().value("rows").toArray();
    QVERIFY(!rows.isEmpty());
    // Saved and opened again, the scan shows exactly the same: the folders
    // the exclusions left out stay out, and nothing else goes.
    report.start(QStringLiteral(KESTRUNE_SCAN_REPORT), QStringList{QStringLiteral("--round-trip")} + arguments);
    QVERIFY(report.waitForFinished(60000));
    QVERIFY2(report.exitCode() == 0, report.readAllStandardError().constData());
    QCOMPARE(report.readAllStandardOutput(), scanned);

    QStringList shown;
    for (const QJsonValue &row : rows)
        shown.append(row.toObject().value("path").toString());
    QCOMPARE(rows.first().toObject().value("size").toInteger(), size);
    const QStringList folders{"Data", "Data/sub", "Database", "OneDrive", "OneDrive/Photos", "OneDriveOld", "data"};
    for (const QString &folder : folders)
        QVERIFY2(shown.contains(tree.pathOf(folder)) != absent.contains(folder), qPrintable(folder));
}

QTEST_GUILESS_MAIN(TestScanReportExclusions)
#include "tst_scanreportexclusions.moc"
