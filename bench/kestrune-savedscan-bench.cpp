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
#include "synthetictree.h"

using namespace DiskUsageGlobal;

namespace {

constexpr quint32 kFolders = 100000;

double megabytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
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
    std::shared_ptr<ResultTree> tree = makeSyntheticTree(kFolders);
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
