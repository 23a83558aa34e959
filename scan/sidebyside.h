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

// Work in stages, one runSideBySide() after another: while one of these
// lives, the threads that finish a call look for the next one for a moment
// before they sleep, since waking a sleeping thread can take longer than a
// stage. Without one they sleep at once, and leave the processors to others.
class SideBySideStages
{
public:
    SideBySideStages();
    ~SideBySideStages();
    SideBySideStages(const SideBySideStages &) = delete;
    SideBySideStages &operator=(const SideBySideStages &) = delete;
};

}   // namespace DiskUsageGlobal
