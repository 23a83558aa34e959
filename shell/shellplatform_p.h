// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include "shellservices.h"

// What each platform's shellbackend_<platform>.cpp provides to the shell services.
namespace DiskUsageGlobal {

// The backend that talks to the real desktop.
ShellBackend &desktopShellBackend();

// What the entry at a path in the native form is, looked up by its bytes.
enum class NativeEntryType { Missing, Folder, Other };
NativeEntryType nativeEntryType(const QByteArray &nativePath);

} // namespace DiskUsageGlobal
