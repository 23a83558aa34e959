// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows shell backend hands to Explorer and ShellExecute: single
// arguments built from native paths, whatever the names hold; the shell's own
// icons for the entries.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <shellapi.h>
#include <commctrl.h>
#include <initguid.h>
#include <commoncontrols.h>

#include "shellbackend.h"
#include "shellbackend_win.h"

using namespace DiskUsageGlobal;
using WinShell::ShellRequest;

// Lets a ShellRequest be stored in a QVariant, which the data column and QFETCH need.
Q_DECLARE_METATYPE(ShellRequest)

class ShellBackendWinTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void explorerSelects_data();
    void explorerSelects();
    void shellRequests_data();
    void shellRequests();
    void nativeFormReachesEveryName_data();
    void nativeFormReachesEveryName();
    void shellIcons_data();
    void shellIcons();
};

namespace {

// The size of the extra-large icons as the system image list has them.
QSize extraLargeListIconSize()
{
    IImageList *list = nullptr;
    // The size returned on failure is invalid, -1 by -1. No pixmap has that size, so a failed
    // lookup fails the test instead of matching by chance.
    if (FAILED(::SHGetImageList(SHIL_EXTRALARGE, IID_IImageList, reinterpret_cast<void **>(&list))) || !list)
        return {};
    int width = 0;
    int height = 0;
    ::ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(list), &width, &height);
    // The image list handle above is this same object under another type, so the reference is
    // given back only after its last use.
    list->Release();
    return {width, height};
}

} // namespace

void ShellBackendWinTest::explorerSelects_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("native");
    QTest::newRow("plain") << "C:/Data/report.pdf" << "C:\\Data\\report.pdf";
    QTest::newRow("leading-dash") << "C:/Data/-x" << "C:\\Data\\-x";
    // Explorer itself separates its switches with commas, so a comma in a name must neither split
    // the path nor be altered.
    QTest::newRow("comma") << "C:/Data/a,b" << "C:\\Data\\a,b";
    QTest::newRow("quotes") << "C:/Data/\"quoted\"" << "C:\\Data\\\"quoted\"";
    // The percent sign must survive the trip through the URL: nothing may be left encoded or be
    // decoded twice.
    QTest::newRow("spaces-and-percent") << "C:/My Data/100% done.txt" << "C:\\My Data\\100% done.txt";
}

void ShellBackendWinTest::explorerSelects()
{
    QFETCH(QString, path);
    QFETCH(QString, native);
    // The switch keeps its comma and the path follows as an entry of its own, with no quotes
    // added: C:/Data/a,b gives "/select," and "C:\Data\a,b".
    QCOMPARE(WinShell::explorerSelectArguments(QUrl::fromLocalFile(path)),
             (QStringList{QStringLiteral("/select,"), native}));
}

void ShellBackendWinTest::shellRequests_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<ShellRequest>("request");
    // An address that is not a local file goes out in its encoded form, the space as %20, with
    // neither verb nor directory.
    QTest::newRow("web-address") << QUrl(QStringLiteral("https://www.kestrune.example/a?b=c d")) << false
                                 << ShellRequest{QString(), "https://www.kestrune.example/a?b=c%20d", QString(),
                                                 SW_SHOW};
    // isFolder alone decides between "explore" and "open": the path is not looked up, so these
    // rows need no such entries on the disk.
    QTest::newRow("folder-explored") << QUrl::fromLocalFile(QStringLiteral("C:/Data/a,b")) << true
                                     << ShellRequest{"explore", "C:\\Data\\a,b", QString(), SW_SHOWNORMAL};
    QTest::newRow("file-opened") << QUrl::fromLocalFile(QStringLiteral("C:/Data/-x.txt")) << false
                                 << ShellRequest{"open", "C:\\Data\\-x.txt", "C:\\Data\\-x.txt", SW_SHOWNORMAL};
    QTest::newRow("file-with-quotes") << QUrl::fromLocalFile(QStringLiteral("C:/\"quoted\".doc")) << false
                                      << ShellRequest{"open", "C:\\\"quoted\".doc", "C:\\\"quoted\".doc",
                                                      SW_SHOWNORMAL};
}

