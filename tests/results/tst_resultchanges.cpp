// SPDX-License-Identifier: GPL-3.0-or-later
// Acting on a result: after a delete, a move to the Trash or a rescan, every
// tab shows what a fresh scan of the tree on disk shows, and nothing but the
// chosen item was touched. A delete that meets folders the user may not read
// runs as an unprivileged user: as root the test runs that part again as
// nobody, in a child (setpriv).

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include <cerrno>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diskusagescanprogressform.h"
#include "fileoperationtexts.h"
#include "pagetestsupport.h"
#include "filetypecatalogue.h"
#include "recordingshellbackend.h"
#include "resultcolumns.h"
#include "savedscan.h"
#include "scantestsupport.h"
#include "settingsstore.h"
#include "treemapview.h"
#include "ui_diskusagescanprogressform.h"

using namespace DiskUsageGlobal;

namespace {

bool writeFile(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'r')) == bytes;
}

// Every row, the biggest files, each category's files and the unreadable
// folders, as lines: what the tabs show.
QStringList shown(DiskUsageScanProgressForm &page)
{
    QStringList lines;
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        QStringList children;
        for (int row = 0; row < page.generalModel.rowCount(parent); ++row) {
            const QModelIndex child = page.generalModel.index(row, 0, parent);
            QStringList cells;
            for (int c = 0; c < column(GeneralColumn::Count); ++c) {
                const QModelIndex cell = child.siblingAtColumn(c);
                cells << cell.data().toString() + QLatin1Char('|') + cell.data(Qt::ToolTipRole).toString();
            }
            lines << cells.join(QLatin1Char(' '));
            pending.push_back(child);
        }
    }
    for (const TFileInfo &file : std::as_const(page.biggestFiles))
        lines << QStringLiteral("biggest %1 %2").arg(file.filePath).arg(file.size);
    for (qsizetype i = 0; i < page.dataFileLists.size(); ++i) {
        for (const TDataFileInfo &file : std::as_const(page.dataFileLists.at(i).files))
            lines << QStringLiteral("data %1 %2 %3 %4 %5").arg(i).arg(file.fileName, file.folderPath).arg(file.size).arg(file.index);
    }
    for (int row = 0; row < page.dataFilesModel.rowCount(); ++row)
        lines << QStringLiteral("category ") + page.dataFilesModel.index(row, 1).data().toString();
    for (const TFolderProblem &problem : std::as_const(page.unreadableFolders))
        lines << QStringLiteral("unreadable ") + problem.path();
    lines << QStringLiteral("notice ")
            + (page.unreadableNotice->isHidden() ? QString() : page.unreadableNoticeLabel->text());
    return lines;
}

// Every entry below path that can be seen, by path: a file's bytes, a
// folder's mode. What must stay as it was.
QMap<QString, QByteArray> contents(const QString &path)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(entry).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            entries.insert(entry, "folder " + QByteArray::number(st.st_mode & 07777, 8));
            continue;
        }
        QFile file(entry);
        if (file.open(QIODevice::ReadOnly))
            entries.insert(entry, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5));
    }
    return entries;
}

bool scanAndWait(DiskUsageScanProgressForm &page, const QString &path)
{
    return scanPageAndWait(page, path, 30000) && page.resultSummary;
}

// The General row of the folder at path.
QModelIndex rowOf(DiskUsageScanProgressForm &page, const QString &path)
{
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int row = 0; row < page.generalModel.rowCount(parent); ++row) {
            const QModelIndex child = page.generalModel.index(row, 0, parent);
            if (child.siblingAtColumn(column(GeneralColumn::Path)).data().toString() == path)
                return child;
            pending.push_back(child);
        }
    }
    return {};
}

constexpr uid_t kNobody = 65534;
// Set in the child that runs a row again as nobody: the tree it works on.
const char *const kChildTree = "KESTRUNE_RESULTCHANGES_TREE";

// Folders the scanning user may not read: two it has no permission on at
// all, and one it may list but not enter.
const QList<QPair<QString, int>> kLockedFolders{
    {QStringLiteral("box/locked"), 0000},
    {QStringLiteral("deep/inner/locked"), 0000},
    {QStringLiteral("deep/list"), 0444},
};

