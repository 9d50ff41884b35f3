// The 32-bit millisecond tick counter behind every time-out of the platform
// layer: the system's (tests may put a manual clock in its place, see
// platform/testing/manual_clock.h).
#pragma once

#include <cstdint>

namespace plat {

// Milliseconds of the clock, truncated to 32 bits (wraps every ~49.7 days).
uint32_t GetTickCount();
// The same clock in 64 bits, never wrapping. For code that must order due times
// across the 32-bit wrap.
uint64_t GetTickCount64();

}  // namespace plat