void ShellBackendWinTest::shellRequests()
{
    QFETCH(QUrl, url);
    QFETCH(bool, isFolder);
    QFETCH(ShellRequest, request);
    // Only builds the request and starts nothing. The fields are compared one by one, so a failure
    // points at the one that differs.
    const ShellRequest made = WinShell::shellRequest(url, isFolder);
    QCOMPARE(made.verb, request.verb);
    QCOMPARE(made.file, request.file);
    QCOMPARE(made.directory, request.directory);
    QCOMPARE(made.show, request.show);
}

// The native form the rows carry reaches entries whose names the ANSI code page
// cannot spell.
void ShellBackendWinTest::nativeFormReachesEveryName_data()
{
    // The names are spelled as UTF-8 bytes, so the test doesn't depend on the encoding the
    // compiler assumes for the source.
    QTest::addColumn<QString>("name");
    QTest::newRow("ascii") << QStringLiteral("plain");
    QTest::newRow("cjk") << QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");
    QTest::newRow("greek-and-cyrillic") << QString::fromUtf8("\xce\xb1\xce\xb2 \xd0\xb6\xd1\x91");
    QTest::newRow("outside-the-bmp") << QString::fromUtf8("\xf0\x9f\x98\x80 smile");
}

void ShellBackendWinTest::nativeFormReachesEveryName()
{
    QFETCH(QString, name);
    // Each row gets a folder of its own, removed with its contents when the function ends.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/') + name;
    QVERIFY(QDir().mkdir(folder));
    const QByteArray native = encodeNativePath(folder);
    // Checks the text both ways before the disk is asked, so a damaged name is told apart from a
    // failed lookup.
    QCOMPARE(decodeNativePath(native), folder);
    QCOMPARE(nativeEntryType(native), NativeEntryType::Folder);
    // A path below the new folder that was never created: the answer has to come from the disk,
    // not from the path's form.
    QCOMPARE(nativeEntryType(encodeNativePath(folder + QStringLiteral("/missing"))), NativeEntryType::Missing);
}

void ShellBackendWinTest::shellIcons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    // When false, nothing is created under the name and every lookup must come back empty; folder
    // then has no effect.
    QTest::addColumn<bool>("exists");
    QTest::newRow("folder") << QStringLiteral("Folder") << true << true;
    QTest::newRow("file") << QStringLiteral("report.txt") << false << true;
    QTest::newRow("folder-outside-the-code-page") << QString::fromUtf8("\xce\xb1\xce\xb2 \xe6\x97\xa5\xe6\x9c\xac")
                                                  << true << true;
    QTest::newRow("file-outside-the-bmp") << QString::fromUtf8("\xf0\x9f\x98\x80 notes.txt") << false << true;
    QTest::newRow("missing") << QStringLiteral("gone") << false << false;
}

// Pictures of the shell's icons at its lists' sizes; a path that names nothing
// has none. COM is not on in this test's thread, as on a thread of the
// program's own: the lookups bring it for the call.
void ShellBackendWinTest::shellIcons()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QDir::toNativeSeparators(dir.path() + QLatin1Char('/') + name);
    if (exists && folder)
        QVERIFY(QDir().mkdir(path));
    // The file stays empty. It is closed at the end of this block, before the icons are asked for.
    if (exists && !folder) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    const QPixmap small = smallShellIcon(path);
    // encodeNativePath() is given forward slashes, as in the test above, so the separators are
    // turned back first.
    const QPixmap smallFromNative = smallShellIcon(encodeNativePath(QDir::fromNativeSeparators(path)));
    const QPixmap large = extraLargeShellIcon(path);
    // Ends the row here, because the checks below need real icons.
    if (!exists) {
        QVERIFY(small.isNull());
        QVERIFY(smallFromNative.isNull());
        QVERIFY(large.isNull());
        return;
    }
    QVERIFY(!small.isNull());
    // Asks the system for the size, as it depends on the display's scaling.
    QCOMPARE(small.size(), QSize(::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON)));
    QVERIFY(!smallFromNative.isNull());
    // Both overloads must find the same entry, so their pictures are compared as images, pixel by
    // pixel.
    QCOMPARE(smallFromNative.toImage(), small.toImage());
    QVERIFY(!large.isNull());
    QCOMPARE(large.size(), extraLargeListIconSize());
    // Makes sure the large icon is not the small one handed out again.
    QVERIFY(large.size().width() > small.size().width());
}

// QPixmap needs a GUI application object, so the guiless main would not do here.
QTEST_MAIN(ShellBackendWinTest)
#include "tst_shellbackend_win.moc"