int chownToNobody(const char *path, const struct stat *, int, struct FTW *)
{
    return ::lchown(path, kNobody, kNobody);
}

bool giveToNobody(const QString &path)
{
    return ::nftw(QFile::encodeName(path).constData(), chownToNobody, 16, FTW_PHYS) == 0;
}

// A tree with the locked folders at several depths among ones that can go;
// given to nobody, who is to delete in it, when giveAway is set.
bool buildLockedTree(FixtureTree &tree, bool giveAway)
{
    bool built = tree.addFile(QStringLiteral("top.bin"), 50) && tree.addFile(QStringLiteral("box/a.txt"), 400)
        && tree.addFile(QStringLiteral("box/open/b.bin"), 3000) && tree.addFile(QStringLiteral("box/locked/secret"), 9)
        && tree.addFile(QStringLiteral("deep/c.txt"), 700) && tree.addFile(QStringLiteral("deep/inner/d.bin"), 100)
        && tree.addFile(QStringLiteral("deep/inner/locked/secret"), 9)
        && tree.addFile(QStringLiteral("deep/list/h.txt"), 11) && tree.addFolder(QStringLiteral("deep/list/inner"))
        && tree.addFile(QStringLiteral("media/e.iso"), 9000);
    if (built && giveAway)
        built = giveToNobody(tree.path());
    for (const auto &[folder, mode] : kLockedFolders)
        built = built && ::chmod(QFile::encodeName(tree.pathOf(folder)).constData(), mode_t(mode)) == 0;
    return built;
}

void restoreLockedTree(const QString &path)
{
    for (const auto &folder : kLockedFolders)
        ::chmod(QFile::encodeName(path + QLatin1Char('/') + folder.first).constData(), 0755);
}

// As root, which reads everything, runs the current row again as nobody in a
// child, on tree and with home as its home; true when it passed, with what it
// printed in output.
bool passesAsNobody(const QString &tree, const QString &home, QByteArray &output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildTree), tree);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    child.setProcessEnvironment(environment);
    const QString row = QLatin1String(QTest::currentTestFunction()) + QLatin1Char(':')
        + QLatin1String(QTest::currentDataTag());
    // Silent: its failures, not the platform's warnings, fill the message.
    const QStringList command = asNobody({QCoreApplication::applicationFilePath(), QStringLiteral("-silent"), row});
    child.start(command.first(), command.mid(1));
    const bool finished = child.waitForFinished(120000);
    output = child.readAllStandardOutput() + child.readAllStandardError();
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace

class TestResultChanges final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void followsTheDisk_data();
    void followsTheDisk();
    void deleteStopsAtAnUnreadableFolder_data();
    void deleteStopsAtAnUnreadableFolder();
    void deleteFromTheTreemap();
    void replacedFolderIsNotTouched();
    void nothingOnASavedScan();
};

void TestResultChanges::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    buildDefaultCatalogue();
    excludeFolderList.clear();
    excludeOneDrive = 0;
}

void TestResultChanges::followsTheDisk_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("target");   // below the tree; "" for none
    QTest::newRow("delete-file") << "delete" << "docs/b.jpg";
    QTest::newRow("delete-folder") << "delete" << "media";
    QTest::newRow("delete-folder-with-links") << "delete" << "links";
    QTest::newRow("trash-file") << "trash" << "docs/a.txt";
    QTest::newRow("trash-folder") << "trash" << "docs/2024";
    QTest::newRow("rescan-after-changes") << "rescan" << "docs";
    QTest::newRow("rescan-the-top") << "rescan" << "";
}

