// SPDX-License-Identifier: GPL-3.0-or-later
// The results page after a scan that could not read every folder: the rows'
// icons and tool tips (the folders above one that could not be read count
// them), the notice above the tree and the dialog that lists the folders. The
// scan runs as an unprivileged user: as root this test runs its own
// unprivileged part in a child process (setpriv), and checks that root, which
// reads everything, sees no notice.

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "diskusagescanprogressform.h"
#include "pagetestsupport.h"
#include "diskusageunreadablefoldersdialog.h"
#include "filetypecatalogue.h"
#include "recordingshellbackend.h"
#include "scantestsupport.h"
#include "ui_diskusagescanprogressform.h"
#include "ui_diskusageunreadablefoldersdialog.h"

using namespace DiskUsageGlobal;

namespace {

const char *const kFixtureVariable = "KESTRUNE_UNREADABLE_FIXTURE";

// Readable, unreadable (no permissions), list-only (r without x) and
// search-only (x without r) folders.
bool buildTree(FixtureTree &tree)
{
    return tree.addFile(QStringLiteral("open/f.bin"), 500) && tree.addFile(QStringLiteral("locked/secret"), 9)
        && tree.addFile(QStringLiteral("listonly/g"), 11) && tree.addFolder(QStringLiteral("listonly/h"))
        && tree.addFile(QStringLiteral("searchonly/k/l"), 17)
        && ::chmod(QFile::encodeName(tree.pathOf("locked")).constData(), 0000) == 0
        && ::chmod(QFile::encodeName(tree.pathOf("listonly")).constData(), 0444) == 0
        && ::chmod(QFile::encodeName(tree.pathOf("searchonly")).constData(), 0111) == 0;
}

void restoreModes(const FixtureTree &tree)
{
    for (const char *folder : {"locked", "listonly", "searchonly"})
        ::chmod(QFile::encodeName(tree.pathOf(QLatin1String(folder))).constData(), 0755);
}

const char *const kAncestorsFixtureVariable = "KESTRUNE_UNREADABLE_ANCESTORS_FIXTURE";

// Folders that cannot be read at several depths, below folders that can, and
// a list-only folder ("partly") with a folder inside.
const char *const kLockedFolders[] = {"deep/a/b/locked", "two/x/locked", "two/y/locked"};

bool buildAncestorsTree(FixtureTree &tree)
{
    bool built = tree.addFile(QStringLiteral("clean/f"), 1) && tree.addFile(QStringLiteral("deep/a/b/locked/secret"), 2)
        && tree.addFile(QStringLiteral("deep/a/b/ok/f"), 3) && tree.addFile(QStringLiteral("deep/a/sibling/f"), 4)
        && tree.addFile(QStringLiteral("two/x/locked/s"), 5) && tree.addFolder(QStringLiteral("two/y/locked"))
        && tree.addFolder(QStringLiteral("partly/inner")) && tree.addFile(QStringLiteral("partly/g"), 6);
    for (const char *folder : kLockedFolders)
        built = built && ::chmod(QFile::encodeName(tree.pathOf(QLatin1String(folder))).constData(), 0000) == 0;
    return built && ::chmod(QFile::encodeName(tree.pathOf(QStringLiteral("partly"))).constData(), 0444) == 0;
}

void restoreAncestorsTree(const FixtureTree &tree)
{
    for (const char *folder : kLockedFolders)
        ::chmod(QFile::encodeName(tree.pathOf(QLatin1String(folder))).constData(), 0755);
    ::chmod(QFile::encodeName(tree.pathOf(QStringLiteral("partly"))).constData(), 0755);
}

// As root, which reads everything, runs the test function again as nobody in
// a child, on a tree made by build and named by variable; true when it passed,
// with what it printed in output.
bool passesAsNobody(const char *function, const char *variable, bool (*build)(FixtureTree &),
                    void (*restore)(const FixtureTree &), QByteArray &output)
{
    FixtureTree tree;
    if (!build(tree)) {
        output = "the fixture tree could not be made";
        return false;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(variable), tree.path());
    environment.insert(QStringLiteral("HOME"), tree.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), tree.path());
    child.setProcessEnvironment(environment);
    const QStringList command = asNobody({QCoreApplication::applicationFilePath(), QLatin1String(function)});
    child.start(command.first(), command.mid(1));
    const bool finished = child.waitForFinished(60000);
    output = child.readAllStandardOutput() + child.readAllStandardError();
    restore(tree);
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

bool scanAndWait(DiskUsageScanProgressForm &page, const QString &path)
{
    return scanPageAndWait(page, path) && !page.form()->tabWidget->isHidden();
}

// The row of the folder at path, its ancestors' rows expanded on the way as
// a user would.
QModelIndex rowOf(DiskUsageScanProgressForm &page, const QString &path)
{
    const GeneralResultModel &model = page.generalModel;
    QList<QModelIndex> pending{QModelIndex()};
    while (!pending.isEmpty()) {
        const QModelIndex item = pending.takeLast();
        if (item.isValid())
            page.form()->treeView->expand(item);
        for (int i = 0; i < model.rowCount(item); ++i) {
            const QModelIndex child = model.index(i, 0, item);
            if (child.siblingAtColumn(int(GeneralColumn::Path)).data().toString() == path)
                return child;
            pending << child;
        }
    }
    return {};
}

QImage iconImageOf(const QModelIndex &row)
{
    return iconOf(row).pixmap(16, 16).toImage();
}

QImage picture(const QString &resource)
{
    return QPixmap(resource).toImage();
}

} // namespace

