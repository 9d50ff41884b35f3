// The viewer's region and use time.
#include "channels/viewer_state.h"

#include <mutex>
#include <new>

using Guard = std::lock_guard<plat::CriticalSection>;

ViewerRegion ViewerState::Region() {
  // The returned copy is made before the guard lets go, so a concurrent SetRegion cannot change it
  // midway.
  Guard g(lock_);
  return region_;
}

void ViewerState::SetRegion(const ViewerRegion& region) {
  Guard g(lock_);
  try {
    region_ = region;
  } catch (const std::bad_alloc&) {
    // Keep the previous region.
  }
}

std::string ViewerState::RegionText() {
  Guard g(lock_);
  try {
    return region_.combined;
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

bool ViewerState::AreaRulesHide(const AreaRuleSet& set) {
  // Must come before the test for an unknown region, which would otherwise hide a channel that has
  // no rules.
  if (set.rules.empty()) return false;
  Guard g(lock_);
  if (region_.combined.empty()) return true;
  const bool matched = set.rules.AnyMatchesIn(region_.combined);
  return set.blacklist ? matched : !matched;
}