void TestResultChanges::followsTheDisk()
{
    QFETCH(QString, change);
    QFETCH(QString, target);
    QTemporaryDir outside;
    FixtureTree tree;
    QVERIFY(writeFile(tree.pathOf("top.bin"), 50) && writeFile(tree.pathOf("docs/a.txt"), 400)
            && writeFile(tree.pathOf("docs/b.jpg"), 3000) && writeFile(tree.pathOf("docs/2024/q1/c.mp3"), 700)
            && writeFile(tree.pathOf("media/d.iso"), 9000) && writeFile(tree.pathOf("media/e.jpg"), 3000)
            && writeFile(outside.filePath("kept/target.txt"), 1234) && writeFile(outside.filePath("file.txt"), 77));
    QVERIFY(tree.addSymlink("links/to-folder", QFile::encodeName(outside.filePath("kept"))));
    QVERIFY(tree.addSymlink("links/to-file", QFile::encodeName(outside.filePath("file.txt"))));
    QVERIFY(writeFile(tree.pathOf("links/own.dat"), 10));
    const QMap<QString, QByteArray> outsideBefore = contents(outside.path());
    // The user's Trash, in the test's own data folder, emptied first.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    QDir(trash).removeRecursively();

    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    page.show();
    QVERIFY(scanAndWait(page, tree.path()));
    QSignalSpy changed(&page, &DiskUsageScanProgressForm::resultChanged);

    const QString targetPath = target.isEmpty() ? tree.path() : tree.pathOf(target);
    if (change == QLatin1String("rescan")) {
        // The disk changes under the result: files added, grown and removed.
        QVERIFY(writeFile(tree.pathOf("docs/new.txt"), 4321));
        QVERIFY(writeFile(tree.pathOf("docs/a.txt"), 40000));
        QVERIFY(QFile::remove(tree.pathOf("docs/b.jpg")));
        QVERIFY(writeFile(tree.pathOf("docs/2024/q2/f.mp3"), 999));
    }
    const bool isFolder = QFileInfo(targetPath).isDir();
    if (isFolder) {
        const QModelIndex row = rowOf(page, targetPath);
        QVERIFY2(row.isValid(), qPrintable(targetPath));
        page.form()->treeView->setCurrentIndex(row);
        page.form()->tabWidget->setCurrentWidget(page.form()->generalTab);
        page.form()->treeView->setFocus();
    } else {
        page.form()->tabWidget->setCurrentWidget(page.form()->biggestFilesTab);
        QTreeView *view = page.form()->biggestFileTreeView;
        bool found = false;
        for (int row = 0; row < page.biggestFilesModel.rowCount() && !found; ++row) {
            const QModelIndex name = page.biggestFilesModel.index(row, 0);
            if (QDir(name.siblingAtColumn(3).data().toString()).filePath(name.data().toString())
                == QDir::toNativeSeparators(targetPath)) {
                view->setCurrentIndex(name);
                found = true;
            }
        }
        QVERIFY2(found, qPrintable(targetPath));
        view->setFocus();
    }
    QCOMPARE(page.chosenItem().path, QFile::encodeName(targetPath));

    shell.answers = {true};
    if (change == QLatin1String("delete"))
        page.deleteAction->trigger();
    else if (change == QLatin1String("trash"))
        page.trashAction->trigger();
    else
        page.rescanAction->trigger();
    QVERIFY(changed.wait(30000));
    QCOMPARE(shell.warnings.size(), 0);
    if (change != QLatin1String("rescan")) {
        QCOMPARE(shell.questions.size(), 1);
        QVERIFY(!QFileInfo::exists(targetPath) && !QFileInfo(targetPath).isSymLink());
    }
    if (change == QLatin1String("trash"))
        QVERIFY(QFileInfo::exists(trash + "/files/" + QFileInfo(targetPath).fileName()));
    // Links inside are removed as links: what they point to is as it was.
    QCOMPARE(contents(outside.path()), outsideBefore);

    DiskUsageScanProgressForm fresh;
    fresh.show();
    QVERIFY(scanAndWait(fresh, tree.path()));
    QCOMPARE(shown(page), shown(fresh));
}

void TestResultChanges::deleteStopsAtAnUnreadableFolder_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("inTheWay");   // what the look over the folder finds cannot be removed
    QTest::newRow("unreadable-child") << "box" << QStringList{"box/locked"};
    // deep/inner could go but for the folder in it; deep/list can be listed
    // but not entered, so neither it nor anything in it can be removed.
    QTest::newRow("unreadable-grandchild-and-list-only")
        << "deep" << QStringList{"deep/inner/locked", "deep/list", "deep/list/h.txt", "deep/list/inner"};
}