class tst_UnreadableFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shownToAnUnprivilegedUser();
    void rootSeesNoNotice();
    void ancestorsCountTheFoldersBelow();
    void dialogListsManyFolders();
};

void tst_UnreadableFolders::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    buildDefaultCatalogue();
    QVERIFY(!picture(QStringLiteral(":/resources/images/FolderUnreadable16.png")).isNull());
}

void tst_UnreadableFolders::shownToAnUnprivilegedUser()
{
    QString path = qEnvironmentVariable(kFixtureVariable);
    if (path.isEmpty() && ::geteuid() == 0) {
        // Root reads everything: the part below runs as nobody, in a child.
        QByteArray output;
        QVERIFY2(passesAsNobody("shownToAnUnprivilegedUser", kFixtureVariable, buildTree, restoreModes, output),
                 output.constData());
        return;
    }
    FixtureTree ownTree;
    if (path.isEmpty()) {
        QVERIFY(buildTree(ownTree));
        path = ownTree.path();
    }

    RecordingShellBackend shell;
    DiskUsageScanProgressForm page;
    page.resize(1000, 600);
    page.show();
    QVERIFY(scanAndWait(page, path));

    const QString denied = qt_error_string(EACCES);
    const QString prefix = path + QLatin1Char('/');
    // Rows: the distinct icon and the reason on each folder that could not be read.
    const QImage unreadableIcon = picture(QStringLiteral(":/resources/images/FolderUnreadable16.png"));
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("listonly"),
         QStringLiteral("Partly read: ") + denied + QStringLiteral("\n1 folder below could not be read")},
        {QStringLiteral("listonly/h"), denied},
        {QStringLiteral("locked"), denied},
        {QStringLiteral("searchonly"), denied},
    };
    for (const auto &[relative, reason] : expected) {
        const QModelIndex row = rowOf(page, prefix + relative);
        QVERIFY2(row.isValid(), qPrintable(relative));
        QCOMPARE(toolTipOf(row), reason);
        QCOMPARE(iconImageOf(row), unreadableIcon);
        const QModelIndex size = row.siblingAtColumn(int(GeneralColumn::Size));
        QVERIFY(size.data(Qt::ToolTipRole).toString().startsWith(reason + QLatin1Char('\n')));
    }
    const QModelIndex open = rowOf(page, prefix + QStringLiteral("open"));
    QVERIFY(open.isValid());
    QVERIFY(toolTipOf(open).isEmpty());
    QVERIFY(iconImageOf(open) != unreadableIcon);
    // The scanned folder counts them, and keeps its own icon.
    const QModelIndex top = rowOf(page, path);
    QVERIFY(top.isValid());
    QCOMPARE(toolTipOf(top), QStringLiteral("4 folders below could not be read"));
    QVERIFY(iconImageOf(top) != unreadableIcon);

    // The notice above the tree counts them.
    QVERIFY(page.unreadableNotice->isVisible());
    QCOMPARE(page.unreadableNoticeLabel->text(),
             QStringLiteral("4 folders could not be read; the sizes above them leave them out."));
    QCOMPARE(page.unreadableShowButton->text(), QStringLiteral("Show"));

    // "Show" lists them by path with their reasons; the explorer button shows the selected one.
    QStringList listed;
    bool explored = false;
    QTimer::singleShot(0, &page, [&] {
        auto *dialog = qobject_cast<DiskUsageUnreadableFoldersDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        const FolderProblemModel &model = dialog->folderModel;
        for (int row = 0; row < model.rowCount(); ++row) {
            listed << model.index(row, FolderProblemModel::PathColumn).data().toString() + QStringLiteral(": ")
                    + model.index(row, FolderProblemModel::ReasonColumn).data().toString();
        }
        dialog->form()->folderTreeView->setCurrentIndex(model.index(2, 0));
        dialog->form()->explorerButton->click();
        explored = true;
        dialog->form()->closeButton->click();
    });
    page.unreadableShowButton->click();
    QVERIFY(explored);
    QCOMPARE(listed, (QStringList{prefix + QStringLiteral("listonly: Partly read: ") + denied,
                                  prefix + QStringLiteral("listonly/h: ") + denied,
                                  prefix + QStringLiteral("locked: ") + denied,
                                  prefix + QStringLiteral("searchonly: ") + denied}));
    QCOMPARE(shell.openedUrls.size() + shell.shownItems.size(), 1);
    const QUrl url = shell.openedUrls.isEmpty() ? shell.shownItems.first() : shell.openedUrls.first();
    QCOMPARE(RecordingShellBackend::nativePathOf(url), QFile::encodeName(prefix + QStringLiteral("locked")));
    restoreModes(ownTree);
}

