#include "service/frequent_vary_list_task.h"

#include "channels/list_parsers.h"
#include "diag/log.h"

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

bool CFrequentVaryListTask::Parse(const char* text, size_t /*length*/) {
  const uint32_t oldFixed = lastFixedTimeStamp.load(std::memory_order_relaxed);
  const uint32_t oldVary = lastVaryTimeStamp.load(std::memory_order_relaxed);
  return ParseFrequentList(*Store(), *this, text, FileName().c_str(),
                           [&] { FollowStamps(oldFixed, oldVary); });
}

void CFrequentVaryListTask::FollowStamps(uint32_t oldFixed, uint32_t oldVary) {
  const char* file = FileName().c_str();
  const uint32_t fixedTs = lastFixedTimeStamp.load(std::memory_order_relaxed);
  if (fixedTs == oldFixed) {
    Store()->Ready().SignalFixed();
  } else {
    LogLine("channellist_dn",
            "*************\xb4\xd3%s\xb5\xc3\xd6\xaa"
            "fixed.xml\xb8\xfc\xd0\xc2\xc1\xcb!!!old_TS=%u,new_TS=%u",  // 从%s得知fixed.xml更新了
            file, oldFixed, fixedTs);
    if (Host()) Host()->QueueFixedRun();
  }
  const uint32_t varyTs = lastVaryTimeStamp.load(std::memory_order_relaxed);
  if (varyTs == oldVary) {
    Store()->Ready().SignalTimeVary();
  } else {
    LogLine(
        "channellist_dn",
        "************\xb4\xd3%s\xb5\xc3\xd6\xaa"
        "timevary.xml\xb8\xfc\xd0\xc2\xc1\xcb!!!old_TS=%u,new_TS=%u",  // 从%s得知timevary.xml更新了
        file, oldVary, varyTs);
    if (Host()) Host()->QueueTimeVaryRun();
  }
}

void CFrequentVaryListTask::SignalReady() { Store()->Ready().SignalFrequent(); }
