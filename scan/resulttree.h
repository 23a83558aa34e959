// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "direnum.h"
#include "diskusageglobal.h"
#include "folderstate.h"

namespace DiskUsageGlobal {

// Every entry a scan met, the scanned folder first: one fixed 32-byte record
// per entry, kept in chunks so that the tree grows without moving (or copying)
// what it holds, and the names' bytes in blocks beside them. A folder's
// children are the records [firstChild, firstChild + childCount), in the order
// its listing gave them, which is the walk's order.
//
// Names are bytes in the listings' form (encodeFileName): the file system's
// own bytes on Linux, UTF-8 (with unpaired surrogates kept) on Windows. The
// scanned folder's name is its whole path in that form.
//
// One thread builds a tree; once it is handed over it is only read, from any
// number of threads.
class ResultTree
{
public:
    using Index = quint32;
    static constexpr Index kRoot = 0;
    // The longest name a record can hold, in bytes.
    static constexpr std::size_t kMaxNameLength = 0xFFFF;

    class Entry
    {
    public:
        // A file's bytes; a folder's own size is not counted: 0.
        quint64 size() const { return isFolder() ? 0 : m_size; }
        // The bytes the entry takes on its volume, a folder's own blocks
        // included (a folder's children are not).
        quint64 sizeOnDisk() const { return m_sizeOnDisk; }
        TFileTime lastAccess() const { return m_lastAccess; }
        EntryKind kind() const { return EntryKind((m_name >> kKindShift) & 3); }
        bool isFolder() const { return kind() == EntryKind::Folder; }
        // How the walk went for a folder: Listed for one read whole, the
        // state that says why for one read in part, not read or not entered.
        TFolderState state() const { return TFolderState((m_name >> kStateShift) & 15); }
        // A folder the scan's exclusions left out: not walked, never counted.
        bool excluded() const { return (m_name >> kExcludedShift) & 1; }
        Index firstChild() const { return isFolder() ? Index(m_size >> 32) : 0; }
        Index childCount() const { return isFolder() ? Index(m_size & 0xFFFFFFFFu) : 0; }
        // The file is one of several links of a file (ResultTree::hardLink).
        bool hasHardLink() const { return (m_name >> kHardLinkShift) & 1; }

        // For files; a folder's record holds its children in the same place.
        void setSize(quint64 size) { m_size = size; }
        void setSizeOnDisk(quint64 size) { m_sizeOnDisk = size; }
        void setLastAccess(TFileTime time) { m_lastAccess = time; }
        void setKind(EntryKind kind) { setBits(kKindShift, 3, quint64(kind)); }
        void setState(TFolderState state) { setBits(kStateShift, 15, quint64(state)); }
        void setExcluded(bool excluded) { setBits(kExcludedShift, 1, excluded ? 1 : 0); }
        // For folders.
        void setChildren(Index first, Index count) { m_size = (quint64(first) << 32) | count; }

    private:
        friend class ResultTree;
        static constexpr int kLengthShift = 40;
        static constexpr int kNameBits = 56;   // offset and length; the marks above them
        static constexpr int kStateShift = 56;
        static constexpr int kKindShift = 60;
        static constexpr int kExcludedShift = 62;
        static constexpr int kHardLinkShift = 63;
        void setBits(int shift, quint64 mask, quint64 value)
        {
            m_name = (m_name & ~(mask << shift)) | ((value & mask) << shift);
        }
        quint64 nameOffset() const { return m_name & ((quint64(1) << kLengthShift) - 1); }
        std::size_t nameLength() const { return std::size_t((m_name >> kLengthShift) & 0xFFFF); }

        // A file's bytes; a folder's first child (high half) and child count.
        quint64 m_size = 0;
        TFileTime m_lastAccess = 0;
        // The name's place in the blocks (40 bits) and length (16 bits), the
        // folder state (4), the kind (2), the excluded mark and the hard-link mark.
        quint64 m_name = 0;
        quint64 m_sizeOnDisk = 0;
    };

    // A file with more than one link: which file it is, so that readers of a
    // saved scan can tell the links of one file apart from other files.
    struct HardLink
    {
        quint64 device = 0;
        quint64 inode = 0;
        quint32 linkCount = 0;
    };

    // A file's identity on its volume, (device, inode) or on Windows (volume
    // serial, file ID), as a key: the links of one file share it.
    using FileId = std::pair<quint64, quint64>;
    struct FileIdHash
    {
        std::size_t operator()(const FileId &id) const
        {
            return std::hash<quint64>()(id.second * 0x9E3779B97F4A7C15ull ^ id.first);
        }
    };

    ResultTree();
    ~ResultTree();
    ResultTree(const ResultTree &) = delete;
    ResultTree &operator=(const ResultTree &) = delete;

    // The number of records, the scanned folder's included.
    std::size_t size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    const Entry &entry(Index index) const { return m_chunks[index >> kChunkBits][index & kChunkMask]; }
    // A record to change: a chunk a copy still shares is copied first.
    Entry &entry(Index index)
    {
        std::shared_ptr<Entry[]> &chunk = m_chunks[index >> kChunkBits];
        if (chunk.use_count() > 1)
            unshare(chunk);
        return chunk[index & kChunkMask];
    }
    std::string_view name(const Entry &entry) const;
    std::string_view name(Index index) const { return name(entry(index)); }
    // The path in the listings' form of the record upward.front(), upward
    // holding it and the folders above it up to (not with) the scanned folder.
    QByteArray path(const std::vector<Index> &upward) const;

