// SPDX-License-Identifier: GPL-3.0-or-later
// The folder enumeration on Windows: each folder is opened by its "\\?\" path,
// so a tree deeper than MAX_PATH is counted whole and names the Win32 layer
// would change (trailing dots or spaces, reserved device names) are used as they
// are, and listed with GetFileInformationByHandleEx, which gives every entry's
// size, size on disk and file ID in one call per buffer of entries;
// FindFirstFileExW lists where a file system refuses that.
#include "direnum.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <thread>
#include <vector>

#include <windows.h>

#include "direnum_prefetch_p.h"
#include "direnum_win_p.h"
#include "filenames_win.h"
#include "processors.h"

namespace DiskUsageGlobal {
namespace WinEnum {

bool isPlaceholderTag(quint32 tag)
{
    // IO_REPARSE_TAG_CLOUD and its sixteen variants IO_REPARSE_TAG_CLOUD_1 to _F
    // differ only in bits 12 to 15.
    return (tag & 0xFFFF0FFFu) == 0x9000001Au;
}

bool isFolderLink(quint32 attributes, quint32 reparseTag)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        && !isPlaceholderTag(reparseTag);
}

std::wstring extendedPath(const std::wstring &given)
{
    std::wstring path = given;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) {
        // Already in the form the system takes as it is.
    } else if (path.rfind(L"\\\\", 0) == 0) {
        path = L"\\\\?\\UNC\\" + path.substr(2);
    } else {
        const bool absolute = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
        if (path.size() == 2 && path[1] == L':') {
            path += L'\\';
        } else if (!absolute) {
            const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
            if (needed > 0) {
                std::wstring full(needed, L'\0');
                const DWORD written = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
                if (written > 0 && written < needed) {
                    full.resize(written);
                    path = full;
                }
            }
        }
        path = path.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + path.substr(2) : L"\\\\?\\" + path;
    }
    while (path.size() > 4 && path.back() == L'\\')
        path.pop_back();
    return path;
}

std::wstring openingPath(const std::wstring &extended)
{
    bool root = false;
    if (extended.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        // \\?\UNC\server\share: a share's root folder.
        const std::size_t share = extended.find(L'\\', 8);
        root = share != std::wstring::npos && share + 1 < extended.size()
            && extended.find(L'\\', share + 1) == std::wstring::npos;
    } else if (extended.rfind(L"\\\\?\\", 0) == 0) {
        // \\?\C: or \\?\Volume{...}: a volume's root folder.
        root = extended.size() > 4 && extended.find(L'\\', 4) == std::wstring::npos;
    }
    return root ? extended + L'\\' : extended;
}

bool refusesFileIdListing(quint32 error)
{
    switch (error) {
    case ERROR_INVALID_PARAMETER:   // the information class is unknown to the file system
    case ERROR_INVALID_LEVEL:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:   // not implemented by the file system or its redirector
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_NOT_SUPPORTED_ON_SBS:
        return true;
    default:
        return false;
    }
}

