// The 32-bit millisecond tick counter and the clock behind every time-out of
// the platform layer. Tests install a manual clock, so that long timers can
// be crossed without sleeping and the counter can start just before its wrap.
#pragma once

#include <cstdint>

namespace plat {

// Milliseconds of the active clock, truncated to 32 bits (wraps every ~49.7 days).
uint32_t GetTickCount();
// The same clock in 64 bits, never wrapping. For code that must order due times
// across the 32-bit wrap.
uint64_t GetTickCount64();

// Switches the process to a manual clock that starts at `startMs` and moves only
// through AdvanceManualClock. Every wait, sleep and time-out of the platform layer
// then runs on it: a 2000 ms wait returns once the clock has been advanced by 2000.
void UseManualClock(uint64_t startMs);
// Moves the manual clock forward and wakes every wait whose time-out has passed.
void AdvanceManualClock(uint64_t ms);
// Back to the real monotonic clock (the tick count continues from the real time).
void UseRealClock();
bool IsManualClock();
// Number of threads currently blocked in a timed platform wait or sleep. Lets a
// test with the manual clock wait until the code under test has gone to sleep.
int TimedWaiterCount();

}  // namespace plat
