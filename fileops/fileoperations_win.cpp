// SPDX-License-Identifier: GPL-3.0-or-later
// The file operations on Windows: DeleteFileW and RemoveDirectoryW on "\\?\"
// paths, so that trees deeper than MAX_PATH are deleted whole; a reparse
// point (a symbolic link, a junction, a volume mount point) is removed as
// itself and never entered, except the cloud-file placeholders that stand for
// a synced folder's own contents, which the scan walks like any folder. Every
// folder on the walk's path is held open without FILE_SHARE_DELETE while its
// entries are removed: nobody can rename or replace it meanwhile, so a path
// given to the system leads where the walk looked. And an entry is removed
// only when opening it by its path reaches the entry itself (the system puts
// what it opened in the entry's folder, under the entry's name): under Wine a Unix symbolic link is opened,
// removed and even listed as what it points to, so a link to a file looks
// like that file, and DeleteFileW or RemoveDirectoryW on a link would remove
// its target. Such an entry is reported and left. The Recycle Bin is the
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
    look = lookFrom(data.dwFileAttributes, data.dwReserved0, (quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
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

// Where an open entry is: its volume and its path below the volume's root
// (\dir\name), as the system tells them for the handle; and, for the
// message about an entry that leads elsewhere, its whole path.
struct Whereabouts
{
    DWORD volume = 0;
    std::wstring path;
    std::wstring shownPath;
};

// The path the system gives for what handle has open, in the "\\?\" form;
// "" when it gives none (Wine gives none for a path longer than MAX_PATH).
std::wstring finalPathOf(HANDLE handle)
{
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    return path;
}

bool whereaboutsOf(HANDLE handle, Whereabouts &where)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(handle, &information))
        return false;
    // FileNameInfo, unlike the final path, has no length limit under Wine.
    thread_local std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), DWORD(buffer.size())))
        return false;
    const auto *name = reinterpret_cast<const FILE_NAME_INFO *>(buffer.data());
    where.volume = information.dwVolumeSerialNumber;
    where.path.assign(name->FileName, name->FileNameLength / sizeof(wchar_t));
    return true;
}

bool samePath(const std::wstring &a, const std::wstring &b)
{
    return ::CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether where is the entry named name in the folder at folder.
bool isEntryOf(const Whereabouts &where, const Whereabouts &folder, const std::wstring &name)
{
    const std::wstring expected = folder.path.empty() || folder.path.back() == L'\\' ? folder.path + name
                                                                                     : folder.path + L'\\' + name;
    return !folder.path.empty() && where.volume == folder.volume && samePath(where.path, expected);
}

// The flags that open a folder or file, and with linkItself a link as the
// link where the system can (not under Wine).
DWORD openFlags(bool linkItself)
{
    return FILE_FLAG_BACKUP_SEMANTICS | (linkItself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
}

// Where the system gets when it opens path (with linkItself, a link as the
// link where it can); false with error set when it cannot be opened. When
// folder and name are given and it is not that entry, where.shownPath says
// where it is.
bool reached(const std::wstring &path, bool linkItself, Whereabouts &where, DWORD &error,
             const Whereabouts *folder = nullptr, const std::wstring &name = {})
{
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        openFlags(linkItself), nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return false;
    }
    const bool known = whereaboutsOf(handle, where);
    error = known ? 0 : ::GetLastError();
    if (known && folder && !isEntryOf(where, *folder, name)) {
        where.shownPath = finalPathOf(handle);
        if (where.shownPath.empty())
            where.shownPath = where.path;
    }
    ::CloseHandle(handle);
    return known;
}

enum class Reach { Itself, Elsewhere, Gone, Unknown };

// Whether opening path reaches the entry named name in folder; where it gets
// instead in *where, why it could not be opened in error.
Reach reach(const std::wstring &path, const Whereabouts &folder, const std::wstring &name, Whereabouts &where,
            DWORD &error)
{
    if (!reached(path, true, where, error, &folder, name))
        return isGone(error) ? Reach::Gone : Reach::Unknown;
    return isEntryOf(where, folder, name) ? Reach::Itself : Reach::Elsewhere;
}

QString leadsElsewhereReason(const Whereabouts &where)
{
    return tr("It leads to \"%1\": removing it would remove that instead").arg(shown(where.shownPath));
}

// A folder held open so that it cannot be renamed, moved or deleted by anyone
// else while the handle is open (no FILE_SHARE_DELETE); listing access, as a
// handle without any read, write or delete access takes no part in sharing.
// With linkItself a link there is opened as the link, where the system can.
HANDLE pinFolder(const std::wstring &path, bool linkItself)
{
    return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, openFlags(linkItself), nullptr);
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
    Whereabouts parent;   // where its folder is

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
    // listed still allows its entries to be removed. Opened where its path
    // leads: the folder the user scanned may well be a link.
    item.parentPin = pinFolder(parent, false);
    DWORD parentError = 0;
    if (item.parentPin == INVALID_HANDLE_VALUE || !whereaboutsOf(item.parentPin, item.parent))
        reached(parent, false, item.parent, parentError);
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
    Whereabouts where;
    std::size_t pathLength = 0;
    std::wstring names;
    std::vector<Entry> entries;
    std::size_t next = 0;
    bool listed = false;
};

