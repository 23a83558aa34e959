// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting for good on Linux, where the hostile cases can be made: links to
// folders and files outside (they stay byte for byte), an item replaced
// between the scan and the delete (refused, nothing touched), folders the
// deleting user may not change (as root this runs that part as nobody, in a
// child, through setpriv) and a mount point inside the folder (in a mount
// namespace of its own, where mounts can be made), which is never entered.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileoperations.h"
#include "fileoperationtexts.h"
#include "fileopstestsupport.h"
#include "scantestsupport.h"

using namespace DiskUsageGlobal;

namespace {

// Set in a child run of one test row: the fixture tree it works on.
const char *const kChildTree = "KESTRUNE_FILEOPS_CHILD_TREE";
constexpr uid_t kNobody = 65534;
const char *const kMountReason = "Another file system is mounted here";

QString childTree()
{
    return qEnvironmentVariable(kChildTree);
}

// Runs the current test row again in a child with the tree named, under the
// command prefix (setpriv, unshare); true when it passed, with its output.
bool passesInChild(const QStringList &prefix, const QString &tree, QByteArray &output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildTree), tree);
    child.setProcessEnvironment(environment);
    const QString row = QLatin1String(QTest::currentTestFunction()) + QLatin1Char(':')
        + QLatin1String(QTest::currentDataTag());
    const QStringList command = prefix + QStringList{QCoreApplication::applicationFilePath(), row};
    child.start(command.first(), command.mid(1));
    const bool finished = child.waitForFinished(120000);
    output = child.readAllStandardOutput() + child.readAllStandardError();
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

int chownEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::lchown(path, kNobody, kNobody);
}

bool giveToNobody(const QString &path)
{
    return ::nftw(QFile::encodeName(path).constData(), chownEntry, 16, FTW_PHYS) == 0;
}

// Why this machine cannot mount a tmpfs in a private mount namespace, or ""
// when it can; asked on a scratch folder first, so that a delete that fails
// later is a failure, not a skip.
QString mountProblem()
{
    if (::geteuid() != 0)
        return QStringLiteral("mounts are made as root, and this test runs as another user");
    FixtureTree probe;
    if (!probe.addFolder("m"))
        return QStringLiteral("no scratch folder");
    QProcess process;
    process.start(QStringLiteral("unshare"),
                  {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                   QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none"),
                   probe.pathOf("m")});
    if (!process.waitForFinished(30000))
        return QStringLiteral("unshare did not finish: %1").arg(process.errorString());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("unshare --mount failed: %1")
            .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return {};
}

// The entries of before that after no longer has: how many files and folders.
void countGone(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after, quint64 &files,
               quint64 &folders, QStringList &gone)
{
    files = 0;
    folders = 0;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (after.contains(it.key()))
            continue;
        gone << it.key();
        if (it.value() == "folder")
            ++folders;
        else
            ++files;
    }
}

bool buildOutside(FixtureTree &tree)
{
    return writeFile(tree.pathOf("outside/folder/a.txt"), "alpha")
        && writeFile(tree.pathOf("outside/folder/inner/b.txt"), "beta")
        && writeFile(tree.pathOf("outside/file.bin"), QByteArray("binary\0data", 11));
}

} // namespace

class TestDeletePermanentlyLinux : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linksStayLinks_data();
    void linksStayLinks();
    void replacedSinceScan_data();
    void replacedSinceScan();
    void notChangeable_data();
    void notChangeable();
    void mountPointNotEntered_data();
    void mountPointNotEntered();
};

void TestDeletePermanentlyLinux::linksStayLinks_data()
{
    QTest::addColumn<bool>("linkChosen");
    QTest::addColumn<bool>("checkFirst");
    QTest::newRow("folder-holding-links") << false << true;
    QTest::newRow("folder-holding-links-not-checked-first") << false << false;
    QTest::newRow("link-chosen") << true << true;
}