// Deleting a folder that holds folders the user may not read: they cannot be
// emptied, so the folder cannot go as a whole. Nothing is removed, the message
// names each entry in the way with the system's reason, and the result, its
// notice of unreadable folders included, is what a fresh scan shows.
void TestResultChanges::deleteStopsAtAnUnreadableFolder()
{
    QFETCH(QString, target);
    QFETCH(QStringList, inTheWay);
    QString path = qEnvironmentVariable(kChildTree);
    if (path.isEmpty() && ::geteuid() == 0) {
        // Root reads and removes everything: the part below runs as nobody.
        FixtureTree tree;
        FixtureTree home;
        const auto restore = qScopeGuard([&tree] { restoreLockedTree(tree.path()); });
        QVERIFY(buildLockedTree(tree, true));
        QVERIFY(giveToNobody(home.path()) && ::chmod(QFile::encodeName(home.path()).constData(), 0700) == 0);
        const QMap<QString, QByteArray> before = contents(tree.path());
        QVERIFY(before.contains(tree.pathOf("box/locked/secret")));
        QByteArray output;
        QVERIFY2(passesAsNobody(tree.path(), home.path(), output), output.constData());
        // Seen by root, inside the locked folders too: nothing was touched.
        QCOMPARE(contents(tree.path()), before);
        return;
    }
    FixtureTree ownTree;
    const auto restore = qScopeGuard([&ownTree] { restoreLockedTree(ownTree.path()); });
    if (path.isEmpty()) {
        QVERIFY(buildLockedTree(ownTree, false));
        path = ownTree.path();
    }
    const auto pathOf = [&path](const QString &relative) { return path + QLatin1Char('/') + relative; };

    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    page.show();
    QVERIFY(scanAndWait(page, path));
    QStringList unreadable;
    for (const TFolderProblem &problem : std::as_const(page.unreadableFolders))
        unreadable << problem.path();
    unreadable.sort();
    QCOMPARE(unreadable,
             (QStringList{pathOf("box/locked"), pathOf("deep/inner/locked"), pathOf("deep/list"),
                          pathOf("deep/list/inner")}));
    QVERIFY(!page.unreadableNotice->isHidden());
    QCOMPARE(page.unreadableNoticeLabel->text(),
             QStringLiteral("4 folders could not be read; the sizes above them leave them out."));
    const QMap<QString, QByteArray> before = contents(path);

    const QString targetPath = pathOf(target);
    const QModelIndex row = rowOf(page, targetPath);
    QVERIFY2(row.isValid(), qPrintable(targetPath));
    page.form()->tabWidget->setCurrentWidget(page.form()->generalTab);
    page.form()->treeView->setCurrentIndex(row);
    page.form()->treeView->setFocus();
    QCOMPARE(page.chosenItem().path, QFile::encodeName(targetPath));
    QSignalSpy changed(&page, &DiskUsageScanProgressForm::resultChanged);
    shell.answers = {true};
    page.deleteAction->trigger();
    QVERIFY(changed.wait(30000));
    QCOMPARE(shell.questions.size(), 1);
    QCOMPARE(shell.questions.first().caption, deleteCaption());
    QVERIFY2(shell.questions.first().text.startsWith(QStringLiteral("Delete \"%1\" (").arg(target)),
             qPrintable(shell.questions.first().text));

    QCOMPARE(shell.warnings.size(), 1);
    QCOMPARE(shell.warnings.first().caption, failureCaption());
    const QStringList paragraphs = shell.warnings.first().text.split(QStringLiteral("\n\n"));
    QCOMPARE(paragraphs.size(), 2);
    QCOMPARE(paragraphs.at(0),
             QStringLiteral("\"%1\" cannot be deleted as a whole: the entries below cannot be "
                            "removed. Nothing was deleted.")
                 .arg(targetPath));
    // One line for each, in the order the system lists the folders' entries.
    QStringList named = paragraphs.at(1).split(QLatin1Char('\n'));
    named.sort();
    QStringList expected;
    for (const QString &entry : std::as_const(inTheWay))
        expected << pathOf(entry) + QStringLiteral(": ") + qt_error_string(EACCES);
    expected.sort();
    QCOMPARE(named, expected);
    QCOMPARE(contents(path), before);

    DiskUsageScanProgressForm fresh;
    fresh.show();
    QVERIFY(scanAndWait(fresh, path));
    QCOMPARE(shown(page), shown(fresh));
}