class TreeWalk
{
public:
    TreeWalk(Outcome &outcome, bool remove)
        : m_outcome(outcome)
        , m_remove(remove)
    {
    }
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
    void failWith(const std::wstring &path, const QString &reason, DWORD error);
    void obstacle(const std::wstring &path, const QString &reason, DWORD error);
    // An entry at m_path that is not a folder to walk (a file, or a link):
    // counted when looking over, removed when deleting; either only when
    // opening it by its path reaches it itself.
    void take(const Look &look, const std::wstring &name);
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
    Whereabouts m_itemFolder;   // where the item's folder is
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

void TreeWalk::failWith(const std::wstring &path, const QString &reason, DWORD error)
{
    m_outcome.addFailure(shown(path), reason, int(error));
    m_outcome.stop(FileOperationStop::Failed, failedMessage(shown(path), reason));
}

void TreeWalk::take(const Look &look, const std::wstring &name)
{
    Whereabouts where;
    DWORD error = 0;
    switch (reach(m_path, m_frames.back().where, name, where, error)) {
    case Reach::Gone:
        return;
    case Reach::Unknown:
        if (m_remove)
            fail(m_path, look.attributes, error);
        else
            obstacle(m_path, qt_error_string(int(error)), error);
        return;
    case Reach::Elsewhere:
        if (m_remove)
            failWith(m_path, leadsElsewhereReason(where), 0);
        else
            obstacle(m_path, leadsElsewhereReason(where), 0);
        return;
    case Reach::Itself:
        break;
    }
    if (!m_remove) {
        if (look.attributes & FILE_ATTRIBUTE_READONLY)
            obstacle(m_path, readOnlyReason(), ERROR_ACCESS_DENIED);
        m_outcome.checked(false, look.size);
    } else if (removeEntry(m_path, look, error)) {
        m_outcome.removedFile(look.size);
    } else if (!isGone(error)) {
        fail(m_path, look.attributes, error);
    }
}

bool TreeWalk::enter(const Look &look, bool item)
{
    const HANDLE pin = pinFolder(m_path, true);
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
    const std::wstring name = m_path.substr(m_path.rfind(L'\\') + 1);
    const Whereabouts &folder = item ? m_itemFolder : m_frames.back().where;
    Whereabouts where;
    const Look now = lookFrom(attributes, tag, 0);
    if (now.kind != EntryKind::Folder || !whereaboutsOf(pin, where) || !isEntryOf(where, folder, name)) {
        // A link after all: one made since the listing, or one the system
        // opens as what it points to.
        ::CloseHandle(pin);
        m_nowLink = now;
        m_nowLink.kind = EntryKind::Link;
        if (!item)
            take(now, name);
        return false;
    }
    Frame &frame = m_frames.emplace_back();
    frame.pin = pin;
    frame.where = std::move(where);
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
    m_itemFolder = item.parent;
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
    if (entry.look.kind != EntryKind::Folder)
        take(entry.look, name);
    else if (enter(entry.look, false))
        return;   // the path stays the new folder's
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

Reach reachItem(const Item &item, Whereabouts &where, DWORD &error)
{
    return reach(item.path, item.parent, item.path.substr(item.nameStart), where, error);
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
        Whereabouts where;
        DWORD error = 0;
        const Reach reaches = reachItem(item, where, error);
        if (reaches == Reach::Elsewhere) {
            outcome.addFailure(item.shownPath, leadsElsewhereReason(where), 0);
            outcome.stop(FileOperationStop::Failed, failedMessage(item.shownPath, leadsElsewhereReason(where)));
        } else if (reaches == Reach::Itself && removeEntry(item.path, item.look, error)) {
            result.itemRemoved = true;
            outcome.removedFile(item.look.size);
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
    Whereabouts where;
    DWORD error = 0;
    switch (reachItem(item, where, error)) {
    case Reach::Itself:
        break;
    case Reach::Gone:
        outcome.stop(FileOperationStop::Vanished, vanishedMessage(item.shownPath));
        return result;
    case Reach::Unknown:
        outcome.addFailure(item.shownPath, qt_error_string(int(error)), int(error));
        outcome.stop(FileOperationStop::Failed,
                     binMessage("\"%1\" could not be moved to the Recycle Bin: %2", item.shownPath)
                         .arg(qt_error_string(int(error))));
        return result;
    case Reach::Elsewhere:
        outcome.stop(FileOperationStop::NotTrashable,
                     binMessage("\"%1\" leads to \"%2\", which the Recycle Bin could take instead. Nothing was "
                                "changed.",
                                item.shownPath)
                         .arg(shown(where.shownPath)));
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
    const bool stillThere = lookAt(item.path, now, error) || !isGone(error);
    if (!stillThere && code == 0 && !operation.fAnyOperationsAborted) {
        result.itemRemoved = true;
    } else if (!stillThere) {
        // Gone, but not by the shell's doing: someone else removed it first.
        outcome.addFailure(item.shownPath, code != 0 ? shellErrorText(code) : tr("The operation was cancelled"), code);
        outcome.stop(FileOperationStop::Vanished, vanishedMessage(item.shownPath));
    } else if (operation.fAnyOperationsAborted) {
        outcome.stop(FileOperationStop::Cancelled,
                     binMessage("Moving \"%1\" to the Recycle Bin was cancelled.", item.shownPath));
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
