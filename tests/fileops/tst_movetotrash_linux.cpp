// SPDX-License-Identifier: GPL-3.0-or-later
// Moving to the freedesktop Trash: the item lands in $XDG_DATA_HOME/Trash/files
// whole, with a .trashinfo naming where it was and when; what cannot go is
// reported (gone, replaced, a name that is not text, no Trash folder, a file
// system without a Trash) and left where it is, never moved anywhere else.
// The items live beside the home Trash, on its file system; another file
// system is mounted in a mount namespace of its own, where mounts can be made.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include <unistd.h>

#include "fileoperations.h"
#include "fileopstestsupport.h"

using namespace DiskUsageGlobal;

namespace {

// Environment variable that tells the two runs of otherFileSystem() apart. Unset, the test is the
// parent and starts a child; set, it is that child and the value is the folder where the tmpfs is
// mounted.
const char *const kChildMount = "KESTRUNE_FILEOPS_CHILD_MOUNT";

// The .trashinfo of a trashed entry, as its lines.
QStringList trashInfo(const QString &trashPath)
{
    // The entry and its .trashinfo lie in sibling folders, so two steps up lead to the Trash
    // folder: "/d/Trash/files/a.txt" gives "/d/Trash", and from there
    // "/d/Trash/info/a.txt.trashinfo".
    const QFileInfo trashed(trashPath);
    QFile info(QFileInfo(trashed.absolutePath()).absolutePath() + QStringLiteral("/info/") + trashed.fileName()
               + QStringLiteral(".trashinfo"));
    // An unreadable or absent file gives an empty list, which fails the callers' checks on its
    // lines.
    if (!info.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(info.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The pattern checks the shape and fromString() the value: "2024-13-40T10:00:00" fits the pattern
// but is no date. The first line that fits decides.
bool hasDeletionDate(const QStringList &info)
{
    static const QRegularExpression date(QStringLiteral("^DeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)$"));
    for (const QString &line : info) {
        const QRegularExpressionMatch match = date.match(line);
        if (match.hasMatch())
            return QDateTime::fromString(match.captured(1), Qt::ISODate).isValid();
    }
    return false;
}

// Hidden and System are needed to see names starting with a dot and links whose target is gone. A
// folder that does not exist gives an empty list, so this also works before the first move has
// made the Trash.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

// Each test captures the identity of an item, hands both to moveToTrash() and compares the disk
// before and after. initTestCase() must run first: it makes the home folder's test tree and points
// XDG_DATA_HOME into it, so the Trash looked at is the one in that tree. The rows of a run share
// this Trash, so entries are compared with what was there just before and never with an empty
// folder.
class TestMoveToTrashLinux : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void moved_data();
    void moved();
    void notMoved_data();
    void notMoved();
    void otherFileSystem_data();
    void otherFileSystem();

private:
    // Built from m_data and not from the environment, so it still names the usual Trash while
    // notMoved() has XDG_DATA_HOME pointing elsewhere.
    QString trash() const { return m_data + QStringLiteral("/Trash"); }

    // A pointer, because the folder can be made only after initTestCase() has made sure that the
    // home folder exists. The tree is deleted together with the test object.
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_data;
    // Items to be trashed are made here, next to m_data and so on the same file system as the
    // Trash.
    QString m_items;
};

void TestMoveToTrashLinux::initTestCase()
{
    // Beside the home folder, on its file system, where the home Trash is used.
    QVERIFY(QDir().mkpath(QDir::homePath()));
    m_home = std::make_unique<QTemporaryDir>(QDir::homePath() + QStringLiteral("/trash-test-XXXXXX"));
    QVERIFY(m_home->isValid());
    m_data = m_home->path() + QStringLiteral("/data");
    m_items = m_home->path() + QStringLiteral("/items");
    QVERIFY(QDir().mkpath(m_data) && QDir().mkpath(m_items));
    // Holds for the rest of the process. The child started by otherFileSystem() runs
    // initTestCase() too and gets a tree of its own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data));
}

void TestMoveToTrashLinux::moved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shape");
    QTest::newRow("file") << "report.txt" << "file";
    QTest::newRow("folder") << "photos" << "folder";
    QTest::newRow("link-to-folder") << "to-photos" << "link";
    // Path= needs escapes for the spaces, "&", "#" and the accented letter, which becomes two
    // UTF-8 bytes, "%C3%BC".
    QTest::newRow("name-with-spaces-and-accents") << "Notes & drafts #1 \u00fcber.txt" << "file";
    // The name holds what looks like an escape. Properly escaped, "%41" is written as "%2541";
    // left as it is, a reader would decode it to "A" and look for another name.
    QTest::newRow("name-with-percent") << "100% done %41.txt" << "file";
}

void TestMoveToTrashLinux::moved()
{
    QFETCH(QString, name);
    QFETCH(QString, shape);
    const QString item = m_items + QLatin1Char('/') + name;
    // The row's tag is part of the name, so each row has its own folder outside the item. The link
    // row points to it, and kept.txt would show whether the move had gone through the link.
    const QString outside = m_home->path() + QStringLiteral("/outside-") + QTest::currentDataTag();
    QVERIFY(writeFile(outside + QStringLiteral("/kept.txt"), "kept"));
    if (shape == QLatin1String("file")) {
        QVERIFY(writeFile(item, "contents of " + name.toUtf8()));
    } else if (shape == QLatin1String("folder")) {
        // The empty folder is there to be missed: a move that carried over only files would lose
        // it.
        QVERIFY(writeFile(item + QStringLiteral("/a.jpg"), "aaa") && writeFile(item + QStringLiteral("/sub/b.jpg"), "b")
                && QDir().mkpath(item + QStringLiteral("/empty")));
    } else {
        QVERIFY(QFile::link(outside, item));
    }
    // Snapshots are taken ahead of the move, since the item is gone from its place afterwards and
    // can be compared only with its copy in the Trash.
    const QMap<QString, QByteArray> before = treeSnapshot(item);
    const QMap<QString, QByteArray> outsideBefore = treeSnapshot(outside);
    const QStringList trashedBefore = entriesOf(trash() + QStringLiteral("/files"));
    FileIdentity identity;
    QVERIFY(captureFileIdentity(operand(item), identity));

    const TFileOperationResult result = moveToTrash(operand(item), identity);
    QVERIFY2(result.ok(), qPrintable(result.message));
    QVERIFY(result.itemRemoved);
    QVERIFY(result.failures.isEmpty());
    // exists() follows a link and looks at its target, so isSymLink() is needed to notice a link
    // that was left behind.
    QVERIFY(!QFileInfo(item).exists() && !QFileInfo(item).isSymLink());
    // One new entry in the Trash: the item, whole, and where it came from.
    QCOMPARE(QFileInfo(result.trashPath).absolutePath(), trash() + QStringLiteral("/files"));
    // The Trash keeps the entries of earlier rows, so the count has to grow by one.
    QCOMPARE(entriesOf(trash() + QStringLiteral("/files")).size(), trashedBefore.size() + 1);
    // The name inside the Trash is taken from the result, not assumed to equal the item's own
    // name.
    QCOMPARE(treeSnapshot(result.trashPath), before);
    QCOMPARE(treeSnapshot(outside), outsideBefore);
    const QStringList info = trashInfo(result.trashPath);
    QCOMPARE(info.value(0), QStringLiteral("[Trash Info]"));
    // The path URL-escaped, as the Trash's readers decode it (QFile of Qt 6.4 writes it as it is).
    QVERIFY2(info.contains(QStringLiteral("Path=") + QString::fromLatin1(QUrl::toPercentEncoding(item, "/"))),
             qPrintable(info.join('\n')));
    QVERIFY2(hasDeletionDate(info), qPrintable(info.join('\n')));
    // A relative path, so this looks in the working directory: no "files" may turn up there in
    // place of the one in the Trash.
    QVERIFY(!QFileInfo::exists(QStringLiteral("files")));
}

void TestMoveToTrashLinux::notMoved_data()
{
    QTest::addColumn<QString>("change");
    // Carried as int, a type QTest knows already, so the enum needs no metatype declaration here.
    QTest::addColumn<int>("stop");
    QTest::addColumn<QString>("message");   // %1: the item's path; %2: the Trash folder tried
    QTest::newRow("gone") << "gone" << int(FileOperationStop::Vanished)
                          << "\"%1\" is no longer there. Nothing was changed.";
    // Must end just like "gone", although the item is still there when moveToTrash() is called.
    QTest::newRow("gone-after-check") << "gone-after-check" << int(FileOperationStop::Vanished)
                                      << "\"%1\" is no longer there. Nothing was changed.";
    QTest::newRow("replaced-by-folder")
        << "replaced-by-folder" << int(FileOperationStop::Replaced)
        << "\"%1\" has changed since the scan: it was a file and is now a folder. Nothing was changed.";
    QTest::newRow("name-not-text") << "name-not-text" << int(FileOperationStop::NotTrashable)
                                   << "\"%1\" cannot be moved to the Trash: a name on its path is not valid text. "
                                      "Nothing was changed.";
    QTest::newRow("no-trash-folder") << "no-trash-folder" << int(FileOperationStop::NoTrash)
                                     << "\"%1\" cannot be moved to the Trash: there is no Trash folder, and \"%2\" "
                                        "cannot be made. Nothing was changed.";
    QTest::newRow("link-to-nothing") << "link-to-nothing" << int(FileOperationStop::NotTrashable)
                                     << "\"%1\" is a link to something that is no longer there, and such a link "
                                        "cannot be moved to the Trash. Nothing was changed.";
}

// What cannot go to the Trash is reported and stays where it is; the Trash
// gets nothing, and nothing is put anywhere else.
void TestMoveToTrashLinux::notMoved()
{
    QFETCH(QString, change);
    QFETCH(int, stop);
    QFETCH(QString, message);
    // A folder for each row, so a snapshot of it shows the item and anything put beside it.
    QTemporaryDir folder(m_items + QStringLiteral("/not-moved-XXXXXX"));
    QVERIFY(folder.isValid());
    // Kept as bytes, because a name that is not valid text does not survive the way through
    // QString.
    QByteArray item = QFile::encodeName(folder.path() + QStringLiteral("/item.txt"));
    // The byte 0xff occurs nowhere in valid UTF-8.
    if (change == QLatin1String("name-not-text"))
        item = QFile::encodeName(folder.path()) + "/item-\xff.txt";
    if (change == QLatin1String("link-to-nothing")) {
        QVERIFY(::symlink("/nonexistent/kestrune", item.constData()) == 0);
    } else {
        // Written under a plain name first: QFile cannot reach a name that is not text.
        const QString plain = folder.path() + QStringLiteral("/plain");
        QVERIFY(writeFile(plain, "the item"));
        QVERIFY(::rename(QFile::encodeName(plain).constData(), item.constData()) == 0);
    }
    FileIdentity identity;
    // Captured before the changes below, so it plays the part of what the scan saw.
    QVERIFY(captureFileIdentity(item, identity));
    TFileOperationOptions options;
    QString triedTrash = trash();
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    // Put back on each way out, failed checks included; otherwise the next row would run with the
    // blocked data folder.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", data); });
    if (change == QLatin1String("gone")) {
        QVERIFY(::unlink(item.constData()) == 0);
    } else if (change == QLatin1String("gone-after-check")) {
        // Called from within moveToTrash(), so the item disappears during the operation and not
        // before it.
        options.beforeAction = [&] { ::unlink(item.constData()); };
    } else if (change == QLatin1String("replaced-by-folder")) {
        // The path stays and only the kind changes, from file to folder, which the identity
        // captured above contradicts.
        QVERIFY(::unlink(item.constData()) == 0 && QDir().mkdir(QFile::decodeName(item)));
    } else if (change == QLatin1String("no-trash-folder")) {
        // A data folder that cannot be made: a file stands where its parent would.
        QVERIFY(writeFile(folder.path() + QStringLiteral("/blocker"), "a file"));
        // With a plain file as parent the folder cannot be made even by root, which a mere lack of
        // permissions would not ensure.
        triedTrash = folder.path() + QStringLiteral("/blocker/data/Trash");
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path() + QStringLiteral("/blocker/data")));
    }
    // Declared after folder and so run before its destructor, which may not reach a name that is
    // not text. Where the item is already gone or has become a folder, unlink() fails and nothing
    // more is needed.
    const auto removeItem = qScopeGuard([&] { ::unlink(item.constData()); });
    QMap<QString, QByteArray> before = treeSnapshot(folder.path());
    // This snapshot was taken while the item still existed, yet the item will be gone after the
    // call; it is dropped so that the rest can be compared.
    if (change == QLatin1String("gone-after-check"))
        before.remove(QStringLiteral("item.txt"));
    const QStringList trashedBefore = entriesOf(trash() + QStringLiteral("/files"));

