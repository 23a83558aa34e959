// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes a user can check with du: in size on disk, a scan's total is what
// du -s -B1 says; in file size, what du -sb says less the folders' own sizes.
// Both count a file with several links once.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filetypecatalogue.h"
#include "scantestsupport.h"
#include "settingsstore.h"

using namespace DiskUsageGlobal;

namespace {

// du's figure for path: its first field.
quint64 du(const QStringList &arguments, const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("du"), arguments + QStringList{path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return ~quint64(0);
    return process.readAllStandardOutput().split('\t').value(0).toULongLong();
}

// The apparent sizes du -b gives the folders themselves, below path and path's own.
quint64 foldersOwnSizes(const QString &path, const QStringList &skipped)
{
    quint64 total = QFileInfo(path).size();
    QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString folder = it.next();
        bool skip = false;
        for (const QString &excluded : skipped)
            skip = skip || folder == excluded || folder.startsWith(excluded + QLatin1Char('/'));
        if (!skip)
            total += quint64(QFileInfo(folder).size());
    }
    return total;
}

bool writeAt(const QString &path, qint64 offset, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset))
        return false;
    return file.write(QByteArray(bytes, 'd')) == bytes;
}

// A tree of the shapes that make apparent sizes and directory entries
// disagree with the disk: sparse files, a file with many links in many
// folders, links on both sides of an excluded folder's boundary.
bool buildTree(FixtureTree &tree)
{
    bool ok = tree.addFile(QStringLiteral("sparse/hole.img"), qint64(1) << 30)
        && writeAt(tree.pathOf(QStringLiteral("sparse/hole.img")), 1 << 20, 64 * 1024)
        && tree.addFile(QStringLiteral("sparse/empty-hole.img"), 256 << 20)
        && tree.addFolder(QStringLiteral("plain")) && writeAt(tree.pathOf(QStringLiteral("plain/data.bin")), 0, 300000)
        && writeAt(tree.pathOf(QStringLiteral("plain/small.txt")), 0, 10);
    // One file of 2 MB with 1,000 links, ten in each of 100 folders.
    const QByteArray original = QFile::encodeName(tree.pathOf(QStringLiteral("links/f000/link0")));
    ok = ok && tree.addFolder(QStringLiteral("links/f000"))
        && writeAt(QFile::decodeName(original), 0, 2 * 1024 * 1024);
    for (int folder = 0; folder < 100 && ok; ++folder) {
        const QString name = QStringLiteral("links/f%1").arg(folder, 3, 10, QLatin1Char('0'));
        ok = tree.addFolder(name);
        for (int link = folder == 0 ? 1 : 0; link < 10 && ok; ++link)
            ok = ::link(original.constData(), QFile::encodeName(tree.pathOf(name + QStringLiteral("/link%1").arg(link))).constData()) == 0;
    }
    // A file first met inside an excluded folder, linked from outside it.
    ok = ok && tree.addFolder(QStringLiteral("a-excluded"))
        && writeAt(tree.pathOf(QStringLiteral("a-excluded/inside.bin")), 0, 500000)
        && ::link(QFile::encodeName(tree.pathOf(QStringLiteral("a-excluded/inside.bin"))).constData(),
                  QFile::encodeName(tree.pathOf(QStringLiteral("z-outside.bin"))).constData()) == 0;
    return ok;
}

} // namespace

class TestSizeMeasures final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void totalsAsDuCounts_data();
    void totalsAsDuCounts();
    void linkedFileOnceInTheBiggest();
};

void TestSizeMeasures::initTestCase()
{
    buildDefaultCatalogue();
    excludeOneDrive = 0;
}

void TestSizeMeasures::totalsAsDuCounts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("excluding");
    QTest::newRow("size-on-disk") << int(SizeMode::SizeOnDisk) << false;
    QTest::newRow("file-size") << int(SizeMode::FileSize) << false;
    QTest::newRow("size-on-disk-excluding") << int(SizeMode::SizeOnDisk) << true;
    QTest::newRow("file-size-excluding") << int(SizeMode::FileSize) << true;
}

void TestSizeMeasures::totalsAsDuCounts()
{
    QFETCH(int, mode);
    QFETCH(bool, excluding);
    FixtureTree tree;
    QVERIFY(buildTree(tree));
    const QString excluded = tree.pathOf(QStringLiteral("a-excluded"));
    excludeFolderList.clear();
    if (excluding)
        excludeFolderList = {{true, excluded}};
    ScanRun scan(tree.path(), false);
    scan.worker.sizeMode = SizeMode(mode);
    QVERIFY(scan.run());
    excludeFolderList.clear();
    QVERIFY(scan.summary);

    QStringList duArguments;
    if (excluding)
        duArguments << QStringLiteral("--exclude=a-excluded");
    quint64 expected = 0;
    if (SizeMode(mode) == SizeMode::SizeOnDisk) {
        expected = du(duArguments + QStringList{QStringLiteral("-s"), QStringLiteral("-B1")}, tree.path());
    } else {
        expected = du(duArguments + QStringList{QStringLiteral("-sb")}, tree.path())
            - foldersOwnSizes(tree.path(), excluding ? QStringList{excluded} : QStringList{});
    }
    QCOMPARE(scan.size(scan.top()), expected);
    // The sparse file counts its blocks on disk, its length as a file size.
    const QModelIndex sparse = scan.rowByPath(tree.pathOf(QStringLiteral("sparse")));
    QVERIFY(sparse.isValid());
    if (SizeMode(mode) == SizeMode::SizeOnDisk)
        QVERIFY(scan.size(sparse) < 1024 * 1024);
    else
        QCOMPARE(scan.size(sparse), (quint64(1) << 30) + (quint64(256) << 20));
}

void TestSizeMeasures::linkedFileOnceInTheBiggest()
{
    FixtureTree tree;
    QVERIFY(buildTree(tree));
    excludeFolderList.clear();
    for (const SizeMode mode : {SizeMode::SizeOnDisk, SizeMode::FileSize}) {
        ScanRun scan(tree.path(), true);
        scan.worker.sizeMode = mode;
        QVERIFY(scan.run());
        QSet<QString> folders;
        int linked = 0;
        for (const TFileInfo &file : std::as_const(scan.biggestFiles)) {
            if (file.filePath.contains(QLatin1String("/links/")))
                ++linked;
            QVERIFY2(file.size > 0, qPrintable(file.filePath));
        }
        QCOMPARE(linked, 1);
        // The first link the walk meets carries the bytes; it is in the first folder.
        const QModelIndex first = scan.rowByPath(tree.pathOf(QStringLiteral("links/f000")));
        const QModelIndex later = scan.rowByPath(tree.pathOf(QStringLiteral("links/f050")));
        QVERIFY(first.isValid() && later.isValid());
        QVERIFY(scan.size(first) >= 2u * 1024 * 1024);
        QVERIFY(scan.size(later) < 64 * 1024);   // a folder's own blocks at most
        QCOMPARE(scan.fileCount(later), 10);
    }
}

QTEST_GUILESS_MAIN(TestSizeMeasures)
#include "tst_sizemeasures.moc"
