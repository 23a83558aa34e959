// SPDX-License-Identifier: GPL-3.0-or-later
// What saving and opening a scan cost: makes a result tree of 1,000,001
// entries in memory (the scanned folder, 100,000 folders in a tree of fan-out
// 10, 900,000 files spread evenly over them), saves it, and opens the file
// again in a process of its own, so that each part's peak memory is its own.
// Prints seconds, the file's size and peak memory. Not part of the program.
//
//   kestrune-savedscan-bench [FILE]     (a temporary file by default)
//   kestrune-savedscan-bench --read FILE

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "processstats.h"
#include "resulttree.h"
#include "savedscan.h"

using namespace DiskUsageGlobal;

namespace {

constexpr quint32 kFolders = 100000;
constexpr quint32 kFilesPerFolder = 9;
constexpr quint32 kFanOut = 10;

double megabytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Folder i holds folders kFanOut * i + kFanOut onwards (breadth first, the
// scanned folder holding the first kFanOut), then its files.
std::unique_ptr<ResultTree> makeTree()
{
    auto tree = std::make_unique<ResultTree>();
    const ResultTree::Index root = tree->setRoot("/bench/scanned folder");
    std::vector<ResultTree::Index> records(kFolders);
    quint64 state = 0x9E3779B97F4A7C15ull;   // the sizes' pseudo-random sequence, the same every run
    quint32 fileNumber = 0;
    char name[32];
    const auto fill = [&](ResultTree::Index folder, quint32 firstFolder, quint32 folders, quint32 files) {
        const ResultTree::Index first = tree->appendEntries(folders + files);
        tree->entry(folder).setChildren(first, folders + files);
        for (quint32 i = 0; i < folders; ++i) {
            ResultTree::Entry &entry = tree->entry(first + i);
            entry.setKind(EntryKind::Folder);
            const int length = std::snprintf(name, sizeof name, "dir%u", firstFolder + i);
            tree->setName(entry, std::string_view(name, std::size_t(length)));
            records[firstFolder + i] = first + i;
        }
        for (quint32 i = 0; i < files; ++i) {
            ResultTree::Entry &entry = tree->entry(first + folders + i);
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            entry.setSize((state >> 33) % 10000000);
            entry.setLastAccess(133000000000000000ull + (state >> 40));
            const int length = std::snprintf(name, sizeof name, "file%u.txt", fileNumber++);
            tree->setName(entry, std::string_view(name, std::size_t(length)));
        }
    };
    fill(root, 0, kFanOut, 0);
    for (quint32 folder = 0; folder < kFolders; ++folder) {
        const quint32 firstSub = kFanOut * folder + kFanOut;
        const quint32 subfolders = firstSub >= kFolders ? 0 : std::min(kFanOut, kFolders - firstSub);
        fill(records[folder], firstSub, subfolders, kFilesPerFolder);
    }
    return tree;
}

int readFile(const QString &fileName)
{
    const qint64 before = currentRssBytes();
    QElapsedTimer timer;
    timer.start();
    SavedScanInfo info;
    SavedScanError error;
    const std::unique_ptr<ResultTree> tree = openScanFile(fileName, &info, &error);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!tree) {
        std::fprintf(stderr, "kestrune-savedscan-bench: %s\n", qPrintable(error.text()));
        return 1;
    }
    std::printf("read:  %.3f s, %zu entries, tree %.1f MiB, RSS before %.1f MiB, peak RSS %.1f MiB\n", seconds,
                tree->size(), megabytes(qint64(tree->memoryBytes())), megabytes(before), megabytes(peakRssBytes()));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.at(0) == QLatin1String("--read"))
        return readFile(args.at(1));
    if (args.size() > 1) {
        std::fprintf(stderr, "usage: kestrune-savedscan-bench [FILE] | --read FILE\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString fileName = args.isEmpty() ? dir.filePath(QStringLiteral("bench.json")) : args.at(0);

    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<ResultTree> tree = makeTree();
    std::printf("made:  %.3f s, %zu entries, tree %.1f MiB, RSS %.1f MiB\n", double(timer.nsecsElapsed()) / 1e9,
                tree->size(), megabytes(qint64(tree->memoryBytes())), megabytes(currentRssBytes()));

    const qint64 before = currentRssBytes();
    timer.restart();
    QString error;
    SavedScanInfo info;
    info.progver = QStringLiteral("bench");
    if (!saveScanFile(*tree, fileName, info, &error)) {
        std::fprintf(stderr, "kestrune-savedscan-bench: %s\n", qPrintable(error));
        return 1;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("write: %.3f s, file %.1f MiB, RSS before %.1f MiB, peak RSS %.1f MiB\n", seconds,
                megabytes(QFileInfo(fileName).size()), megabytes(before), megabytes(peakRssBytes()));
    std::fflush(stdout);
    tree.reset();

    // Opened in a process of its own: this one's peak is the tree it made.
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedChannels);
    reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read"), fileName});
    if (!reader.waitForFinished(-1) || reader.exitStatus() != QProcess::NormalExit)
        return 1;
    return reader.exitCode();
}
