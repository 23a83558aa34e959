// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The figures the benchmarks print about their own process.

// The memory the process holds now, in bytes; 0 when unknown.
qint64 currentRssBytes();
// The most memory the process has held, in bytes; 0 when unknown.
qint64 peakRssBytes();
// The processor time the calling thread has used, in seconds.
double threadCpuSeconds();