// Links inside the folder, to folders and files outside, to the folder
// itself, to "/" and to nothing, are removed as links; what they point to
// stays byte for byte.
void TestDeletePermanentlyLinux::linksStayLinks()
{
    QFETCH(bool, linkChosen);
    QFETCH(bool, checkFirst);
    FixtureTree tree;
    QVERIFY(buildOutside(tree));
    const QByteArray outsideFolder = QFile::encodeName(tree.pathOf("outside/folder"));
    if (linkChosen) {
        QVERIFY(tree.addSymlink("item", outsideFolder));
    } else {
        QVERIFY(writeFile(tree.pathOf("item/real.txt"), "mine"));
        QVERIFY(tree.addSymlink("item/toFolder", outsideFolder));
        QVERIFY(tree.addSymlink("item/toFile", QFile::encodeName(tree.pathOf("outside/file.bin"))));
        QVERIFY(tree.addSymlink("item/sub/toFolderRelative", "../../outside/folder"));
        QVERIFY(tree.addSymlink("item/dangling", "/nonexistent/kestrune"));
        QVERIFY(tree.addSymlink("item/loop", "."));
        QVERIFY(tree.addSymlink("item/toRoot", "/"));
    }
    const QMap<QString, QByteArray> outside = treeSnapshot(tree.pathOf("outside"));
    QCOMPARE(outside.size(), 6);
    const QString item = tree.pathOf("item");
    FileIdentity identity;
    QVERIFY(captureFileIdentity(operand(item), identity));
    QCOMPARE(identity.kind, linkChosen ? EntryKind::Link : EntryKind::Folder);

    TFileOperationOptions options;
    options.checkFirst = checkFirst;
    const TFileOperationResult result = deletePermanently(operand(item), identity, options);
    QVERIFY2(result.ok(), qPrintable(result.message));
    QVERIFY(result.itemRemoved);
    QCOMPARE(result.removedFiles, quint64(linkChosen ? 1 : 7));
    QCOMPARE(result.removedFolders, quint64(linkChosen ? 0 : 2));
    QVERIFY(!QFileInfo(item).exists() && !QFileInfo(item).isSymLink());
    QCOMPARE(treeSnapshot(tree.pathOf("outside")), outside);
}

void TestDeletePermanentlyLinux::replacedSinceScan_data()
{
    QTest::addColumn<QString>("scanned");   // what the scan saw at "item"
    QTest::addColumn<QString>("now");       // what stands there when the delete comes
    QTest::addColumn<QString>("message");   // "%1" for the item's path
    QTest::newRow("folder-now-link-to-folder")
        << "folder" << "link"
        << "\"%1\" has changed since the scan: it was a folder and is now a link. Nothing was changed.";
    QTest::newRow("folder-now-other-folder")
        << "folder" << "folder"
        << "\"%1\" is another folder than the one the scan found there. Nothing was changed.";
    QTest::newRow("folder-now-file")
        << "folder" << "file"
        << "\"%1\" has changed since the scan: it was a folder and is now a file. Nothing was changed.";
    QTest::newRow("file-now-link")
        << "file" << "link"
        << "\"%1\" has changed since the scan: it was a file and is now a link. Nothing was changed.";
    QTest::newRow("link-now-folder")
        << "link" << "folder"
        << "\"%1\" has changed since the scan: it was a link and is now a folder. Nothing was changed.";
}

// Between the scan and the delete something else took the item's place: the
// delete is refused and touches nothing, neither the newcomer, nor what a
// link there points to, nor the scanned item moved elsewhere.
void TestDeletePermanentlyLinux::replacedSinceScan()
{
    QFETCH(QString, scanned);
    QFETCH(QString, now);
    QFETCH(QString, message);
    FixtureTree tree;
    QVERIFY(buildOutside(tree));
    const QString item = tree.pathOf("item");
    const auto make = [&](const QString &kind) {
        if (kind == QLatin1String("folder"))
            return writeFile(item + QStringLiteral("/inside.txt"), "inside " + kind.toUtf8());
        if (kind == QLatin1String("file"))
            return writeFile(item, "a file");
        return tree.addSymlink("item", QFile::encodeName(tree.pathOf("outside/folder")));
    };
    QVERIFY(make(scanned));
    FileIdentity identity;
    QVERIFY(captureFileIdentity(operand(item), identity));
    QCOMPARE(identityProblem(operand(item), identity), QString());
    // The scanned item moves aside (a rename keeps a folder's inode), and the new one comes.
    QVERIFY(::rename(QFile::encodeName(item).constData(), QFile::encodeName(tree.pathOf("moved")).constData()) == 0);
    QVERIFY(make(now));
    const QMap<QString, QByteArray> before = treeSnapshot(tree.path());

    const TFileOperationResult result = deletePermanently(operand(item), identity);
    QCOMPARE(result.stop, FileOperationStop::Replaced);
    QCOMPARE(result.message, message.arg(item));
    QCOMPARE(identityProblem(operand(item), identity), result.message);
    QVERIFY(!result.changedAnything());
    QCOMPARE(treeSnapshot(tree.path()), before);
}

