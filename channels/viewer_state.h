// The viewer the visibility rules judge for: the region as the registry gives
// it and the total use time. Refreshed before each composition (written only
// by compose/viewer_context.cpp), read while the entries are judged. The
// region has a lock of its own, taken last (nothing else is locked while it
// is held); the use time is an atomic, read without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "channels/area_rule_set.h"
#include "platform/sync.h"

// The viewer's region as the registry gives it, and the combined text
// ("country/area/province/city/net") that area rules match against.
struct ViewerRegion {
  std::string area;
  std::string country;
  std::string province;
  std::string city;
  std::string net;
  std::string combined;
};

class ViewerState {
 public:
  ViewerRegion Region();
  // Keeps the previous region when memory runs out.
  void SetRegion(const ViewerRegion& region);
  // The combined text ("" when it cannot be copied).
  std::string RegionText();
  // True when these area rules keep a channel from this viewer: a blacklist
  // that matches the region, a whitelist that does not, or any rule at all
  // while the region is unknown (it cannot be shown to be allowed).
  bool AreaRulesHide(const AreaRuleSet& rules);

  int64_t UsedSeconds() const { return usedSeconds_.load(std::memory_order_relaxed); }
  void SetUsedSeconds(int64_t v) { usedSeconds_.store(v, std::memory_order_relaxed); }

 private:
  plat::CriticalSection lock_;
  ViewerRegion region_ GUARDED_BY(lock_);
  std::atomic<int64_t> usedSeconds_{0};
};
