// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer harness for the saved-scan reader (see README.md here). A saved
// scan is a file a user opens, maybe from someone else, so every input must
// end in a tree or a SavedScanError, never in a crash, a hang or a sanitizer
// report. And whatever the reader accepts, the writer must write and the
// reader must read back as the same tree: where it does not, the harness
// aborts with the first difference.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <sanitizer/allocator_interface.h>

#include <QBuffer>
#include <QByteArray>

#include "resulttree.h"
#include "savedscan.h"
#include "savedscantrees.h"

using namespace DiskUsageGlobal;

namespace {

[[noreturn]] void failure(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "savedscan fuzzer: %s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    std::abort();
}

QString shown(std::string_view bytes)
{
    return QString::fromUtf8(QByteArray(bytes.data(), qsizetype(bytes.size())).toPercentEncoding(" "));
}

// The heap the process holds (counted from when the hooks went in, so it may
// go below 0) and the most it held since the last reset: the reader must take
// memory in proportion to the file, beside its buffers. Atomic only because
// libFuzzer's own threads allocate now and then.
std::atomic<qint64> g_heapBytes{0};
std::atomic<qint64> g_heapPeak{0};

void onMalloc(const volatile void *, std::size_t size)
{
    const qint64 now = g_heapBytes.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size);
    qint64 peak = g_heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void *pointer)
{
    const void *block = const_cast<const void *>(pointer);
    if (block)
        g_heapBytes.fetch_sub(qint64(__sanitizer_get_allocated_size(block)), std::memory_order_relaxed);
}

// The reader's buffers and a tree's first blocks, and what an entry may cost
// for each byte of the file (a record, its name, its place on the path).
constexpr qint64 kFixedHeapBytes = qint64(16) << 20;
constexpr qint64 kHeapBytesPerInputByte = 64;

// One record as the comparison sees it: everything a saved scan keeps.
QString describe(const ResultTree &tree, ResultTree::Index index)
{
    const ResultTree::Entry &entry = tree.entry(index);
    QString text = QStringLiteral("\"%1\" kind=%2 size=%3 disk=%4 atime=%5 state=%6 error=%7 excluded=%8 children=%9")
                       .arg(shown(tree.name(entry)))
                       .arg(int(entry.kind()))
                       .arg(entry.size())
                       .arg(entry.sizeOnDisk())
                       .arg(entry.lastAccess())
                       .arg(QLatin1String(savedScanStateName(entry.state())))
                       .arg(tree.error(index))
                       .arg(entry.excluded())
                       .arg(entry.childCount());
    if (const ResultTree::HardLink *link = tree.hardLink(index))
        text += QStringLiteral(" link=%1:%2:%3").arg(link->device).arg(link->inode).arg(link->linkCount);
    return text;
}

// Walks both trees side by side, in child order; aborts at the first record
// that differs. Also checks that every record is reached exactly once, so that
// the reader leaves nothing out of reach and links nothing twice.
void compareTrees(const ResultTree &first, const ResultTree &second)
{
    if (first.size() != second.size())
        failure("round trip changed the number of records",
                QStringLiteral("%1 then %2").arg(first.size()).arg(second.size()));
    std::vector<bool> seen(first.size());
    std::vector<std::pair<ResultTree::Index, ResultTree::Index>> stack{{ResultTree::kRoot, ResultTree::kRoot}};
    std::size_t reached = 0;
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        if (a >= first.size() || b >= second.size() || seen[a])
            failure("a folder's children lie outside the tree or are reached twice");
        seen[a] = true;
        ++reached;
        const QString left = describe(first, a);
        const QString right = describe(second, b);
        if (left != right)
            failure("round trip changed a record", left + QStringLiteral(" became ") + right);
        const ResultTree::Entry &x = first.entry(a);
        const ResultTree::Entry &y = second.entry(b);
        for (ResultTree::Index i = 0; i < x.childCount(); ++i)
            stack.emplace_back(x.firstChild() + i, y.firstChild() + i);
    }
    if (reached != first.size())
        failure("records out of reach of the scanned folder",
                QStringLiteral("%1 of %2 reached").arg(reached).arg(first.size()));
}

