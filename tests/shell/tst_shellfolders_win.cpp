// SPDX-License-Identifier: GPL-3.0-or-later
// The user's folders on Windows against the Wine prefix's shell, and the
// Downloads and OneDrive values of the current user's registry, including
// values that lead nowhere.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <shlobj.h>

#include "shellfolders.h"

using namespace DiskUsageGlobal;

namespace {

// Compares the folder lookups with what the Windows shell and the registry hold. The special
// folders and the Windows directory are checked against direct API calls; the Downloads and
// OneDrive tests first write the registry value through setValue(), then call the lookup. Values
// stay in the registry after a test, so each row sets or removes the one it depends on.
const wchar_t *wide(const QString &text)
{
    // The pointer leads into text's own buffer, so it is good only while that string lives
    // unchanged; the callers use it within one call.
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

const QString kShellFolders = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
const QString kDownloads = QStringLiteral("{374DE290-123F-4565-9164-39C4925E467B}");

// Sets (type != 0) or removes (type 0) a value of the current user's hive.
bool setValue(const QString &key, const QString &name, DWORD type, const QByteArray &data)
{
    HKEY handle = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, wide(key), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr)
        != ERROR_SUCCESS)
        return false;
    LSTATUS status = ERROR_SUCCESS;
    if (type == 0) {
        status = ::RegDeleteValueW(handle, wide(name));
        // A value that was not there counts as removed, so the row for a missing value passes on a
        // fresh registry too.
        if (status == ERROR_FILE_NOT_FOUND)
            status = ERROR_SUCCESS;
    } else {
        status = ::RegSetValueExW(handle, wide(name), 0, type, reinterpret_cast<const BYTE *>(data.constData()),
                                  DWORD(data.size()));
    }
    ::RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

QByteArray utf16(const QString &text)
{
    // The size is in bytes and takes in the closing null that a REG_SZ value should hold:
    // "D:\Fetched" has 10 characters and gives (10 + 1) * 2 = 22 bytes.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
}

QString shellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return QString::fromWCharArray(path);
}

} // namespace

class ShellFoldersWinTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void specialFoldersAreTheShells();
    void windowsDirectoryExists();
    void downloads_data();
    void downloads();
    void oneDrive_data();
    void oneDrive();
};

void ShellFoldersWinTest::specialFoldersAreTheShells()
{
    const QList<std::pair<QString (*)(), int>> folders = {
        {documentsFolder, CSIDL_PERSONAL}, {musicFolder, CSIDL_MYMUSIC}, {videosFolder, CSIDL_MYVIDEO},
        {picturesFolder, CSIDL_MYPICTURES}, {profileFolder, CSIDL_PROFILE}};
    for (const auto &[lookup, csidl] : folders) {
        const QString expected = shellFolder(csidl);
        // An empty answer is caught here, since a lookup that failed as well would compare equal
        // to it.
        QVERIFY2(!expected.isEmpty(), qPrintable(QString::number(csidl)));
        QCOMPARE(lookup(), expected);
        // Native paths of the prefix's profile: C:\users\<name>\...
        QVERIFY2(expected.startsWith(QStringLiteral("C:\\"), Qt::CaseInsensitive), qPrintable(expected));
    }
}

void ShellFoldersWinTest::windowsDirectoryExists()
{
    const QString folder = windowsDirectory();
    QVERIFY(!folder.isEmpty());
    QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
    wchar_t buffer[MAX_PATH] = {};
    QVERIFY(::GetWindowsDirectoryW(buffer, MAX_PATH) > 0);
    QCOMPARE(folder, QString::fromWCharArray(buffer));
}

void ShellFoldersWinTest::downloads_data()
{
    QTest::addColumn<int>("type");   // 0: no value
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("expected");

    const QString profile = qEnvironmentVariable("USERPROFILE");
    QTest::newRow("expandable-profile-reference") << int(REG_EXPAND_SZ) << "%USERPROFILE%\\Downloads"
                                                  << profile + QStringLiteral("\\Downloads");
    QTest::newRow("plain-string") << int(REG_SZ) << "D:\\Fetched" << "D:\\Fetched";
    QTest::newRow("missing") << 0 << QString() << QString();
    // Windows leaves the name of an unset variable standing in the expanded text, so that text is
    // a path to nowhere and the lookup must give an empty string.
    QTest::newRow("unset-variable-is-no-folder") << int(REG_EXPAND_SZ) << "%KESTRUNE_NOT_SET%\\Downloads"
                                                 << QString();
    QTest::newRow("number-is-no-folder") << int(REG_DWORD) << QString() << QString();
}

void ShellFoldersWinTest::downloads()
{
    QFETCH(int, type);
    QFETCH(QString, data);
    QFETCH(QString, expected);
    // Without this variable the first row's expected path would be just "\Downloads".
    QVERIFY(!qEnvironmentVariable("USERPROFILE").isEmpty());
    // A REG_DWORD is four bytes, not text. For type 0 the bytes are made too, but setValue()
    // ignores them.
    const QByteArray bytes = type == REG_DWORD ? QByteArray(4, '\1') : utf16(data);
    QVERIFY(setValue(kShellFolders, kDownloads, DWORD(type), bytes));
    QCOMPARE(downloadsFolder(), expected);
}

void ShellFoldersWinTest::oneDrive_data()
{
    QTest::addColumn<QString>("value");   // "<tree>" is an existing folder; null: no value
    QTest::addColumn<bool>("found");
    QTest::newRow("existing-folder") << "<tree>" << true;
    QTest::newRow("no-value") << QString() << false;
    QTest::newRow("folder-gone") << "<tree>\\gone" << false;
    QTest::newRow("unset-variable") << "%KESTRUNE_NOT_SET%\\OneDrive" << false;
}

void ShellFoldersWinTest::oneDrive()
{
    QFETCH(QString, value);
    QFETCH(bool, found);
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    // A null value stays null here, which the next call turns into type 0, a removal; an empty
    // string would be stored instead.
    value.replace(QStringLiteral("<tree>"), QDir::toNativeSeparators(tree.path()));
    QVERIFY(setValue(QStringLiteral("Environment"), QStringLiteral("OneDrive"), value.isNull() ? 0 : REG_SZ,
                     utf16(value)));
    // tree is deleted on return while the registry value stays, so the next row must overwrite or
    // remove it.
    QCOMPARE(oneDriveFolder(), found ? value : QString());
}

QTEST_GUILESS_MAIN(ShellFoldersWinTest)
#include "tst_shellfolders_win.moc"