namespace {

std::atomic<quint64> nextFolderId{kTopFolderId + 1};
std::atomic<ListingCall> currentListingCall{ListingCall::FileIdListing};

// Why a listing ends before the system's last entry, asked before each entry is added.
enum class Cutoff { None, Stopped, Overflow, TooBig };

Cutoff cutoffBefore(const TDirListing &listing, const std::atomic_bool *stop, std::size_t byteLimit)
{
    if (stop && stop->load(std::memory_order_relaxed))
        return Cutoff::Stopped;
    if (listing.names.size() > 0xF0000000u)
        return Cutoff::Overflow;   // beyond what a listing can index
    if (byteLimit && listing.entries.capacity() * sizeof(TDirEntry) + listing.names.capacity() > byteLimit)
        return Cutoff::TooBig;
    return Cutoff::None;
}

// How a listing that ended at a cutoff, or at the system's error, went.
TListResult outcome(Cutoff cutoff, DWORD error, bool *tooBig)
{
    switch (cutoff) {
    case Cutoff::Stopped:
        return {};
    case Cutoff::TooBig:
        if (tooBig)
            *tooBig = true;
        return {};
    case Cutoff::Overflow:
        return {TFolderState::PartlyRead, int(ERROR_BUFFER_OVERFLOW)};
    case Cutoff::None:
        break;
    }
    // The listing broke off (a network folder gone, a damaged folder): what was
    // read stays, and the folder says it was read only in part.
    if (error != ERROR_NO_MORE_FILES)
        return {TFolderState::PartlyRead, int(error)};
    return {};
}

bool isDotOrDotDot(const wchar_t *name, std::size_t length)
{
    return length >= 1 && length <= 2 && name[0] == L'.' && (length == 1 || name[1] == L'.');
}

// An entry as either listing reports it.
struct ListedEntry
{
    const wchar_t *name = nullptr;
    std::size_t nameLength = 0;
    DWORD attributes = 0;
    quint32 reparseTag = 0;   // when the attributes hold FILE_ATTRIBUTE_REPARSE_POINT
    quint64 size = 0;
    quint64 sizeOnDisk = 0;
    TFileTime lastAccess = 0;
    quint64 volume = 0;   // the serial number, with fileId a file's identity
    quint64 fileId = 0;
};

void append(TDirListing &listing, const ListedEntry &listed)
{
    const std::size_t offset = listing.names.size();
    WinNames::appendUtf8(listed.name, listed.nameLength, listing.names);
    const std::size_t length = listing.names.size() - offset;
    listing.names.push_back('\0');
    TDirEntry &entry = listing.entries.emplace_back();
    entry.nameOffset = quint32(offset);
    entry.nameLength = quint32(length);
    entry.sizeOnDisk = listed.sizeOnDisk;
    entry.lastAccess = listed.lastAccess;
    if (listed.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        entry.isFolder = true;
        entry.kind = EntryKind::Folder;
        entry.isFolderLink = isFolderLink(listed.attributes, listed.reparseTag);
        if (!entry.isFolderLink) {
            entry.device = kWalkDevice;
            entry.inode = nextFolderId.fetch_add(1, std::memory_order_relaxed);
            if (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                entry.inode |= kPlaceholderFolderBit;   // not a link, so a synced folder's placeholder
        }
    } else {
        // A file's reparse point (a cloud placeholder, a deduplicated file)
        // is a file of the size the listing gives; it is never opened.
        entry.size = listed.size;
        entry.device = listed.volume;
        entry.inode = listed.fileId;
        if ((listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && listed.reparseTag == IO_REPARSE_TAG_SYMLINK)
            entry.kind = EntryKind::Link;
    }
}

// The cluster size of the volume that holds the folder at an extended path;
// 0 when the system does not say.
quint64 clusterBytes(const std::wstring &folder)
{
    const std::wstring path = openingPath(folder);
    std::wstring volume(path.size() + 2, L'\0');
    if (!::GetVolumePathNameW(path.c_str(), volume.data(), DWORD(volume.size())))
        return 0;
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (!::GetDiskFreeSpaceW(volume.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return 0;
    return quint64(sectorsPerCluster) * bytesPerSector;
}

// Lists with FindFirstFileExW, which every file system answers but which gives
// neither sizes on disk nor file IDs: a file then takes its size in whole
// clusters, and carries no identity.
TListResult listWithFindFiles(const std::wstring &folder, VolumeFacts &volume, TDirListing &listing,
                              const std::atomic_bool *stop, std::size_t byteLimit, bool *tooBig)
{
    std::wstring pattern = folder;
    pattern += L"\\*";
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return TListResult::failed(int(::GetLastError()));
    if (volume.clusterBytes == VolumeFacts::kUnknown)
        volume.clusterBytes = clusterBytes(folder);
    const quint64 cluster = volume.clusterBytes;
    Cutoff cutoff = Cutoff::None;
    for (bool more = true; more; more = ::FindNextFileW(find, &data)) {
        const std::size_t nameLength = ::wcsnlen(data.cFileName, MAX_PATH);
        if (isDotOrDotDot(data.cFileName, nameLength))
            continue;
        cutoff = cutoffBefore(listing, stop, byteLimit);
        if (cutoff != Cutoff::None)
            break;
        ListedEntry listed;
        listed.name = data.cFileName;
        listed.nameLength = nameLength;
        listed.attributes = data.dwFileAttributes;
        // The tag is in dwReserved0 when the entry is a reparse point.
        listed.reparseTag = quint32(data.dwReserved0);
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            listed.size = (quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            listed.sizeOnDisk = cluster ? (listed.size + cluster - 1) / cluster * cluster : 0;
        }
        listed.lastAccess = (quint64(data.ftLastAccessTime.dwHighDateTime) << 32) | data.ftLastAccessTime.dwLowDateTime;
        append(listing, listed);
    }
    // FindNextFileW's last failure says whether the listing ended or broke off.
    const DWORD error = cutoff == Cutoff::None ? ::GetLastError() : DWORD(ERROR_NO_MORE_FILES);
    ::FindClose(find);
    return outcome(cutoff, error, tooBig);
}

HANDLE openFolder(const std::wstring &path, bool throughLink)
{
    // Listing is all it is opened for; others may go on changing and deleting
    // what is in it.
    return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (throughLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

quint64 volumeSerial(HANDLE folder)
{
    DWORD serial = 0;
    return ::GetVolumeInformationByHandleW(folder, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) ? serial : 0;
}

} // namespace

void setListingCall(ListingCall call)
{
    currentListingCall.store(call, std::memory_order_relaxed);
}

ListingCall listingCall()
{
    return currentListingCall.load(std::memory_order_relaxed);
}

TListResult listFolder(const std::wstring &folder, FolderRole role, VolumeFacts &volume, TDirListing &listing,
                       std::vector<char> &buffer, const std::atomic_bool *stop, std::size_t byteLimit, bool *tooBig)
{
    if (listingCall() == ListingCall::FindFiles)
        return listWithFindFiles(folder, volume, listing, stop, byteLimit, tooBig);
    const HANDLE handle = openFolder(openingPath(folder), role != FolderRole::Subfolder);
    // Where the folder cannot be opened so, FindFirstFileExW says why as it
    // always has (or lists it, on a file system that takes only it).
    if (handle == INVALID_HANDLE_VALUE)
        return listWithFindFiles(folder, volume, listing, stop, byteLimit, tooBig);
    if (volume.serial == VolumeFacts::kUnknown)
        volume.serial = volumeSerial(handle);

    if (buffer.size() < kListingBufferBytes)
        buffer.resize(kListingBufferBytes);
    FILE_INFO_BY_HANDLE_CLASS infoClass = FileIdBothDirectoryRestartInfo;
    bool first = true;
    bool replaced = false;
    DWORD error = ERROR_NO_MORE_FILES;
    Cutoff cutoff = Cutoff::None;
    while (cutoff == Cutoff::None && !replaced) {
        if (!::GetFileInformationByHandleEx(handle, infoClass, buffer.data(), DWORD(buffer.size()))) {
            error = ::GetLastError();
            break;
        }
        infoClass = FileIdBothDirectoryInfo;
        first = false;
        for (std::size_t offset = 0;;) {
            const auto *info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(buffer.data() + offset);
            const std::size_t nameLength = info->FileNameLength / sizeof(wchar_t);
            // For a reparse point the listing puts its tag where the size of
            // extended attributes would be.
            const quint32 tag = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? quint32(info->EaSize) : 0;
            if (isDotOrDotDot(info->FileName, nameLength)) {
                // "." is the folder itself: opened as it is, a link that has
                // taken the folder's place shows as one, and what it holds is
                // not the folder's.
                if (nameLength == 1 && role == FolderRole::Subfolder
                    && isFolderLink(info->FileAttributes | FILE_ATTRIBUTE_DIRECTORY, tag)) {
                    replaced = true;
                    break;
                }
            } else {
                cutoff = cutoffBefore(listing, stop, byteLimit);
                if (cutoff != Cutoff::None)
                    break;
                ListedEntry listed;
                listed.name = info->FileName;
                listed.nameLength = nameLength;
                listed.attributes = info->FileAttributes;
                listed.reparseTag = tag;
                listed.size = quint64(info->EndOfFile.QuadPart);
                listed.sizeOnDisk = quint64(info->AllocationSize.QuadPart);
                listed.lastAccess = quint64(info->LastAccessTime.QuadPart);
                listed.volume = volume.serial;
                listed.fileId = quint64(info->FileId.QuadPart);
                append(listing, listed);
            }
            if (info->NextEntryOffset == 0 || offset + info->NextEntryOffset >= buffer.size())
                break;
            offset += info->NextEntryOffset;
        }
    }
    ::CloseHandle(handle);
    if (replaced) {
        listing.clear();
        return TListResult::skipped(TFolderState::Replaced);
    }
    if (first) {
        // A file system that refuses the call, or a file where a folder was
        // (which FindFirstFileExW reports as it always has).
        if (refusesFileIdListing(error))
            return listWithFindFiles(folder, volume, listing, stop, byteLimit, tooBig);
        // Not even "." and "..": a drive's root on a file system that has neither, empty.
        if (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND)
            return {};
        return TListResult::failed(int(error));
    }
    return outcome(cutoff, error, tooBig);
}

namespace {

// The single-threaded walk: it keeps the current folder's extended path and
// lists each folder from it when the walk enters. The prefetching enumeration
// follows the walk with it and lists through it what no thread fetched.
class Enumerator final : public Prefetch::FollowingEnumerator
{
public:
    explicit Enumerator(const TDirEnumeratorOptions &options) : m_beforeOpen(options.beforeOpen) {}

    TListResult openTop(const QByteArray &path, TDirListing &listing) override
    {
        listing.clear();
        m_levels.clear();
        m_volume = {};
        std::wstring given;
        WinNames::appendUtf16(std::string_view(path.constData(), std::size_t(path.size())), given);
        m_path = extendedPath(given);
        return list(listing);
    }

    TListResult enter(const TDirListing &parent, std::size_t entryIndex, TDirListing &listing) override
    {
        listing.clear();
        const TListResult entered = enterLazily(parent, entryIndex);
        if (!entered.listed())
            return entered;
        if (m_beforeOpen)
            m_beforeOpen(parent.name(parent.entries[entryIndex]));
        return list(listing);
    }

    TListResult enterLazily(const TDirListing &parent, std::size_t entryIndex) override
    {
        const TDirEntry &entry = parent.entries[entryIndex];
        // A link is never followed: the folder it points at is either walked
        // where it really is or lies outside the scanned tree.
        const bool enterable = entry.isFolder && !entry.isFolderLink;
        m_levels.push_back({m_path.size(), enterable, subfolderRole(entry.inode)});
        m_path += L'\\';
        WinNames::appendUtf16(parent.name(entry), m_path);
        return enterable ? TListResult() : TListResult::skipped(TFolderState::FolderLink);
    }

    // Listings here give every folder's identity: none is left to be looked at.
    TListResult identify(const TFolderLook &) override { return {}; }

    TListResult listCurrent(TDirListing &listing) override
    {
        listing.clear();
        if (m_levels.empty() || !m_levels.back().enterable)
            return TListResult::skipped(TFolderState::FolderLink);
        return list(listing);
    }

    void leave() override
    {
        if (m_levels.empty())
            return;
        m_path.resize(m_levels.back().parentLength);
        m_levels.pop_back();
    }

    void endWalk() override
    {
        m_path.clear();
        m_path.shrink_to_fit();
        m_levels.clear();
    }

    quint64 rootDevice() const override { return kWalkDevice; }
    quint32 rootMountId() const override { return 0; }
    quint64 rootInode() const override { return kTopFolderId; }
    Prefetch::FolderHandle openTopAgain() const override;

private:
    TListResult list(TDirListing &listing)
    {
        return listFolder(m_path, m_levels.empty() ? FolderRole::Scanned : m_levels.back().role, m_volume, listing,
                          m_buffer, stopFlag());
    }

    // An entered folder.
    struct Level
    {
        std::size_t parentLength = 0;   // m_path's length before it was entered
        bool enterable = false;         // not a link
        FolderRole role = FolderRole::Subfolder;
    };

    std::wstring m_path;
    std::vector<Level> m_levels;
    VolumeFacts m_volume;   // the scanned folder's
    std::function<void(std::string_view)> m_beforeOpen;
    std::vector<char> m_buffer;   // the listings' entries as the system gives them
};

} // namespace
} // namespace WinEnum

TThreadTimes threadTimes()
{
    // Windows does not say how long a thread waited for a processor.
    TThreadTimes times;
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user))
        return times;
    const auto ticks = [](const FILETIME &time) {
        return (qint64(time.dwHighDateTime) << 32) | qint64(time.dwLowDateTime);
    };
    times.running = (ticks(kernel) + ticks(user)) * 100;   // FILETIME counts 100 ns
    return times;
}

int usableProcessors()
{
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask) && processMask != 0)
        return int(std::bitset<64>(quint64(processMask)).count());
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

namespace Prefetch {

// A folder to list, by its extended path: it is opened only while it is
// listed, so the folders queued ahead of the walk hold no handles, and a path
// past MAX_PATH still opens.
class OpenFolder
{
public:
    OpenFolder(std::wstring folderPath, WinEnum::FolderRole folderRole, const WinEnum::VolumeFacts &folderVolume)
        : path(std::move(folderPath))
        , role(folderRole)
        , volume(folderVolume)
    {
    }
    const std::wstring path;
    const WinEnum::FolderRole role;
    const WinEnum::VolumeFacts volume;   // what the walk knew of it when it was queued
};

std::unique_ptr<FollowingEnumerator> createFollowingEnumerator(const TDirEnumeratorOptions &options)
{
    return std::make_unique<WinEnum::Enumerator>(options);
}

std::size_t FolderLister::longestPath()
{
    // What an extended path may hold; a longer one cannot be listed at all.
    return 32000;
}

FolderHandle FolderLister::open(const OpenFolder *parent, const OpenFolder &top, const char *name, quint64,
                                quint64 inode, TFolderLook &)
{
    // Links are never queued (they carry no identity), so the folder reached
    // by name is the folder listed; one that has gone fails to list, and one
    // that a link has replaced is not followed.
    std::wstring path = parent ? parent->path : top.path;
    path += L'\\';
    const std::size_t start = path.size();
    WinNames::appendUtf16(std::string_view(name), path);
    if (!parent)
        std::replace(path.begin() + std::ptrdiff_t(start), path.end(), L'/', L'\\');
    return std::make_shared<OpenFolder>(std::move(path), WinEnum::subfolderRole(inode), top.volume);
}

ListOutcome FolderLister::list(OpenFolder &folder, TDirListing &listing, std::vector<char> &buffer,
                               const std::atomic_bool *stop, std::size_t byteLimit)
{
    listing.clear();
    bool tooBig = false;
    WinEnum::VolumeFacts volume = folder.volume;
    const TListResult result = WinEnum::listFolder(folder.path, folder.role, volume, listing, buffer, stop, byteLimit,
                                                   &tooBig);
    if (tooBig)
        return ListOutcome::TooBig;
    switch (result.state) {
    case TFolderState::Listed:
        return ListOutcome::Listed;
    case TFolderState::PartlyRead:
        return ListOutcome::PartlyRead;
    default:
        return ListOutcome::Failed;
    }
}

bool FolderLister::prepareThread(const OpenFolder &)
{
    // Below the walk and the desktop: more threads than processors would
    // otherwise take the walk's processor as often as each other's.
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    // An open folder is its path: nothing is held open.
    return true;
}

} // namespace Prefetch

Prefetch::FolderHandle WinEnum::Enumerator::openTopAgain() const
{
    if (m_path.empty())
        return nullptr;
    const std::size_t topLength = m_levels.empty() ? m_path.size() : m_levels.front().parentLength;
    return std::make_shared<Prefetch::OpenFolder>(m_path.substr(0, topLength), FolderRole::Scanned, m_volume);
}

} // namespace DiskUsageGlobal
