// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

namespace DiskUsageGlobal {

// The primary display's full-screen client area, in the desktop's coordinates,
// that a restored window is fitted to: the screen's usable area where the
// system has no such measure. Empty when there is no screen.
QRect fullScreenArea();

} // namespace DiskUsageGlobal
