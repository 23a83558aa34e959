// SPDX-License-Identifier: GPL-3.0-or-later
#include "console.h"

#include <cstdio>

#include <io.h>
#include <windows.h>

namespace Console {

namespace {

bool stderrToConsole = false;   // stderr was pointed at the parent's console

// A standard handle that already leads somewhere (a file or pipe the parent
// redirected it to) is kept.
bool hasHandle(DWORD which)
{
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

void attachToParent()
{
    const bool out = hasHandle(STD_OUTPUT_HANDLE);
    const bool err = hasHandle(STD_ERROR_HANDLE);
    if (out && err)
        return;
    // A windowed program gets no console of its own; a command prompt that
    // started it lends its own.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        stderrToConsole = std::freopen("CONOUT$", "w", stderr) != nullptr;
}

bool stderrIsTerminal()
{
    return stderrToConsole || ::_isatty(::_fileno(stderr)) != 0;
}

} // namespace Console
