// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace DiskUsageGlobal {

// Runs work(0), ..., work(count - 1) side by side and returns once every one
// has: work(0) on the calling thread, the others on threads that wait for such
// work between calls. Starting a thread afresh for each costs more than a
// short job itself where the processors sleep between jobs (as virtual
// machines' do); a waiting thread is woken in a fraction of that. A job must
// not wait for another job.
void runSideBySide(int count, const std::function<void(int)> &work);

}   // namespace DiskUsageGlobal