    // The system's error number for a folder that could not be read (errno, or
    // on Windows the GetLastError() code); 0 when none was recorded.
    int error(Index folder) const;
    void setError(Index folder, int error);
    // The folder's state with its error, as the walk recorded it.
    TListResult listResult(Index folder) const { return {entry(folder).state(), error(folder)}; }

    // Which folder a folder record is on its volume, as the scan saw it
    // (Linux: device and inode), so that an action on it can tell whether
    // the path still leads to that folder; false when it is not known.
    bool folderIdentity(Index folder, quint64 &device, quint64 &inode) const;
    void setFolderIdentity(Index folder, quint64 device, quint64 inode);

    // Whether any file has several links.
    bool hasHardLinks() const { return !m_hardLinks.empty(); }
    // A file's hard-link record; nullptr for a file with a single link.
    const HardLink *hardLink(Index file) const;
    // Records that file is one of several links of a file. Kept in the order
    // of the records, so that setting them as records are added costs no search.
    void setHardLink(Index file, const HardLink &link);

    // Building. Each returns the index of the first record added; false or
    // kNoRoom when the tree is full (4 billion records, or a name too long).
    static constexpr Index kNoRoom = ~Index(0);
    // Starts the tree afresh with the scanned folder, named by its path.
    Index setRoot(std::string_view path);
    // Appends count records (with their names empty) at the end; the caller
    // fills them in and names them. Used to give a folder its children.
    Index appendEntries(std::size_t count);
    // Gives the record its name; false when the name is longer than
    // kMaxNameLength or the blocks are full.
    bool setName(Entry &entry, std::string_view name);
    // Appends a folder's listing as its children, in listing order, and
    // records them as its children. Folder entries start Listed; the walk sets
    // their state when it enters them.
    Index appendListing(Index folder, const TDirListing &listing);

    // Changes after the scan. Readers may hold a tree while it is changed, so
    // a change is made on a copy, which then takes the original's place.
    // Records a change leaves behind stay in the tree, out of reach. The copy
    // shares the original's records and names until either changes them, a
    // chunk at a time, so that copying a tree of millions costs next to nothing.
    std::unique_ptr<ResultTree> copy() const;
    // The folder whose children include record; kNoRoom for the scanned
    // folder. Looks at every record.
    Index parentOf(Index record) const;
    // Takes child out of its parent folder's children, which keep their
    // order; false when the tree is full.
    bool removeChild(Index parent, Index child);
    // Gives folder what sub (a walk of that folder alone) holds below its
    // scanned folder, in place of its children, with sub's state, error and
    // size on disk for the folder itself; false when the tree is full. Takes
    // sub's records and names over rather than copying them: sub is left
    // empty (and unchanged when false).
    bool graft(Index folder, ResultTree &&sub);

    // When the scan was made, in seconds since 1970 UTC; 0 when unknown.
    qint64 scanTime = 0;

    // Gives back what the side tables hold beyond their size, and what is
    // not used yet of the regions chunks and blocks are cut from: called
    // once a tree is built. The tree may still grow after it.
    void squeeze();

    // The memory the tree holds, in bytes.
    std::size_t memoryBytes() const;

private:
    static constexpr int kNameBits = Entry::kNameBits;
    // Small chunks leave little room unused at the end of the last one.
    static constexpr int kChunkBits = 12;
    static constexpr Index kChunkMask = (Index(1) << kChunkBits) - 1;
    static constexpr std::size_t kNameBlockBytes = std::size_t(1) << 20;

    static void unshare(std::shared_ptr<Entry[]> &chunk);
    // Empties the tree: no records, names or side tables.
    void clear();
    // A new chunk and a new name block: taken from the current region of
    // huge pages once the tree is large (see resulttree.cpp).
    std::shared_ptr<Entry[]> newChunk();
    std::shared_ptr<char[]> newNameBlock();
    bool isLarge() const;

    std::vector<std::shared_ptr<Entry[]>> m_chunks;
    std::size_t m_count = 0;
    // Only the last block is written to, past what any copy uses.
    std::vector<std::shared_ptr<char[]>> m_nameBlocks;
    std::size_t m_nameUsed = kNameBlockBytes;   // in the last block: none yet
    std::unordered_map<Index, int> m_errors;
    // Hard links are few but may be many: beside the records, by index.
    std::vector<std::pair<Index, HardLink>> m_hardLinks;
    // Folders' identities by index, their devices in a table of their own:
    // a tree spans a handful of devices.
    struct FolderId
    {
        Index folder;
        quint32 device;   // in m_devices
        quint64 inode;
    };
    // In blocks that copies share, as the records' chunks: each block is in
    // the order of the records, and before the next one. A change appends a
    // block of its own rather than copying one of a hundred thousand.
    using FolderIdBlock = std::vector<FolderId>;
    // The block that holds folder's identity if any does (with blocks, one
    // always does where it would go).
    std::size_t folderIdBlockOf(Index folder) const;
    std::size_t folderIdBytes() const;
    std::vector<std::shared_ptr<FolderIdBlock>> m_folderIdBlocks;
    std::vector<quint64> m_devices;
    // The regions new chunks and name blocks are cut from, and how much of
    // each is cut; only this tree cuts from them.
    std::shared_ptr<char> m_chunkRegion;
    std::size_t m_chunkRegionUsed = 0;
    std::shared_ptr<char> m_nameRegion;
    std::size_t m_nameRegionUsed = 0;
};

static_assert(sizeof(ResultTree::Entry) == 32, "a record is meant to take 32 bytes");

} // namespace DiskUsageGlobal