void TestDeletePermanentlyLinux::notChangeable_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("checkFirst");
    // Below "item": the entry in the way, or how the path of the one a removal fails at starts.
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<int>("error");
    QTest::newRow("read-only-folder") << "read-only" << true << "ro" << EACCES;
    QTest::newRow("read-only-folder-not-checked-first") << "read-only" << false << "ro/" << EACCES;
    QTest::newRow("sticky-folder") << "sticky" << true << "sticky/theirs" << EPERM;
    QTest::newRow("sticky-folder-not-checked-first") << "sticky" << false << "sticky/theirs" << EPERM;
}

namespace {

// The unprivileged part of notChangeable(): deletes the tree's "item" and
// checks what the result says against what is left.
void deleteWhatCannotAllGo(const QString &tree, const QString &shape, bool checkFirst, const QString &blocked,
                           int error)
{
    const QString item = tree + QStringLiteral("/item");
    const QMap<QString, QByteArray> before = treeSnapshot(item);
    FileIdentity identity;
    QVERIFY(captureFileIdentity(operand(item), identity));
    TFileOperationOptions options;
    options.checkFirst = checkFirst;
    const TFileOperationResult result = deletePermanently(operand(item), identity, options);
    const QMap<QString, QByteArray> after = treeSnapshot(item);
    QVERIFY(!result.ok());
    QVERIFY(!result.itemRemoved);
    QVERIFY(QFileInfo(item).isDir());
    const QString reason = qt_error_string(error);
    if (checkFirst) {
        const QString line = item + QLatin1Char('/') + blocked + QStringLiteral(": ") + reason;
        QCOMPARE(result.stop, FileOperationStop::Refused);
        QCOMPARE(failureLines(result), QStringList{line});
        QCOMPARE(result.failures.first().error, error);
        QCOMPARE(result.message,
                 QStringLiteral("\"%1\" cannot be deleted as a whole: the entries below cannot be removed. "
                                "Nothing was deleted.")
                     .arg(item));
        QCOMPARE(failureText(result), result.message + QStringLiteral("\n\n") + line);
        QVERIFY(!result.changedAnything());
        QCOMPARE(after, before);
        return;
    }
    QCOMPARE(result.stop, FileOperationStop::Failed);
    QCOMPARE(result.failures.size(), 1);
    const TFileOperationFailure &failure = result.failures.first();
    QVERIFY2(failure.path.startsWith(item + QLatin1Char('/') + blocked), qPrintable(failure.path));
    QCOMPARE(failure.reason, reason);
    QCOMPARE(failure.error, error);
    QCOMPARE(result.message, QStringLiteral("Deleting stopped at \"%1\": %2").arg(failure.path, reason));
    // What the result says is gone is exactly what is gone; what was refused stays.
    quint64 files = 0;
    quint64 folders = 0;
    QStringList gone;
    countGone(before, after, files, folders, gone);
    QCOMPARE(result.removedFiles, files);
    QCOMPARE(result.removedFolders, folders);
    QVERIFY(after.contains(QDir(item).relativeFilePath(failure.path)));
    if (shape == QLatin1String("read-only")) {
        for (const char *kept : {"ro", "ro/x", "ro/y", "ro/sub"})
            QVERIFY2(after.contains(QLatin1String(kept)), kept);
        for (const QString &entry : gone)
            QVERIFY2(!entry.startsWith(QLatin1String("ro/")) || entry == QLatin1String("ro/sub/z"), qPrintable(entry));
    }
}

} // namespace

