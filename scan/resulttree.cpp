// SPDX-License-Identifier: GPL-3.0-or-later
#include "resulttree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#include "filenames.h"

namespace DiskUsageGlobal {

namespace {

// Names are placed at offsets of 40 bits: a terabyte of names.
constexpr quint64 kMaxNameOffset = (quint64(1) << 40) - 1;

// A large tree takes its chunks and name blocks from regions of this many
// bytes, each aligned to its size and marked for the system to back with one
// huge page. Each small page first written costs a page fault, and each one
// costs again when the process gives it back: a tree of a million entries
// takes twelve thousand of them, and on a virtual machine a fault costs
// about what looking at an entry does. A region is given back to the system
// as soon as the last chunk or block cut from it goes.
constexpr std::size_t kRegionBytes = std::size_t(2) << 20;
// A tree starts with ordinary chunks and blocks: a region is as big as a
// small tree in all, and is held whole from its first write.
constexpr std::size_t kLargeTreeBytes = 2 * kRegionBytes;

// A new region, or none where the system gives no memory that way.
std::shared_ptr<char> mapRegion()
{
#ifdef Q_OS_LINUX
    // Mapped twice as big, then cut down to an aligned region.
    void *mapped = ::mmap(nullptr, 2 * kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char *const start = static_cast<char *>(mapped);
    const std::size_t head = (kRegionBytes - reinterpret_cast<std::uintptr_t>(start) % kRegionBytes) % kRegionBytes;
    if (head > 0)
        ::munmap(start, head);
    ::munmap(start + head + kRegionBytes, kRegionBytes - head);
    char *const region = start + head;
    // Only advice: where huge pages are not to be had, small ones back it.
    ::madvise(region, kRegionBytes, MADV_HUGEPAGE);
    return std::shared_ptr<char>(region, [](char *bytes) { ::munmap(bytes, kRegionBytes); });
#else
    return nullptr;
#endif
}

// Cuts bytes from region (used of it cut already), making a new region
// first when it has no room; nullptr when no region can be made.
char *cutFromRegion(std::shared_ptr<char> &region, std::size_t &used, std::size_t bytes)
{
    if (!region || kRegionBytes - used < bytes) {
        region = mapRegion();
        used = 0;
        if (!region)
            return nullptr;
    }
    char *const cut = region.get() + used;
    used += bytes;
    return cut;
}

// Gives back what is not cut from region yet, and lets go of it for cutting:
// a built tree holds no more than its chunks and blocks.
void releaseUncut(std::shared_ptr<char> &region, std::size_t &used)
{
#ifdef Q_OS_LINUX
    if (region && used < kRegionBytes)
        ::madvise(region.get() + used, kRegionBytes - used, MADV_DONTNEED);
#endif
    region.reset();
    used = 0;
}

} // namespace

ResultTree::ResultTree() = default;
ResultTree::~ResultTree() = default;

std::string_view ResultTree::name(const Entry &entry) const
{
    const std::size_t length = entry.nameLength();
    if (length == 0)
        return {};
    const quint64 offset = entry.nameOffset();
    return {m_nameBlocks[std::size_t(offset / kNameBlockBytes)].get() + offset % kNameBlockBytes, length};
}

QByteArray ResultTree::path(const std::vector<Index> &upward) const
{
    const std::string_view top = name(kRoot);
    QByteArray bytes(top.data(), qsizetype(top.size()));
    const char separator = char(kPathSeparator.unicode());
    for (auto it = upward.rbegin(); it != upward.rend(); ++it) {
        if (!bytes.endsWith(separator))
            bytes += separator;
        const std::string_view own = name(*it);
        bytes.append(own.data(), qsizetype(own.size()));
    }
    return bytes;
}

int ResultTree::error(Index folder) const
{
    const auto it = m_errors.find(folder);
    return it == m_errors.end() ? 0 : it->second;
}

void ResultTree::setError(Index folder, int error)
{
    if (error)
        m_errors[folder] = error;
    else
        m_errors.erase(folder);
}

namespace {

bool indexBefore(const std::pair<ResultTree::Index, ResultTree::HardLink> &link, ResultTree::Index index)
{
    return link.first < index;
}

} // namespace

const ResultTree::HardLink *ResultTree::hardLink(Index file) const
{
    if (!entry(file).hasHardLink())
        return nullptr;
    const auto it = std::lower_bound(m_hardLinks.begin(), m_hardLinks.end(), file, indexBefore);
    return it != m_hardLinks.end() && it->first == file ? &it->second : nullptr;
}

void ResultTree::setHardLink(Index file, const HardLink &link)
{
    entry(file).setBits(Entry::kHardLinkShift, 1, 1);
    if (m_hardLinks.empty() || m_hardLinks.back().first < file) {
        m_hardLinks.emplace_back(file, link);
        return;
    }
    const auto it = std::lower_bound(m_hardLinks.begin(), m_hardLinks.end(), file, indexBefore);
    if (it != m_hardLinks.end() && it->first == file)
        it->second = link;
    else
        m_hardLinks.insert(it, {file, link});
}

std::size_t ResultTree::folderIdBlockOf(Index folder) const
{
    // The last block whose first folder is not after folder.
    const auto it = std::upper_bound(m_folderIdBlocks.begin(), m_folderIdBlocks.end(), folder,
                                     [](Index index, const auto &block) { return index < block->front().folder; });
    return it == m_folderIdBlocks.begin() ? 0 : std::size_t(it - m_folderIdBlocks.begin()) - 1;
}

bool ResultTree::folderIdentity(Index folder, quint64 &device, quint64 &inode) const
{
    if (m_folderIdBlocks.empty())
        return false;
    const FolderIdBlock *block = m_folderIdBlocks[folderIdBlockOf(folder)].get();
    const auto it = std::lower_bound(block->begin(), block->end(), folder,
                                     [](const FolderId &id, Index index) { return id.folder < index; });
    if (it == block->end() || it->folder != folder)
        return false;
    device = m_devices[it->device];
    inode = it->inode;
    return true;
}

void ResultTree::setFolderIdentity(Index folder, quint64 device, quint64 inode)
{
    auto slot = std::find(m_devices.begin(), m_devices.end(), device);
    if (slot == m_devices.end())
        slot = m_devices.insert(m_devices.end(), device);
    const FolderId id{folder, quint32(slot - m_devices.begin()), inode};
    if (m_folderIdBlocks.empty() || m_folderIdBlocks.back()->back().folder < folder) {
        // Folders mostly come in order: to the end of the last block, unless
        // a copy shares it.
        if (m_folderIdBlocks.empty() || m_folderIdBlocks.back().use_count() > 1)
            m_folderIdBlocks.push_back(std::make_shared<FolderIdBlock>());
        m_folderIdBlocks.back()->push_back(id);
        return;
    }
    std::shared_ptr<FolderIdBlock> &block = m_folderIdBlocks[folderIdBlockOf(folder)];
    if (block.use_count() > 1)
        block = std::make_shared<FolderIdBlock>(*block);
    const auto it = std::lower_bound(block->begin(), block->end(), folder,
                                     [](const FolderId &known, Index index) { return known.folder < index; });
    if (it != block->end() && it->folder == folder)
        *it = id;
    else
        block->insert(it, id);
}

void ResultTree::clear()
{
    m_chunks.clear();
    m_count = 0;
    m_nameBlocks.clear();
    m_nameUsed = kNameBlockBytes;
    m_errors.clear();
    m_hardLinks.clear();
    m_folderIdBlocks.clear();
    m_devices.clear();
    m_chunkRegion.reset();
    m_chunkRegionUsed = 0;
    m_nameRegion.reset();
    m_nameRegionUsed = 0;
}

ResultTree::Index ResultTree::setRoot(std::string_view path)
{
    clear();
    const Index root = appendEntries(1);
    Entry &top = entry(root);
    top.setKind(EntryKind::Folder);
    if (!setName(top, path.substr(0, kMaxNameLength)))
        return kNoRoom;
    return root;
}

ResultTree::Index ResultTree::appendEntries(std::size_t count)
{
    if (count > std::size_t(kNoRoom) - m_count)
        return kNoRoom;
    const Index first = Index(m_count);
    const std::size_t end = m_count + count;
    while (m_chunks.size() << kChunkBits < end)
        m_chunks.push_back(newChunk());
    m_count = end;
    return first;
}

bool ResultTree::setName(Entry &entry, std::string_view name)
{
    if (name.size() > kMaxNameLength)
        return false;
    if (name.empty()) {
        entry.setBits(0, (quint64(1) << Entry::kStateShift) - 1, 0);
        return true;
    }
    if (kNameBlockBytes - m_nameUsed < name.size()) {
        if ((m_nameBlocks.size() + 1) * kNameBlockBytes > kMaxNameOffset)
            return false;
        m_nameBlocks.push_back(newNameBlock());
        m_nameUsed = 0;
    }
    const quint64 offset = quint64(m_nameBlocks.size() - 1) * kNameBlockBytes + m_nameUsed;
    std::memcpy(m_nameBlocks.back().get() + m_nameUsed, name.data(), name.size());
    m_nameUsed += name.size();
    entry.setBits(0, (quint64(1) << Entry::kStateShift) - 1, offset | (quint64(name.size()) << Entry::kLengthShift));
    return true;
}

ResultTree::Index ResultTree::appendListing(Index folder, const TDirListing &listing)
{
    const std::size_t count = listing.entries.size();
    const Index first = appendEntries(count);
    if (first == kNoRoom)
        return kNoRoom;
    entry(folder).setChildren(first, Index(count));
    for (std::size_t i = 0; i < count; ++i) {
        const TDirEntry &from = listing.entries[i];
        Entry &to = entry(Index(first + i));
        to.m_size = from.isFolder ? 0 : from.size;
        to.m_sizeOnDisk = from.sizeOnDisk;
        to.m_lastAccess = from.lastAccess;
        to.m_name = 0;
        // A listed name never exceeds what a record holds; past the blocks'
        // end a name is left empty rather than losing the entry's bytes.
        setName(to, listing.name(from));
        to.setKind(from.isFolder ? EntryKind::Folder : from.kind == EntryKind::Folder ? EntryKind::Other : from.kind);
        if (from.isFolderLink)
            to.setState(TFolderState::FolderLink);
        if (!from.isFolder && from.linkCount > 1)
            setHardLink(Index(first + i), {from.device, from.inode, from.linkCount});
#ifndef Q_OS_WIN
        // (Windows listings number folders for the walk alone.)
        if (from.isFolder && from.inode != 0)
            setFolderIdentity(Index(first + i), from.device, from.inode);
#endif
    }
    return first;
}

std::unique_ptr<ResultTree> ResultTree::copy() const
{
    auto other = std::make_unique<ResultTree>();
    other->m_count = m_count;
    other->m_chunks = m_chunks;
    other->m_nameBlocks = m_nameBlocks;
    // The copy's names go to blocks of its own: the original may still add
    // names after its last one.
    other->m_nameUsed = kNameBlockBytes;
    other->m_errors = m_errors;
    other->m_hardLinks = m_hardLinks;
    other->m_folderIdBlocks = m_folderIdBlocks;
    other->m_devices = m_devices;
    other->scanTime = scanTime;
    return other;
}

bool ResultTree::isLarge() const
{
    return (m_chunks.size() * (sizeof(Entry) << kChunkBits) + m_nameBlocks.size() * kNameBlockBytes)
        >= kLargeTreeBytes;
}

std::shared_ptr<ResultTree::Entry[]> ResultTree::newChunk()
{
    constexpr std::size_t kEntries = std::size_t(1) << kChunkBits;
    static_assert(kRegionBytes % (kEntries * sizeof(Entry)) == 0, "a region holds whole chunks");
    static_assert(std::is_trivially_destructible_v<Entry>, "a region's records are never destroyed one by one");
    char *bytes = isLarge() ? cutFromRegion(m_chunkRegion, m_chunkRegionUsed, kEntries * sizeof(Entry)) : nullptr;
    if (bytes) {
        Entry *entries = reinterpret_cast<Entry *>(bytes);
        std::uninitialized_default_construct_n(entries, kEntries);
        // A count of its own, which tells whether a copy shares it (entry()),
        // and the region held as long as it lives.
        return std::shared_ptr<Entry[]>(entries, [region = m_chunkRegion](Entry *) {});
    }
    return std::shared_ptr<Entry[]>(new Entry[kEntries]);
}

std::shared_ptr<char[]> ResultTree::newNameBlock()
{
    static_assert(kRegionBytes % kNameBlockBytes == 0, "a region holds whole name blocks");
    if (char *bytes = isLarge() ? cutFromRegion(m_nameRegion, m_nameRegionUsed, kNameBlockBytes) : nullptr)
        return std::shared_ptr<char[]>(bytes, [region = m_nameRegion](char *) {});
    return std::shared_ptr<char[]>(new char[kNameBlockBytes]);
}

void ResultTree::unshare(std::shared_ptr<Entry[]> &chunk)
{
    std::shared_ptr<Entry[]> own(new Entry[std::size_t(1) << kChunkBits]);
    std::copy(chunk.get(), chunk.get() + (std::size_t(1) << kChunkBits), own.get());
    chunk = std::move(own);
}

ResultTree::Index ResultTree::parentOf(Index record) const
{
    for (Index i = 0; i < m_count; ++i) {
        const Entry &candidate = entry(i);
        if (candidate.isFolder() && candidate.childCount() > 0 && candidate.firstChild() <= record
            && record - candidate.firstChild() < candidate.childCount())
            return i;
    }
    return kNoRoom;
}

bool ResultTree::removeChild(Index parent, Index child)
{
    const ResultTree &self = *this;
    const Index first = self.entry(parent).firstChild();
    const Index count = self.entry(parent).childCount();
    if (child < first || child - first >= count)
        return true;
    const Index moved = appendEntries(count - 1);
    if (moved == kNoRoom)
        return false;
    Index to = moved;
    for (Index from = first; from < first + count; ++from) {
        if (from == child)
            continue;
        entry(to) = self.entry(from);
        if (const int code = error(from))
            setError(to, code);
        if (const HardLink *link = hardLink(from)) {
            const HardLink kept = *link;
            setHardLink(to, kept);
        }
        quint64 device = 0;
        quint64 inode = 0;
        if (folderIdentity(from, device, inode))
            setFolderIdentity(to, device, inode);
        ++to;
    }
    // The records left behind point nowhere, so that no search finds them.
    for (Index from = first; from < first + count; ++from) {
        if (self.entry(from).isFolder())
            entry(from).setChildren(0, 0);
    }
    entry(parent).setChildren(count > 1 ? moved : 0, count - 1);
    return true;
}

bool ResultTree::graft(Index folder, ResultTree &&sub)
{
    if (sub.isEmpty())
        return true;
    // Sub's chunks and name blocks join this tree's as they are, after its
    // last ones: its records move by whole chunks, its names by whole blocks,
    // and only each record's name and children are set to their new places.
    // What is left of this tree's last chunk stays unused, as the records a
    // change leaves behind do.
    const std::size_t base = m_chunks.size() << kChunkBits;
    if (base + sub.size() >= std::size_t(kNoRoom))
        return false;
    const quint64 nameShift = quint64(m_nameBlocks.size()) * kNameBlockBytes;
    if ((m_nameBlocks.size() + sub.m_nameBlocks.size()) * kNameBlockBytes > kMaxNameOffset)
        return false;
    const auto place = [base](Index subIndex) { return Index(base + subIndex); };
    const Entry top = std::as_const(sub).entry(kRoot);
    const TListResult topResult = sub.listResult(kRoot);
    m_chunks.insert(m_chunks.end(), std::make_move_iterator(sub.m_chunks.begin()),
                    std::make_move_iterator(sub.m_chunks.end()));
    m_nameBlocks.insert(m_nameBlocks.end(), std::make_move_iterator(sub.m_nameBlocks.begin()),
                        std::make_move_iterator(sub.m_nameBlocks.end()));
    m_nameUsed = kNameBlockBytes;
    m_count = base + sub.size();
    // Sub's scanned folder is this tree's folder now; its record is left
    // behind, pointing nowhere.
    entry(place(kRoot)) = Entry();
    for (std::size_t i = 1; i < sub.size(); ++i) {
        Entry &to = entry(place(Index(i)));
        if (to.nameLength() > 0)
            to.setBits(0, (quint64(1) << Entry::kLengthShift) - 1, to.nameOffset() + nameShift);
        if (to.isFolder())
            to.setChildren(to.childCount() ? place(to.firstChild()) : 0, to.childCount());
    }
    // The side tables: sub's records all come after this tree's.
    for (const auto &[subIndex, code] : sub.m_errors) {
        if (subIndex != kRoot)
            setError(place(subIndex), code);
    }
    for (const auto &[subIndex, link] : sub.m_hardLinks)
        m_hardLinks.emplace_back(place(subIndex), link);
    for (const auto &block : sub.m_folderIdBlocks) {
        for (const FolderId &id : *block) {
            if (id.folder != kRoot)
                setFolderIdentity(place(id.folder), sub.m_devices[id.device], id.inode);
        }
    }
    Entry &target = entry(folder);
    target.setChildren(top.childCount() ? place(top.firstChild()) : 0, top.childCount());
    target.setState(top.state());
    target.setSizeOnDisk(top.sizeOnDisk());
    target.setLastAccess(top.lastAccess());
    setError(folder, topResult.error);

    sub.clear();
    return true;
}

void ResultTree::squeeze()
{
    m_hardLinks.shrink_to_fit();
    for (auto &block : m_folderIdBlocks) {
        if (block.use_count() == 1)
            block->shrink_to_fit();
    }
    m_folderIdBlocks.shrink_to_fit();
    m_chunks.shrink_to_fit();
    m_nameBlocks.shrink_to_fit();
    releaseUncut(m_chunkRegion, m_chunkRegionUsed);
    releaseUncut(m_nameRegion, m_nameRegionUsed);
}

std::size_t ResultTree::folderIdBytes() const
{
    std::size_t bytes = m_folderIdBlocks.capacity() * sizeof(void *);
    for (const auto &block : m_folderIdBlocks)
        bytes += sizeof(FolderIdBlock) + block->capacity() * sizeof(FolderId);
    return bytes;
}

std::size_t ResultTree::memoryBytes() const
{
    // A region is held whole from its first write, what is not cut from it yet included.
    const std::size_t uncut = (m_chunkRegion ? kRegionBytes - m_chunkRegionUsed : 0)
        + (m_nameRegion ? kRegionBytes - m_nameRegionUsed : 0);
    return uncut + m_chunks.size() * (sizeof(Entry) << kChunkBits) + m_nameBlocks.size() * kNameBlockBytes
        + m_hardLinks.capacity() * sizeof(m_hardLinks.front()) + folderIdBytes()
        + m_errors.size() * (sizeof(Index) + sizeof(int) + 2 * sizeof(void *))
        + m_chunks.capacity() * sizeof(void *) + m_nameBlocks.capacity() * sizeof(void *);
}

} // namespace DiskUsageGlobal
