// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include "shellservices.h"

namespace DiskUsageGlobal {

// The backend that talks to this platform's desktop (shellbackend_<platform>.cpp);
// one per process, never destroyed before exit.
ShellBackend &desktopShellBackend();

// What the entry at a path in the native form is, looked up by its bytes.
enum class NativeEntryType { Missing, Folder, Other };
NativeEntryType nativeEntryType(const QByteArray &nativePath);

// A path's text form to its native form and back, in the form the scan gives
// its rows: the file system's own bytes where names are bytes, UTF-8 where the
// system's names are UTF-16 (Windows).
QByteArray encodeNativePath(const QString &path);
QString decodeNativePath(const QByteArray &nativePath);

} // namespace DiskUsageGlobal
