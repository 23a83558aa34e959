// SPDX-License-Identifier: GPL-3.0-or-later
// The file operations on Windows: DeleteFileW and RemoveDirectoryW on "\\?\"
// paths, so that trees deeper than MAX_PATH are deleted whole; a reparse
// point (a symbolic link, a junction, a volume mount point) is removed as
// itself and never entered, except the cloud-file placeholders that stand for
// a synced folder's own contents, which the scan walks like any folder. Every
// folder on the walk's path is held open without FILE_SHARE_DELETE while its
// entries are removed: nobody can rename or replace it meanwhile, so a path
// given to the system leads where the walk looked. The Recycle Bin is the
// shell's, through SHFileOperationW.
#include "fileoperations.h"
#include "fileoperations_p.h"
#include "fileoperationtexts.h"

#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

#include <QCoreApplication>

#include "direnum_win_p.h"
#include "filenames_win.h"
#include "fileopslogging.h"

namespace DiskUsageGlobal {
namespace FileOps {
namespace Win {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileOperations", text);
}

bool isGone(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// What one look at an entry says.
struct Look
{
    EntryKind kind = EntryKind::File;
    DWORD attributes = 0;
    quint64 size = 0;
};

Look lookFrom(DWORD attributes, DWORD reparseTag, quint64 size)
{
    Look look;
    look.attributes = attributes;
    look.size = size;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        look.kind = WinEnum::isFolderLink(attributes, reparseTag) ? EntryKind::Link : EntryKind::Folder;
    else
        look.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && reparseTag == IO_REPARSE_TAG_SYMLINK
            ? EntryKind::Link
            : EntryKind::File;
    return look;
}

// Looks at the entry at the extended path itself, never at what it points to.
bool lookAt(const std::wstring &path, Look &look, DWORD &error)
{
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return false;
    }
    ::FindClose(find);
    look = lookFrom(data.dwFileAttributes, data.dwReserved0,
                    (quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return true;
}

// The path as shown: without the "\\?\" prefix ("\\?\UNC\" back to "\\").
QString shown(const std::wstring &extended)
{
    std::wstring path = extended;
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        path = L"\\\\" + path.substr(8);
    else if (path.rfind(L"\\\\?\\", 0) == 0)
        path = path.substr(4);
    return QString::fromWCharArray(path.data(), qsizetype(path.size()));
}

// A folder held open so that it cannot be renamed, moved or deleted by anyone
// else while the handle is open (no FILE_SHARE_DELETE); listing access, as a
// handle without any read, write or delete access takes no part in sharing.
HANDLE pinFolder(const std::wstring &path)
{
    return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The attributes and reparse tag of an open entry; false when they cannot be had.
bool handleAttributes(HANDLE handle, DWORD &attributes, DWORD &tag)
{
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
        return false;
    attributes = info.FileAttributes;
    tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info.ReparseTag : 0;
    return true;
}

QString readOnlyReason()
{
    return tr("It is read-only");
}

// Why removing an entry with these attributes failed with error.
QString removalReason(DWORD attributes, DWORD error)
{
    if (error == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY))
        return readOnlyReason();
    return qt_error_string(int(error));
}

// Removes one entry that is not a folder to walk: a file, or a link as itself
// (RemoveDirectoryW for a folder link, DeleteFileW for a file link).
bool removeEntry(const std::wstring &path, const Look &look, DWORD &error)
{
    const bool removed = (look.attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str())
                                                                      : ::DeleteFileW(path.c_str());
    if (!removed)
        error = ::GetLastError();
    return removed;
}

// The chosen item: its extended path, its name's start, and its folder held open.
struct Item
{
    std::wstring path;
    std::size_t nameStart = 0;
    QString shownPath;
    Look look;
    HANDLE parentPin = INVALID_HANDLE_VALUE;

    Item() = default;
    ~Item()
    {
        if (parentPin != INVALID_HANDLE_VALUE)
            ::CloseHandle(parentPin);
    }
    Item(const Item &) = delete;
    Item &operator=(const Item &) = delete;
};

// Turns path into the item's extended path and looks at it; false with error
// set (ERROR_INVALID_NAME for a path that names no entry that can be removed).
bool openItem(const QByteArray &given, Item &item, DWORD &error)
{
    std::wstring wide;
    WinNames::appendUtf16(std::string_view(given.constData(), std::size_t(given.size())), wide);
    item.path = WinEnum::extendedPath(wide);
    item.shownPath = shown(item.path);
    const std::size_t slash = item.path.rfind(L'\\');
    item.nameStart = slash + 1;
    const std::wstring name = item.path.substr(item.nameStart);
    if (slash < 4 || name.empty() || name == L"." || name == L".." || name.back() == L':') {
        error = ERROR_INVALID_NAME;
        return false;
    }
    std::wstring parent = item.path.substr(0, slash);
    if (parent.back() == L':')
        parent += L'\\';
    // Held for the whole operation where it can be; a folder that cannot be
    // listed still allows its entries to be removed.
    item.parentPin = pinFolder(parent);
    return lookAt(item.path, item.look, error);
}

QString mismatch(const QString &path, const Look &look, const FileIdentity &identity)
{
    if (look.kind != identity.kind)
        return replacedMessage(path, identity.kind, look.kind);
    return {};
}

bool checkItem(Outcome &outcome, const QByteArray &path, const FileIdentity &identity, Item &item)
{
    DWORD error = 0;
    if (!openItem(path, item, error)) {
        if (isGone(error)) {
            outcome.stop(FileOperationStop::Vanished, vanishedMessage(item.shownPath));
        } else if (error == ERROR_INVALID_NAME) {
            outcome.stop(FileOperationStop::Failed, notRemovableTopMessage(item.shownPath));
        } else {
            outcome.addFailure(item.shownPath, qt_error_string(int(error)), int(error));
            outcome.stop(FileOperationStop::Failed, failedMessage(item.shownPath, qt_error_string(int(error))));
        }
        return false;
    }
    const QString problem = mismatch(item.shownPath, item.look, identity);
    if (!problem.isEmpty()) {
        outcome.stop(FileOperationStop::Replaced, problem);
        return false;
    }
    return true;
}

struct Entry
{
    std::size_t nameOffset = 0;
    std::size_t nameLength = 0;
    Look look;
};

// A folder on the walk's path, held open.
struct Frame
{
    HANDLE pin = INVALID_HANDLE_VALUE;
    std::size_t pathLength = 0;
    std::wstring names;
    std::vector<Entry> entries;
    std::size_t next = 0;
    bool listed = false;
};

class TreeWalk
{
public:
    TreeWalk(Outcome &outcome, bool remove) : m_outcome(outcome), m_remove(remove) {}
    ~TreeWalk()
    {
        for (const Frame &frame : m_frames)
            ::CloseHandle(frame.pin);
    }
    TreeWalk(const TreeWalk &) = delete;
    TreeWalk &operator=(const TreeWalk &) = delete;

    void run(const Item &item);

private:
    void fail(const std::wstring &path, DWORD attributes, DWORD error);
    void obstacle(const std::wstring &path, const QString &reason, DWORD error);
    // Opens the folder at m_path and makes it the deepest; false when it is
    // not entered: gone (m_gone), now a link (m_nowLink: below the item it is
    // then removed as the link itself), or it cannot be opened.
    bool enter(const Look &look, bool item);
    bool list(Frame &frame, DWORD &error);
    void visit(const Entry &entry, const std::wstring &name);
    void leave();

    Outcome &m_outcome;
    const bool m_remove;
    std::vector<Frame> m_frames;
    std::wstring m_path;
    bool m_gone = false;
    Look m_nowLink;
};

void TreeWalk::fail(const std::wstring &path, DWORD attributes, DWORD error)
{
    const QString reason = removalReason(attributes, error);
    m_outcome.addFailure(shown(path), reason, int(error));
    m_outcome.stop(FileOperationStop::Failed, failedMessage(shown(path), reason));
}

void TreeWalk::obstacle(const std::wstring &path, const QString &reason, DWORD error)
{
    m_outcome.addFailure(shown(path), reason, int(error));
}

bool TreeWalk::list(Frame &frame, DWORD &error)
{
    frame.names.clear();
    frame.entries.clear();
    const std::wstring pattern = m_path + L"\\*";
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return false;
    }
    do {
        const wchar_t *name = data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0')))
            continue;
        Entry &entry = frame.entries.emplace_back();
        entry.nameOffset = frame.names.size();
        entry.nameLength = ::wcsnlen(name, MAX_PATH);
        entry.look = lookFrom(data.dwFileAttributes, data.dwReserved0,
                              (quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        frame.names.append(name, entry.nameLength);
    } while (::FindNextFileW(find, &data));
    error = ::GetLastError();
    ::FindClose(find);
    return error == ERROR_NO_MORE_FILES;
}

bool TreeWalk::enter(const Look &look, bool item)
{
    const HANDLE pin = pinFolder(m_path);
    DWORD attributes = 0;
    DWORD tag = 0;
    m_gone = false;
    if (pin == INVALID_HANDLE_VALUE || !handleAttributes(pin, attributes, tag)) {
        const DWORD error = ::GetLastError();
        if (pin != INVALID_HANDLE_VALUE)
            ::CloseHandle(pin);
        m_gone = isGone(error);
        if (m_gone)
            return false;
        if (m_remove)
            fail(m_path, look.attributes, error);
        else
            obstacle(m_path, qt_error_string(int(error)), error);
        return false;
    }
    if (lookFrom(attributes, tag, 0).kind != EntryKind::Folder) {
        ::CloseHandle(pin);
        m_nowLink = lookFrom(attributes, tag, 0);
        if (item)
            return false;
        // It became a link after it was listed: removed as the link itself.
        DWORD error = 0;
        if (!m_remove)
            m_outcome.checked(false, 0);
        else if (removeEntry(m_path, lookFrom(attributes, tag, 0), error))
            m_outcome.removedFile(0);
        else if (!isGone(error))
            fail(m_path, attributes, error);
        return false;
    }
    Frame &frame = m_frames.emplace_back();
    frame.pin = pin;
    frame.pathLength = m_path.size();
    if (!m_remove) {
        m_outcome.checked(true, 0);
        if (attributes & FILE_ATTRIBUTE_READONLY)
            obstacle(m_path, readOnlyReason(), ERROR_ACCESS_DENIED);
    }
    return true;
}

void TreeWalk::run(const Item &item)
{
    m_path = item.path;
    if (!enter(item.look, true)) {
        // Not entered: it was replaced or removed since it was looked at, or
        // it cannot be opened (recorded).
        if (m_gone)
            m_outcome.stop(FileOperationStop::Vanished, vanishedMessage(item.shownPath));
        else if (!m_outcome.stopped() && m_outcome.result().failures.isEmpty())
            m_outcome.stop(FileOperationStop::Replaced,
                           replacedMessage(item.shownPath, EntryKind::Folder, m_nowLink.kind));
        return;
    }
    while (!m_frames.empty() && !m_outcome.stopped()) {
        if (m_outcome.stopRequested()) {
            m_outcome.stop(FileOperationStop::Stopped, stoppedMessage());
            break;
        }
        Frame &frame = m_frames.back();
        if (!frame.listed) {
            frame.listed = true;
            DWORD error = 0;
            if (!list(frame, error)) {
                frame.entries.clear();
                if (m_remove)
                    fail(m_path, 0, error);
                else
                    obstacle(m_path, qt_error_string(int(error)), error);
            }
        } else if (frame.next < frame.entries.size()) {
            const Entry entry = frame.entries[frame.next++];
            visit(entry, frame.names.substr(entry.nameOffset, entry.nameLength));
        } else {
            leave();
        }
    }
}

void TreeWalk::visit(const Entry &entry, const std::wstring &name)
{
    const std::size_t parentLength = m_path.size();
    m_path += L'\\';
    m_path += name;
    if (entry.look.kind == EntryKind::Folder) {
        if (enter(entry.look, false))
            return;   // the path stays the new folder's
    } else if (!m_remove) {
        if (entry.look.attributes & FILE_ATTRIBUTE_READONLY)
            obstacle(m_path, readOnlyReason(), ERROR_ACCESS_DENIED);
        m_outcome.checked(false, entry.look.size);
    } else {
        DWORD error = 0;
        if (removeEntry(m_path, entry.look, error))
            m_outcome.removedFile(entry.look.size);
        else if (!isGone(error))
            fail(m_path, entry.look.attributes, error);
    }
    m_path.resize(parentLength);
}

void TreeWalk::leave()
{
    ::CloseHandle(m_frames.back().pin);
    m_frames.pop_back();
    if (m_remove) {
        if (::RemoveDirectoryW(m_path.c_str())) {
            m_outcome.removedFolder();
            if (m_frames.empty())
                m_outcome.result().itemRemoved = true;
        } else {
            const DWORD error = ::GetLastError();
            if (!isGone(error))
                fail(m_path, 0, error);
            else if (m_frames.empty())
                m_outcome.result().itemRemoved = true;
        }
    }
    if (!m_frames.empty())
        m_path.resize(m_frames.back().pathLength);
}

// SHFileOperationW's own return codes (the DE_ values), which are not Win32
// error codes; anything else is one.
QString shellErrorText(int code)
{
    switch (code) {
    case 0x74:
        return tr("It is the root folder of a drive");
    case 0x75:
        return tr("The operation was cancelled");
    case 0x78:
        return tr("Security settings denied access to it");
    case 0x79:
    case 0x81:
    case 0xB7:
        return tr("Its path is too long");
    case 0x7C:
    case 0x402:
        return tr("The path is not valid, or it is no longer there");
    case 0x85:
        return tr("It is too large");
    case 0x86:
    case 0x87:
    case 0x88:
        return tr("It is on read-only media");
    default:
        return qt_error_string(code);
    }
}

QString binMessage(const char *text, const QString &path)
{
    return tr(text).arg(path);
}

} // namespace

} // namespace Win
} // namespace FileOps

using namespace FileOps;
using namespace FileOps::Win;

bool captureFileIdentity(const QByteArray &path, FileIdentity &identity, int *error)
{
    Item item;
    DWORD code = 0;
    if (!openItem(path, item, code)) {
        if (error)
            *error = int(code);
        return false;
    }
    identity = {};
    identity.kind = item.look.kind;
    return true;
}

QString identityProblem(const QByteArray &path, const FileIdentity &identity)
{
    TFileOperationResult result;
    const TFileOperationOptions options;
    Outcome outcome(options, result);
    Item item;
    checkItem(outcome, path, identity, item);
    return result.message;
}

TFileOperationResult deletePermanently(const QByteArray &path, const FileIdentity &identity,
                                       const TFileOperationOptions &options)
{
    TFileOperationResult result;
    Outcome outcome(options, result);
    Item item;
    if (!checkItem(outcome, path, identity, item))
        return result;
    if (item.look.kind != EntryKind::Folder) {
        if (options.beforeAction)
            options.beforeAction();
        DWORD error = 0;
        if (removeEntry(item.path, item.look, error)) {
            result.itemRemoved = true;
            outcome.removedFile(item.look.kind == EntryKind::Link ? 0 : item.look.size);
        } else if (isGone(error)) {
            outcome.stop(FileOperationStop::Vanished, vanishedMessage(item.shownPath));
        } else {
            const QString reason = removalReason(item.look.attributes, error);
            outcome.addFailure(item.shownPath, reason, int(error));
            outcome.stop(FileOperationStop::Failed, failedMessage(item.shownPath, reason));
        }
        outcome.reportProgress();
        return result;
    }
    if (options.checkFirst) {
        {
            TreeWalk check(outcome, false);
            check.run(item);
        }
        if (!outcome.stopped() && !result.failures.isEmpty())
            outcome.stop(FileOperationStop::Refused, refusedMessage(item.shownPath));
        if (outcome.stopped()) {
            qCDebug(lcFileOps) << "not deleted:" << result.message;
            return result;
        }
        outcome.checkDone();
    }
    if (options.beforeAction)
        options.beforeAction();
    {
        TreeWalk removal(outcome, true);
        removal.run(item);
    }
    outcome.reportProgress();
    if (outcome.stopped())
        qCDebug(lcFileOps) << "deleting stopped:" << result.message << result.removedFiles << "files and"
                           << result.removedFolders << "folders removed";
    return result;
}

TFileOperationResult moveToTrash(const QByteArray &path, const FileIdentity &identity,
                                 const TFileOperationOptions &options)
{
    TFileOperationResult result;
    Outcome outcome(options, result);
    Item item;
    if (!checkItem(outcome, path, identity, item))
        return result;
    if (item.look.kind == EntryKind::Link && (item.look.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Whether the shell moves such a link or what it points to is not
        // known for every kind of reparse point; deleting removes the link only.
        outcome.stop(FileOperationStop::NotTrashable,
                     binMessage("\"%1\" is a link to a folder, which is not moved to the Recycle Bin so that what "
                                "it points to is never touched. Deleting it removes only the link. Nothing was "
                                "changed.",
                                item.shownPath));
        return result;
    }
    // The shell takes no "\\?\" paths, so a longer path cannot be given to it.
    const std::wstring plain = item.shownPath.toStdWString();
    if (plain.size() >= MAX_PATH) {
        outcome.stop(FileOperationStop::NotTrashable,
                     binMessage("\"%1\" cannot be moved to the Recycle Bin: its path is longer than the %2 "
                                "characters the Recycle Bin takes. Nothing was changed.",
                                item.shownPath)
                         .arg(MAX_PATH - 1));
        return result;
    }
    // Where there is no Recycle Bin (network shares, removable drives) the
    // shell would delete the item for good without asking.
    std::wstring root = plain.substr(0, plain.rfind(L'\\') + 1);
    wchar_t volume[MAX_PATH] = {};
    if (::GetVolumePathNameW(plain.c_str(), volume, MAX_PATH))
        root = volume;
    if (::GetDriveTypeW(root.c_str()) != DRIVE_FIXED) {
        outcome.stop(FileOperationStop::NoTrash,
                     binMessage("\"%1\" cannot be moved to the Recycle Bin: its drive has no Recycle Bin. Nothing "
                                "was changed.",
                                item.shownPath));
        return result;
    }
    if (options.beforeAction)
        options.beforeAction();
    // The shell works by path; its folder is let go so as not to stand in its way.
    ::CloseHandle(item.parentPin);
    item.parentPin = INVALID_HANDLE_VALUE;

    std::wstring from = plain;
    from.push_back(L'\0');
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // FOF_WANTNUKEWARNING: should the shell still find that the item cannot
    // go to the Recycle Bin (too large for it), it asks before deleting it
    // for good instead of doing so silently, as FOF_NOCONFIRMATION alone lets it.
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_WANTNUKEWARNING;
    const int code = ::SHFileOperationW(&operation);

    Look now;
    DWORD error = 0;
    const bool stillThere = lookAt(item.path, now, error) || !isGone(error);
    if (code == 0 && !operation.fAnyOperationsAborted && !stillThere) {
        result.itemRemoved = true;
    } else if (operation.fAnyOperationsAborted) {
        result.itemRemoved = !stillThere;
        outcome.stop(FileOperationStop::Cancelled,
                     binMessage("Moving \"%1\" to the Recycle Bin was cancelled.", item.shownPath));
    } else if (code != 0 && !stillThere) {
        outcome.addFailure(item.shownPath, shellErrorText(code), code);
        outcome.stop(FileOperationStop::Vanished, vanishedMessage(item.shownPath));
    } else {
        const QString reason = code != 0 ? shellErrorText(code) : tr("It is still there");
        outcome.addFailure(item.shownPath, reason, code);
        outcome.stop(FileOperationStop::Failed,
                     binMessage("\"%1\" could not be moved to the Recycle Bin: %2", item.shownPath).arg(reason));
    }
    if (!result.ok())
        qCDebug(lcFileOps) << "not moved to the Recycle Bin:" << result.message << code;
    outcome.reportProgress();
    return result;
}

QString trashName()
{
    return QCoreApplication::translate("FileOperations", "Recycle Bin");
}

} // namespace DiskUsageGlobal