    const TFileOperationResult result = moveToTrash(item, identity, options);
    QCOMPARE(int(result.stop), stop);
    // The message shows the name as decodeFileName() renders it, also for the name with the
    // invalid byte.
    message = message.arg(decodeFileName(std::string_view(item.constData(), std::size_t(item.size()))));
    if (change == QLatin1String("no-trash-folder"))
        message = message.arg(triedTrash);
    QCOMPARE(result.message, message);
    QVERIFY(!result.changedAnything());
    QVERIFY(result.trashPath.isEmpty());
    QCOMPARE(treeSnapshot(folder.path()), before);
    QCOMPARE(entriesOf(trash() + QStringLiteral("/files")), trashedBefore);
    QVERIFY(!QFileInfo::exists(QStringLiteral("files")));
}

void TestMoveToTrashLinux::otherFileSystem_data()
{
    QTest::addColumn<bool>("ownTrash");   // whether that file system may have a Trash of its own
    QTest::newRow("with-a-trash-of-its-own") << true;
    QTest::newRow("without-a-trash") << false;
}

// A file on another file system goes to that file system's own Trash
// ($topdir/.Trash-$uid); where there can be none, the move is refused as
// "no Trash", the case in which the caller may offer to delete instead.
void TestMoveToTrashLinux::otherFileSystem()
{
    QFETCH(bool, ownTrash);
    // First run or child: without the variable, the block below starts this same program again
    // inside a mount namespace and judges only its exit code.
    const QString mount = qEnvironmentVariable(kChildMount);
    if (mount.isEmpty()) {
        if (::geteuid() != 0)
            QSKIP("no mounts can be made here: mounts are made as root, and this test runs as another user");
        QTemporaryDir tree;
        QVERIFY(tree.isValid() && QDir().mkdir(tree.path() + QStringLiteral("/mnt")));
        QProcess probe;
        // A trial mount in a namespace that ends with the command. It separates "mounts cannot be
        // made here", a skip, from a failure of the real run below. Private propagation keeps the
        // mount out of the parent's namespace.
        probe.start(QStringLiteral("unshare"),
                    {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                     QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none"),
                     tree.path() + QStringLiteral("/mnt")});
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("no mounts can be made here: ")
                             + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed()));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kChildMount), tree.path() + QStringLiteral("/mnt"));
        child.setProcessEnvironment(environment);
        // In the script "sh" is $0 and the mount point $1. After shift, "$@" is this program and
        // one argument such as "otherFileSystem:without-a-trash", so the child runs just the
        // current row. exec puts the program in the shell's place, and its exit code comes back
        // directly.
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                     QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("mount -t tmpfs none \"$1\" && shift && exec \"$@\""), QStringLiteral("sh"),
                     tree.path() + QStringLiteral("/mnt"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("otherFileSystem:") + QLatin1String(QTest::currentDataTag())});
        const bool finished = child.waitForFinished(60000);
        // On failure the child's output is shown, as its checks are reported nowhere else.
        QVERIFY2(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 (child.readAllStandardOutput() + child.readAllStandardError()).constData());
        // The parent stops here; the move and its checks belong to the child.
        return;
    }

    // In the mount namespace, with a tmpfs at mount.
    const QString item = mount + QStringLiteral("/item.txt");
    // The folder name ends in the user's number, for root "/.Trash-0".
    const QString ownTrashFolder = mount + QStringLiteral("/.Trash-") + QString::number(::getuid());
    QVERIFY(writeFile(item, "on another file system"));
    if (!ownTrash)
        QVERIFY(writeFile(ownTrashFolder, "a file where the Trash would be"));
    FileIdentity identity;
    QVERIFY(captureFileIdentity(operand(item), identity));
    const QStringList homeTrashBefore = entriesOf(trash() + QStringLiteral("/files"));
    const TFileOperationResult result = moveToTrash(operand(item), identity);
    // Checked for both rows: the item must not be carried over into the home Trash, whether the
    // move succeeds or is refused.
    QCOMPARE(entriesOf(trash() + QStringLiteral("/files")), homeTrashBefore);
    if (!ownTrash) {
        QCOMPARE(result.stop, FileOperationStop::NoTrash);
        QCOMPARE(result.message,
                 QStringLiteral("\"%1\" cannot be moved to the Trash: its file system has no Trash "
                                "that can take it. Nothing was changed.")
                     .arg(item));
        QVERIFY(!result.changedAnything());
        // For a single file the snapshot has one entry under the empty key, the item itself, with
        // "file:" ahead of its contents.
        QCOMPARE(treeSnapshot(item).value(QString()), QByteArray("file:on another file system"));
        QVERIFY(!QFileInfo::exists(QStringLiteral("files")));
        return;
    }
    QVERIFY2(result.ok(), qPrintable(result.message));
    // Here the Trash lies at the top of the mounted file system, so the item never leaves it.
    QCOMPARE(QFileInfo(result.trashPath).absolutePath(), ownTrashFolder + QStringLiteral("/files"));
    QCOMPARE(treeSnapshot(result.trashPath).value(QString()), QByteArray("file:on another file system"));
    QVERIFY(!QFileInfo::exists(item));
    QVERIFY(hasDeletionDate(trashInfo(result.trashPath)));
}

QTEST_GUILESS_MAIN(TestMoveToTrashLinux)
#include "tst_movetotrash_linux.moc"