// A folder whose entries the user may not remove (no write permission, or a
// sticky folder holding another user's file): looked over first, the delete
// names it and removes nothing; straight away, it stops at the first entry
// refused, names it with the system's reason, and reports exactly what went.
void TestDeletePermanentlyLinux::notChangeable()
{
    QFETCH(QString, shape);
    QFETCH(bool, checkFirst);
    QFETCH(QString, blocked);
    QFETCH(int, error);
    if (const QString tree = childTree(); !tree.isEmpty()) {
        deleteWhatCannotAllGo(tree, shape, checkFirst, blocked, error);
        return;
    }
    const bool asRoot = ::geteuid() == 0;
    if (shape == QLatin1String("sticky") && !asRoot)
        QSKIP("another user's file is made as root, and this test runs as another user");
    FixtureTree tree;
    const QString item = tree.pathOf("item");
    const QString kept = item + (shape == QLatin1String("read-only") ? "/ro/x" : "/sticky/theirs");
    QVERIFY(writeFile(item + "/a/f1", "11111") && writeFile(item + "/z/f2", "22"));
    if (shape == QLatin1String("read-only"))
        QVERIFY(writeFile(item + "/ro/x", "xx") && writeFile(item + "/ro/y", "yyy")
                && writeFile(item + "/ro/sub/z", "zzzz"));
    else
        QVERIFY(writeFile(item + "/sticky/theirs", "theirs") && writeFile(item + "/sticky/mine", "mine"));
    if (asRoot)
        QVERIFY(giveToNobody(tree.path()));
    const QByteArray ro = QFile::encodeName(item + "/ro");
    const QByteArray sticky = QFile::encodeName(item + "/sticky");
    const auto restore = qScopeGuard([&] { ::chmod(ro.constData(), 0755); });
    if (shape == QLatin1String("read-only")) {
        QVERIFY(::chmod(ro.constData(), 0555) == 0);
    } else {
        // Root's folder open to all, and root's file in it beside nobody's.
        QVERIFY(::lchown(sticky.constData(), 0, 0) == 0 && ::chmod(sticky.constData(), 01777) == 0);
        QVERIFY(::lchown(QFile::encodeName(kept).constData(), 0, 0) == 0);
    }
    if (!asRoot) {
        deleteWhatCannotAllGo(tree.path(), shape, checkFirst, blocked, error);
    } else {
        QByteArray output;
        QVERIFY2(passesInChild(asNobody({}), tree.path(), output), output.constData());
    }
    // What was in the way is still there, seen from outside the child too.
    QVERIFY(QFileInfo::exists(kept));
}

void TestDeletePermanentlyLinux::mountPointNotEntered_data()
{
    QTest::addColumn<QString>("mount");        // the mounts made, "$1" being the tree
    QTest::addColumn<QString>("mountPoint");   // below the tree
    QTest::addColumn<bool>("checkFirst");
    const QString tmpfs = QStringLiteral(
        "mount -t tmpfs none \"$1/item/b/m\" && echo inside > \"$1/item/b/m/inside.txt\"");
    const QString bind = QStringLiteral("mount --bind \"$1/outside\" \"$1/item/b/m\"");
    QTest::newRow("tmpfs") << tmpfs << "item/b/m" << true;
    QTest::newRow("tmpfs-not-checked-first") << tmpfs << "item/b/m" << false;
    QTest::newRow("bind-mount") << bind << "item/b/m" << true;
    QTest::newRow("bind-mount-not-checked-first") << bind << "item/b/m" << false;
    QTest::newRow("item-is-mount-point") << QStringLiteral(
        "mount -t tmpfs none \"$1/item\" && echo inside > \"$1/item/inside.txt\"")
                                         << "item" << true;
}

