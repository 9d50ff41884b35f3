// What the root element of a list file gives: its refresh cycles and, in the
// frequently-varying list, the version stamps of the two other lists. The
// parsers fill it with what they read; the list tasks derive from it and
// decide what the values mean for their runs. Shared across threads without
// locks, hence atomic (relaxed): the host thread (Force), the workers and the
// monitor all touch a task's copy.
#pragma once

#include <atomic>
#include <cstdint>

struct ListTaskFields {
  std::atomic<uint32_t> cycle{0};        // seconds
  std::atomic<uint32_t> minCycle{0};     // seconds
  std::atomic<uint32_t> idleCycle{900};  // seconds
  // Frequently-varying list only: the stamps of the last list parsed.
  std::atomic<uint32_t> lastFixedTimeStamp{0};
  std::atomic<uint32_t> lastVaryTimeStamp{0};
};
