// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

#include "resulttree.h"

class QIODevice;

// Saved scans: a result tree kept in a file in the JSON export format of ncdu
// (major version 1, minor 2), so that ncdu and gdu open what Kestrune saves and
// Kestrune opens what they save. Kestrune adds fields of its own (kestrune_*)
// for what the format has no word for; other readers skip them.
namespace DiskUsageGlobal {

// What a saved scan says of itself: its metadata object and the format's minor
// version. Writing always names Kestrune and minor version 2: only progver and
// timestamp are taken from it.
struct SavedScanInfo
{
    QString progname;
    QString progver;
    qint64 timestamp = 0;   // seconds since 1970 UTC; 0 when the file gives none
    int minorVersion = 0;
};

// Why a saved scan could not be read: what is wrong, in words a user reads, and
// the byte offset in the file where it was found (-1 when no place applies).
struct SavedScanError
{
    QString message;
    qint64 offset = -1;

    bool isNull() const { return message.isEmpty(); }
    // The message with its place: "MESSAGE (at byte N)", or the message alone.
    QString text() const;
};

// Writes tree as a saved scan to out (open for writing), through a buffer of its
// own. progress(entriesWritten) is called now and then. Returns true when the
// whole tree was written; false with *error (a sentence) when out fails, the
// tree is empty, or *stop was set (it is read now and then, and ends the writing
// early). error and stop may be nullptr.
bool writeSavedScan(const ResultTree &tree, QIODevice &out, const SavedScanInfo &info, QString *error,
                    const std::atomic_bool *stop = nullptr, const std::function<void(quint64)> &progress = {});

// Saves tree to fileName as writeSavedScan does, atomically: into a temporary
// file in the same folder, which takes the target's place only once it is
// complete. Returns true when the file was saved; on any failure (no room, no
// permission, stopped) the file that was there is left as it was, and false
// comes with *error naming the file and the cause.
bool saveScanFile(const ResultTree &tree, const QString &fileName, const SavedScanInfo &info, QString *error,
                  const std::atomic_bool *stop = nullptr, const std::function<void(quint64)> &progress = {});

// Reads a saved scan from in (open for reading) as it streams past: the memory
// it takes is the tree it describes and buffers of a fixed size, however the
// file is nested. Reads what Kestrune, ncdu (1.9 and later) and gdu write.
// progress(bytesRead) is called now and then; *stop ends the reading early.
// Returns the tree, which the caller owns, with *info filled in; nullptr with
// *error when the file is not a saved scan, is damaged or cut short, holds
// what no file system holds (names with "/", two entries of one name in one
// folder, negative sizes), was stopped, or cannot be read. info, error and
// stop may be nullptr.
std::unique_ptr<ResultTree> readSavedScan(QIODevice &in, SavedScanInfo *info, SavedScanError *error,
                                          const std::atomic_bool *stop = nullptr,
                                          const std::function<void(qint64)> &progress = {});

// Opens fileName and reads it as readSavedScan does; an error opening the file
// comes as *error too, with offset -1.
std::unique_ptr<ResultTree> openScanFile(const QString &fileName, SavedScanInfo *info, SavedScanError *error,
                                         const std::atomic_bool *stop = nullptr,
                                         const std::function<void(qint64)> &progress = {});

// The name a saved scan gives a folder state in its kestrune_state field: lower
// case, stable across versions ("listed", "partly_read", ...).
const char *savedScanStateName(TFolderState state);

} // namespace DiskUsageGlobal
