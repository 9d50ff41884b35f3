#include "service/frequent_vary_list_task.h"

#include "channels/list_parsers.h"

namespace {
constexpr uint32_t kSucceededFloorSeconds = 10;
}

uint32_t CFrequentVaryListTask::EffectiveCycle() const {
  const bool current = Host() == nullptr || Host()->IsCurLabel();
  uint32_t c =
      current ? cycle.load(std::memory_order_relaxed) : idleCycle.load(std::memory_order_relaxed);
  const uint32_t minimum = minCycle.load(std::memory_order_relaxed);
  if (c < minimum) c = minimum;
  if (everSucceeded.load(std::memory_order_relaxed) && c <= kSucceededFloorSeconds) {
    c = kSucceededFloorSeconds;
  }
  return c;
}

bool CFrequentVaryListTask::Run() {
  if (Stopping()) return false;
  const uint32_t c = EffectiveCycle();
  const uint32_t e = ElapsedSeconds();
  // A task that has never tried runs at once, as if its last try were long
  // past: measured from a last try of 0, a service started within the first
  // 900 s of the tick counter (after boot or after its wrap) would otherwise
  // wait for the idle cycle before its first list.
  const bool tried = HasTried();
  bool forced = false;
  if (!forceNext.load(std::memory_order_relaxed)) {
    if (tried && e < c) return true;
  } else if (tried && e <= c) {
    forced = true;
  }
  BeginAttempt(c);
  if (forced) {
    if (Fetcher()) Fetcher()->SetMode(1);
    forceNext.store(false, std::memory_order_relaxed);
  }
  return FetchOnce() != Outcome::kStopped;
}

bool CFrequentVaryListTask::Parse(const char* text) {
  return ParseFrequentList(*Store(), *this, text, FileName().c_str());
}

void CFrequentVaryListTask::SignalReady() { Store()->SignalFrequentReady(); }
