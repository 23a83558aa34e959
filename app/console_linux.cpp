// SPDX-License-Identifier: GPL-3.0-or-later
#include "console.h"

#include <unistd.h>

namespace Console {

void attachToParent()
{
    // A program started from a terminal has it already.
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace Console
