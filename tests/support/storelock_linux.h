// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Another process holding the settings file locked, as a second instance in the
// middle of a write would: a test starts its own program again with
// "--hold-lock <file>" and hands that over to runLockHolder().

// Takes the file's exclusive lock, says "locked" on standard output and keeps the
// lock until standard input closes. Returns the process's exit code.
int runLockHolder(const char *path);
