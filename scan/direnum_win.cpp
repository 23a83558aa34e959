// SPDX-License-Identifier: GPL-3.0-or-later
// The folder enumeration on Windows: FindFirstFileExW over "\\?\" paths, so a
// tree deeper than MAX_PATH is counted whole, and names the Win32 layer would
// change (trailing dots or spaces, reserved device names) are used as they are.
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

namespace {

std::atomic<quint64> nextFolderId{kTopFolderId + 1};

} // namespace

TListResult listFolder(const std::wstring &folder, TDirListing &listing, const std::atomic_bool *stop,
                       std::size_t byteLimit, bool *tooBig)
{
    std::wstring pattern = folder;
    pattern += L"\\*";
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return TListResult::failed(int(::GetLastError()));
    DWORD error = ERROR_NO_MORE_FILES;
    for (bool more = true; more; more = ::FindNextFileW(find, &data)) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        const wchar_t *name = data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0')))
            continue;
        if (listing.names.size() > 0xF0000000u) {
            error = ERROR_BUFFER_OVERFLOW;   // beyond what a listing can index; stop here
            break;
        }
        if (byteLimit && listing.entries.capacity() * sizeof(TDirEntry) + listing.names.capacity() > byteLimit) {
            if (tooBig)
                *tooBig = true;
            break;
        }
        const std::size_t nameLength = ::wcsnlen(name, MAX_PATH);
        const std::size_t offset = listing.names.size();
        WinNames::appendUtf8(name, nameLength, listing.names);
        const std::size_t length = listing.names.size() - offset;
        listing.names.push_back('\0');
        TDirEntry &entry = listing.entries.emplace_back();
        entry.nameOffset = quint32(offset);
        entry.nameLength = quint32(length);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            entry.isFolder = true;
            entry.kind = EntryKind::Folder;
            // The tag is in dwReserved0 when the entry is a reparse point.
            entry.isFolderLink = isFolderLink(data.dwFileAttributes, quint32(data.dwReserved0));
            if (!entry.isFolderLink) {
                entry.device = kWalkDevice;
                entry.inode = nextFolderId.fetch_add(1, std::memory_order_relaxed);
            }
        } else {
            // A file's reparse point (a cloud placeholder, a deduplicated file)
            // is a file of the size the listing gives; it is never opened.
            entry.size = (quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && data.dwReserved0 == IO_REPARSE_TAG_SYMLINK)
                entry.kind = EntryKind::Link;
        }
        entry.lastAccess = (quint64(data.ftLastAccessTime.dwHighDateTime) << 32)
            | data.ftLastAccessTime.dwLowDateTime;
    }
    // FindNextFileW's last failure says whether the listing ended or broke off.
    if (error == ERROR_NO_MORE_FILES && !(stop && stop->load(std::memory_order_relaxed)) && !(tooBig && *tooBig))
        error = ::GetLastError();
    ::FindClose(find);
    // The listing broke off (a network folder gone, a damaged folder): what was
    // read stays, and the folder says it was read only in part.
    if (error != ERROR_NO_MORE_FILES)
        return {TFolderState::PartlyRead, int(error)};
    return {};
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
        m_lengths.clear();
        m_enterable.clear();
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
        m_lengths.push_back(m_path.size());
        m_path += L'\\';
        WinNames::appendUtf16(parent.name(entry), m_path);
        // A link is never followed: the folder it points at is either walked
        // where it really is or lies outside the scanned tree.
        const bool enterable = entry.isFolder && !entry.isFolderLink;
        m_enterable.push_back(enterable);
        return enterable ? TListResult() : TListResult::skipped(TFolderState::FolderLink);
    }

    TListResult listCurrent(TDirListing &listing) override
    {
        listing.clear();
        if (m_enterable.empty() || !m_enterable.back())
            return TListResult::skipped(TFolderState::FolderLink);
        return list(listing);
    }

    void leave() override
    {
        if (m_lengths.empty())
            return;
        m_path.resize(m_lengths.back());
        m_lengths.pop_back();
        m_enterable.pop_back();
    }

    void endWalk() override
    {
        m_path.clear();
        m_path.shrink_to_fit();
        m_lengths.clear();
        m_enterable.clear();
    }

    quint64 rootDevice() const override { return kWalkDevice; }
    quint32 rootMountId() const override { return 0; }
    quint64 rootInode() const override { return kTopFolderId; }
    Prefetch::FolderHandle openTopAgain() const override;

private:
    TListResult list(TDirListing &listing) { return listFolder(m_path, listing, stopFlag()); }

    std::wstring m_path;
    std::vector<std::size_t> m_lengths;   // m_path's length before each enter()
    std::vector<bool> m_enterable;        // per entered folder: not a link
    std::function<void(std::string_view)> m_beforeOpen;
};

} // namespace
} // namespace WinEnum

int usableProcessors()
{
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask) && processMask != 0)
        return int(std::bitset<64>(quint64(processMask)).count());
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

namespace Prefetch {

// A folder to list, by its extended path: listing by path is as cheap as from
// an open handle, and a path past MAX_PATH still opens.
class OpenFolder
{
public:
    explicit OpenFolder(std::wstring folderPath) : path(std::move(folderPath)) {}
    const std::wstring path;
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

FolderHandle FolderLister::open(const OpenFolder *parent, const OpenFolder &top, const char *name, quint64, quint64)
{
    // Links are never queued (they carry no identity), so the folder reached
    // by name is the folder listed; one that has gone fails to list.
    std::wstring path = parent ? parent->path : top.path;
    path += L'\\';
    const std::size_t start = path.size();
    WinNames::appendUtf16(std::string_view(name), path);
    if (!parent)
        std::replace(path.begin() + std::ptrdiff_t(start), path.end(), L'/', L'\\');
    return std::make_shared<OpenFolder>(std::move(path));
}

ListOutcome FolderLister::list(OpenFolder &folder, TDirListing &listing, std::vector<char> &,
                               const std::atomic_bool *stop, std::size_t byteLimit)
{
    listing.clear();
    bool tooBig = false;
    const TListResult result = WinEnum::listFolder(folder.path, listing, stop, byteLimit, &tooBig);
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

void FolderLister::prepareThread()
{
    // Below the walk and the desktop: more threads than processors would
    // otherwise take the walk's processor as often as each other's.
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

} // namespace Prefetch

Prefetch::FolderHandle WinEnum::Enumerator::openTopAgain() const
{
    if (m_path.empty())
        return nullptr;
    const std::size_t topLength = m_lengths.empty() ? m_path.size() : m_lengths.front();
    return std::make_shared<Prefetch::OpenFolder>(m_path.substr(0, topLength));
}

} // namespace DiskUsageGlobal
