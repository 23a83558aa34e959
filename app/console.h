// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The terminal the program was started from, for the command line's output.
namespace Console {

// Makes stdout and stderr reach the terminal the program was started from,
// where the platform starts windowed programs without one (Windows: the
// parent's console, when there is one; output already redirected stays so).
void attachToParent();

// True when stderr is a terminal, where a progress line may be redrawn.
bool stderrIsTerminal();

} // namespace Console