// A tile of the treemap is acted on as its row is.
void TestResultChanges::deleteFromTheTreemap()
{
    FixtureTree tree;
    QVERIFY(writeFile(tree.pathOf("keep/a.txt"), 3000) && writeFile(tree.pathOf("drop/b.bin"), 9000)
            && writeFile(tree.pathOf("drop/c/d.bin"), 100));
    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    page.resize(1100, 900);
    page.show();
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    QVERIFY(scanAndWait(page, tree.path()));
    QVERIFY(page.treemapView);
    const ResultTree::Index drop = page.generalModel.recordOf(rowOf(page, tree.pathOf("drop")));
    QVERIFY(drop != ResultTree::kNoRoom);
    page.treemapView->setSelectedEntry(drop);
    page.treemapView->setFocus();
    QCOMPARE(page.chosenItem().path, QFile::encodeName(tree.pathOf("drop")));
    QSignalSpy changed(&page, &DiskUsageScanProgressForm::resultChanged);
    shell.answers = {true};
    page.deleteAction->trigger();
    QVERIFY(changed.wait(30000));
    QVERIFY(!QFileInfo::exists(tree.pathOf("drop")));
    QVERIFY(QFileInfo::exists(tree.pathOf("keep/a.txt")));
    DiskUsageScanProgressForm fresh;
    fresh.show();
    QVERIFY(scanAndWait(fresh, tree.path()));
    QCOMPARE(shown(page), shown(fresh));
}

// A folder replaced by a link to another folder between the scan and the
// delete: nothing is removed, and the message says why.
void TestResultChanges::replacedFolderIsNotTouched()
{
    QTemporaryDir elsewhere;
    FixtureTree tree;
    QVERIFY(writeFile(tree.pathOf("victim/x.txt"), 100) && writeFile(elsewhere.filePath("precious.txt"), 5));
    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    page.show();
    QVERIFY(scanAndWait(page, tree.path()));
    const QModelIndex row = rowOf(page, tree.pathOf("victim"));
    QVERIFY(row.isValid());
    page.form()->treeView->setCurrentIndex(row);
    page.form()->treeView->setFocus();
    QVERIFY(QDir(tree.pathOf("victim")).removeRecursively());
    QVERIFY(QFile::link(elsewhere.path(), tree.pathOf("victim")));
    QSignalSpy changed(&page, &DiskUsageScanProgressForm::resultChanged);
    shell.answers = {true};
    page.deleteAction->trigger();
    QVERIFY(changed.wait(30000));
    QCOMPARE(shell.warnings.size(), 1);
    QVERIFY(QFileInfo(tree.pathOf("victim")).isSymLink());
    QVERIFY(QFileInfo::exists(elsewhere.filePath("precious.txt")));
}

// An opened saved scan offers no action that changes files.
void TestResultChanges::nothingOnASavedScan()
{
    FixtureTree tree;
    QVERIFY(writeFile(tree.pathOf("d/x.txt"), 100));
    ScanRun scan(tree.path());
    QVERIFY(scan.run());
    QTemporaryDir folder;
    const QString file = folder.filePath("scan.json");
    QString error;
    QVERIFY2(saveScanFile(*scan.worker.resultTree, file, {}, &error), qPrintable(error));
    DiskUsageScanProgressForm page;
    page.show();
    QSignalSpy finished(&page, &DiskUsageScanProgressForm::scanFinish);
    page.openSavedScan(file);
    QVERIFY(finished.wait(20000));
    const QModelIndex row = rowOf(page, tree.pathOf("d"));
    QVERIFY(row.isValid());
    page.form()->treeView->setCurrentIndex(row);
    page.form()->treeView->setFocus();
    RecordingShellBackend shell;
    shell.answers = {true, true};
    page.deleteAction->trigger();
    page.trashAction->trigger();
    QCOMPARE(shell.questions.size(), 0);
    QVERIFY(QFileInfo::exists(tree.pathOf("d/x.txt")));
}

QTEST_MAIN(TestResultChanges)
#include "tst_resultchanges.moc"