void tst_UnreadableFolders::rootSeesNoNotice()
{
    if (::geteuid() != 0)
        QSKIP("only root reads every folder of the fixture");
    FixtureTree tree;
    QVERIFY(buildTree(tree));
    DiskUsageScanProgressForm page;
    page.show();
    const bool scanned = scanAndWait(page, tree.path());
    restoreModes(tree);
    QVERIFY(scanned);
    QVERIFY(page.unreadableFolders.isEmpty());
    QVERIFY(page.unreadableNotice->isHidden());
    const QModelIndex locked = rowOf(page, tree.pathOf("locked"));
    QVERIFY(locked.isValid() && toolTipOf(locked).isEmpty());
    for (const QString &folder : {tree.path(), tree.pathOf("listonly")}) {
        const QModelIndex row = rowOf(page, folder);
        QVERIFY2(row.isValid() && toolTipOf(row).isEmpty(), qPrintable(folder));
    }
}

// Every folder above one that could not be read says how many below it could
// not be read, on each cell that shows the reason on the unreadable ones;
// under its own reason when it could not be read in full itself. A folder
// with nothing unreadable below says nothing.
void tst_UnreadableFolders::ancestorsCountTheFoldersBelow()
{
    QString path = qEnvironmentVariable(kAncestorsFixtureVariable);
    if (path.isEmpty() && ::geteuid() == 0) {
        QByteArray output;
        QVERIFY2(passesAsNobody("ancestorsCountTheFoldersBelow", kAncestorsFixtureVariable, buildAncestorsTree,
                                restoreAncestorsTree, output),
                 output.constData());
        return;
    }
    FixtureTree ownTree;
    if (path.isEmpty()) {
        QVERIFY(buildAncestorsTree(ownTree));
        path = ownTree.path();
    }
    DiskUsageScanProgressForm page;
    page.show();
    const bool scanned = scanAndWait(page, path);
    restoreAncestorsTree(ownTree);
    QVERIFY(scanned);

    const QString denied = qt_error_string(EACCES);
    const QString one = QStringLiteral("1 folder below could not be read");
    const QList<QPair<QString, QString>> expected{
        {QString(), QStringLiteral("5 folders below could not be read")},
        {QStringLiteral("deep"), one},
        {QStringLiteral("deep/a"), one},
        {QStringLiteral("deep/a/b"), one},
        {QStringLiteral("deep/a/b/locked"), denied},
        {QStringLiteral("deep/a/b/ok"), QString()},
        {QStringLiteral("deep/a/sibling"), QString()},
        {QStringLiteral("two"), QStringLiteral("2 folders below could not be read")},
        {QStringLiteral("two/x"), one},
        {QStringLiteral("two/x/locked"), denied},
        {QStringLiteral("two/y"), one},
        {QStringLiteral("two/y/locked"), denied},
        {QStringLiteral("partly"), QStringLiteral("Partly read: ") + denied + QLatin1Char('\n') + one},
        {QStringLiteral("partly/inner"), denied},
        {QStringLiteral("clean"), QString()},
    };
    for (const auto &[relative, toolTip] : expected) {
        const QString folder = relative.isEmpty() ? path : path + QLatin1Char('/') + relative;
        const QModelIndex name = rowOf(page, folder);
        QVERIFY2(name.isValid(), qPrintable(folder));
        for (const GeneralColumn column : {GeneralColumn::Name, GeneralColumn::FileCount, GeneralColumn::FolderCount})
            QCOMPARE(name.siblingAtColumn(int(column)).data(Qt::ToolTipRole).toString(), toolTip);
        // The size's own tool tip gives both measures after the reason.
        const QString sizeTip = name.siblingAtColumn(int(GeneralColumn::Size)).data(Qt::ToolTipRole).toString();
        QVERIFY2(sizeTip.startsWith(toolTip.isEmpty() ? QStringLiteral("File size: ") : toolTip + QStringLiteral("\nFile size: ")),
                 qPrintable(sizeTip));
    }
}

// Thousands of folders are one model of rows, listed by path.
void tst_UnreadableFolders::dialogListsManyFolders()
{
    QList<TFolderProblem> folders;
    for (int i = 5000; i > 0; --i)
        folders.append(TFolderProblem::at(QStringLiteral("/x/f%1").arg(i, 5, 10, QLatin1Char('0')),
                                          TListResult::failed(EACCES)));
    DiskUsageUnreadableFoldersDialog dialog;
    dialog.setFolders(folders);
    QCOMPARE(dialog.folderModel.rowCount(), 5000);
    QCOMPARE(dialog.folderModel.index(0, 0).data().toString(), QStringLiteral("/x/f00001"));
    QCOMPARE(dialog.folderModel.index(4999, 0).data().toString(), QStringLiteral("/x/f05000"));
    QCOMPARE(dialog.folderModel.index(0, 1).data().toString(), qt_error_string(EACCES));
    QVERIFY(dialog.form()->explorerButton->isEnabled());
    QCOMPARE(dialog.findChildren<QLabel *>().size(), 0);
}

QTEST_MAIN(tst_UnreadableFolders)
#include "tst_unreadablefolders.moc"
