// Test support: a manual clock for the whole process. While it is in use every
// tick count, wait, sleep and time-out of the platform layer runs on it, so
// that long timers can be crossed without sleeping and the counter can start
// just before its wrap. It enters the platform layer through the clock hook
// (platform/clock_hook.h); nothing else installs one.
#pragma once

#include <cstdint>

namespace plat {

// Switches the process to a manual clock that starts at `startMs` and moves only
// through AdvanceManualClock: a 2000 ms wait returns once the clock has been
// advanced by 2000.
void UseManualClock(uint64_t startMs);
// Moves the manual clock forward and wakes every wait whose time-out has passed;
// returns once those waits have left (or after a second of real time).
void AdvanceManualClock(uint64_t ms);
// Back to the system's clock (the tick count continues from the real time); a
// wait still running runs the rest of its time-out on it.
void UseRealClock();
bool IsManualClock();
// Number of threads currently blocked in a timed wait or sleep on the manual
// clock. Lets a test wait until the code under test has gone to sleep.
int TimedWaiterCount();

}  // namespace plat
