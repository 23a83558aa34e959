// SPDX-License-Identifier: GPL-3.0-or-later
// Fixture trees made with the Win32 calls on "\\?\" paths, so trees can be
// deeper than MAX_PATH and names can be ones the Win32 layer would change.
#include "scantestsupport.h"

#include <string>

#include <windows.h>

#include <QDir>

// Listing a folder that is gone finds no path to it.
const int kVanishedFolderError = ERROR_PATH_NOT_FOUND;

namespace {

std::wstring extended(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    return L"\\\\?\\" + native.toStdWString();
}

bool makeFolder(const std::wstring &path)
{
    return ::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

// Makes the folders above the extended path, each by its name as given.
bool makeParents(const std::wstring &path)
{
    const std::size_t first = path.find(L'\\', 7);   // after "\\?\C:\"
    for (std::size_t sep = path.find(L'\\', first + 1); sep != std::wstring::npos; sep = path.find(L'\\', sep + 1)) {
        if (!makeFolder(path.substr(0, sep)))
            return false;
    }
    return true;
}

bool makeFile(const std::wstring &path, qint64 size)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER end;
    end.QuadPart = size;
    const bool sized = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    return sized;
}

bool removeExtended(const std::wstring &path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str())
                                                       : ::DeleteFileW(path.c_str());
    }
    bool ok = true;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            ok = removeExtended(path + L'\\' + name) && ok;
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    return ::RemoveDirectoryW(path.c_str()) && ok;
}

} // namespace

FixtureTree::FixtureTree()
{
    m_dir.setAutoRemove(false);
    // Native separators, as the walk writes the paths of what it finds.
    m_path = QDir::toNativeSeparators(QDir::cleanPath(m_dir.path()));
}

FixtureTree::~FixtureTree()
{
    if (m_dir.isValid())
        removeTree(m_path.toUtf8());
}

bool FixtureTree::addFolder(const QString &relative)
{
    const std::wstring full = extended(pathOf(relative));
    return makeParents(full) && makeFolder(full);
}

bool FixtureTree::addFolderRaw(const QByteArray &relative)
{
    return addFolder(QString::fromUtf8(relative));
}

bool FixtureTree::addFile(const QString &relative, qint64 size)
{
    const std::wstring full = extended(pathOf(relative));
    return makeParents(full) && makeFile(full, size);
}

bool FixtureTree::addFileRaw(const QByteArray &relative, qint64 size)
{
    return addFile(QString::fromUtf8(relative), size);
}

bool FixtureTree::addSymlink(const QString &, const QByteArray &)
{
    // Under Wine CreateSymbolicLinkW reports success and makes nothing; links
    // for the Windows tests are made from the Linux side.
    return false;
}

bool FixtureTree::addDeepChain(const QString &relative, int depth, qint64 fileSize, bool withSibling)
{
    if (!addFolder(relative))
        return false;
    std::wstring path = extended(pathOf(relative));
    for (int level = 0; level < depth; ++level) {
        if (!makeFolder(path + L"\\d") || (withSibling && !makeFolder(path + L"\\s")))
            return false;
        path += L"\\d";
        if (!makeFile(path + L"\\f", fileSize))
            return false;
    }
    return true;
}

bool removeTree(const QByteArray &path)
{
    return removeExtended(extended(QString::fromUtf8(path)));
}

QStringList asNobody(const QStringList &command)
{
    // There is no other user to be under Wine.
    return command;
}
