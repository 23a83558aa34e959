// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shellservices.h"

namespace DiskUsageGlobal {

// The backend that talks to this platform's desktop (shellbackend_<platform>.cpp);
// one per process, never destroyed before exit.
ShellBackend &desktopShellBackend();

} // namespace DiskUsageGlobal