// A file system mounted inside the folder (or on it), or a bind mount of a
// folder of the same file system, is never entered: looked over first, the
// delete removes nothing and names it; straight away it stops there, with
// what is behind the mount point untouched.
void TestDeletePermanentlyLinux::mountPointNotEntered()
{
    QFETCH(QString, mount);
    QFETCH(QString, mountPoint);
    QFETCH(bool, checkFirst);
    const QString childPath = childTree();
    if (childPath.isEmpty()) {
        if (const QString problem = mountProblem(); !problem.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no mounts can be made here: ") + problem));
        FixtureTree tree;
        QVERIFY(writeFile(tree.pathOf("item/a.txt"), "a") && writeFile(tree.pathOf("item/b/c.txt"), "cc")
                && tree.addFolder("item/b/m") && writeFile(tree.pathOf("item/d/e.txt"), "eee")
                && writeFile(tree.pathOf("outside/kept.txt"), "kept"));
        const QMap<QString, QByteArray> outside = treeSnapshot(tree.pathOf("outside"));
        QByteArray output;
        const QStringList inNamespace{QStringLiteral("unshare"),
                                      QStringLiteral("--mount"),
                                      QStringLiteral("--propagation"),
                                      QStringLiteral("private"),
                                      QStringLiteral("sh"),
                                      QStringLiteral("-c"),
                                      mount + QStringLiteral(" && shift && exec \"$@\""),
                                      QStringLiteral("sh"),
                                      tree.path()};
        QVERIFY2(passesInChild(inNamespace, tree.path(), output), output.constData());
        // With the namespace gone: the folder behind the bind mount is whole,
        // and the mount point was never removed.
        QCOMPARE(treeSnapshot(tree.pathOf("outside")), outside);
        QVERIFY(QFileInfo(tree.pathOf(mountPoint)).isDir());
        return;
    }

    // The part run in the mount namespace.
    const QString item = childPath + QStringLiteral("/item");
    const QString mounted = childPath + QLatin1Char('/') + mountPoint;
    const QMap<QString, QByteArray> before = treeSnapshot(item);
    FileIdentity identity;
    QVERIFY(captureFileIdentity(operand(item), identity));
    TFileOperationOptions options;
    options.checkFirst = checkFirst;
    const TFileOperationResult result = deletePermanently(operand(item), identity, options);
    const QMap<QString, QByteArray> after = treeSnapshot(item);
    QVERIFY(!result.ok());
    QVERIFY(QFileInfo(mounted).isDir());
    if (mounted == item) {
        QCOMPARE(result.stop, FileOperationStop::MountPoint);
        QCOMPARE(result.message,
                 QStringLiteral("\"%1\" is a mount point: another file system is mounted there. Nothing was changed.")
                     .arg(item));
        QVERIFY(!result.changedAnything());
        QCOMPARE(after, before);
        const TFileOperationResult trashed = moveToTrash(operand(item), identity);
        QCOMPARE(trashed.stop, FileOperationStop::MountPoint);
        QCOMPARE(trashed.message, result.message);
        QCOMPARE(treeSnapshot(item), before);
        return;
    }
    QCOMPARE(failureLines(result), QStringList{mounted + QStringLiteral(": ") + QLatin1String(kMountReason)});
    if (checkFirst) {
        QCOMPARE(result.stop, FileOperationStop::Refused);
        QVERIFY(!result.changedAnything());
        QCOMPARE(after, before);
        return;
    }
    QCOMPARE(result.stop, FileOperationStop::MountPoint);
    QCOMPARE(result.message,
             QStringLiteral("Deleting stopped at \"%1\": another file system is mounted there, and it is never "
                            "entered.")
                 .arg(mounted));
    // Nothing behind the mount point changed; what went is what the result says.
    const QString below = QDir(item).relativeFilePath(mounted) + QLatin1Char('/');
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (it.key().startsWith(below))
            QCOMPARE(after.value(it.key()), it.value());
    }
    quint64 files = 0;
    quint64 folders = 0;
    QStringList gone;
    countGone(before, after, files, folders, gone);
    QCOMPARE(result.removedFiles, files);
    QCOMPARE(result.removedFolders, folders);
}

QTEST_GUILESS_MAIN(TestDeletePermanentlyLinux)
#include "tst_deletepermanently_linux.moc"