std::unique_ptr<ResultTree> readFrom(QIODevice &device, const QByteArray &bytes, SavedScanInfo &info,
                                     SavedScanError &error)
{
    const qint64 heapBefore = g_heapBytes.load();
    g_heapPeak.store(heapBefore);
    qint64 lastProgress = 0;
    const std::function<void(qint64)> progress = [&](qint64 done) {
        if (done < lastProgress || done > bytes.size())
            failure("progress went back or past the file's end",
                    QStringLiteral("%1 after %2 of %3").arg(done).arg(lastProgress).arg(bytes.size()));
        lastProgress = done;
    };
    std::unique_ptr<ResultTree> tree = readSavedScan(device, &info, &error, nullptr, progress);
    const qint64 taken = g_heapPeak.load() - heapBefore;
    if (taken > kFixedHeapBytes + kHeapBytesPerInputByte * bytes.size())
        failure("reading took memory out of proportion to the file",
                QStringLiteral("%1 bytes at most for a file of %2").arg(taken).arg(bytes.size()));
    return tree;
}

std::unique_ptr<ResultTree> readBytes(const QByteArray &bytes, SavedScanInfo &info, SavedScanError &error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readFrom(buffer, bytes, info, error);
}

QByteArray writeBytes(const ResultTree &tree, const SavedScanInfo &info)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (!writeSavedScan(tree, buffer, info, &error))
        failure("a tree that was read could not be written", error);
    return buffer.data();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    SavedScanInfo info;
    SavedScanError error;
    const std::unique_ptr<ResultTree> tree = readBytes(input, info, error);

    // Read in pieces of 1 to 17 bytes, the same input gives the same answer.
    SavedScanTrees::PiecewiseDevice trickle(input, 1 + qint64(size % 17));
    SavedScanInfo trickleInfo;
    SavedScanError trickleError;
    const std::unique_ptr<ResultTree> trickled = readFrom(trickle, input, trickleInfo, trickleError);
    if (bool(trickled) != bool(tree) || trickleError.text() != error.text() || trickleInfo.progname != info.progname
        || trickleInfo.progver != info.progver || trickleInfo.timestamp != info.timestamp
        || trickleInfo.minorVersion != info.minorVersion)
        failure("read in pieces, the input gives another answer",
                error.text() + QStringLiteral(" / ") + trickleError.text());
    if (tree)
        compareTrees(*tree, *trickled);

    if (!tree) {
        if (error.isNull())
            failure("no tree and no error");
        if (error.offset < 0 || error.offset > input.size())
            failure("an error placed outside the file", error.text());
        return 0;
    }
    if (!error.isNull())
        failure("a tree with an error", error.text());

    const QByteArray written = writeBytes(*tree, info);
    SavedScanInfo againInfo;
    SavedScanError againError;
    const std::unique_ptr<ResultTree> again = readBytes(written, againInfo, againError);
    if (!again)
        failure("what was written could not be read back",
                againError.text() + QLatin1Char('\n') + QString::fromUtf8(written));
    compareTrees(*tree, *again);
    // A version text comes back whole where it fits what the reader keeps of one
    // (4,096 bytes): bytes that were not UTF-8 are written as U+FFFD, three each.
    const bool versionKept = info.progver.toUtf8().size() <= 4096;
    if (againInfo.timestamp != info.timestamp || (versionKept && againInfo.progver != info.progver)
        || againInfo.minorVersion != 2)
        failure("round trip changed the metadata",
                QStringLiteral("%1 \"%2\" became %3 \"%4\"")
                    .arg(info.timestamp)
                    .arg(info.progver)
                    .arg(againInfo.timestamp)
                    .arg(againInfo.progver));
    // The same tree writes the same bytes.
    if (writeBytes(*again, info) != written)
        failure("a tree read back writes other bytes");
    return 0;
}
