// Arbitrary text through the three list parsers into one store, then the
// visibility and group resolution over every entry, as a composition makes it:
// the selections settled first, then each group published exactly once when
// it has a visible member.
//
// Input layout: the first byte picks the parsing order and the viewer's used
// seconds; the rest is split at zero bytes into up to four texts: the fixed,
// time-varying and frequently-varying lists and the viewer's region text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "channels/area_rules.h"
#include "channels/channel_store.h"
#include "channels/list_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::vector<std::string> parts(4);
  size_t part = 0;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && part < 3) {
      ++part;
      continue;
    }
    parts[part].push_back(static_cast<char>(data[i]));
  }

  CChannelStore store;
  ListTaskFields fixedTask, varyTask, frequentTask;
  ViewerRegion region;
  region.combined = parts[3];
  store.Viewer().SetRegion(region);
  store.Viewer().SetUsedSeconds((mode & 0x0F) * 600 - 600);

  // Two rounds so that the second merges into entries the first created.
  for (int round = 0; round < 2; ++round) {
    if (mode & 0x10) {
      ParseFrequentList(store, frequentTask, parts[2].c_str(), "f");
      ParseFixedList(store, fixedTask, parts[0].c_str(), "x");
    } else {
      ParseFixedList(store, fixedTask, parts[0].c_str(), "x");
      ParseFrequentList(store, frequentTask, parts[2].c_str(), "f");
    }
    ParseTimeVaryList(store, varyTask, parts[1].c_str(), "t");

    std::lock_guard<plat::CriticalSection> g(store.Lock());
    store.SettleGroupSelections();
    std::map<uint32_t, int> publishedPerGroup;
    for (const auto& [id, entry] : store.Channels()) {
      ChannelEntryPtr published = store.ResolvePublishedChannel(entry);
      if (published && published->name.empty()) __builtin_trap();  // never publish unnamed
      if (published && published->groupId != 0) ++publishedPerGroup[published->groupId];
      store.IsAreaBlocked(entry);
    }
    store.DumpGroups();
    for (const auto& [gid, group] : store.Groups()) {
      // Every group's selection, when set, names one of its members.
      if (group->selected) {
        bool found = false;
        for (const auto& m : group->members) found = found || m->channelId == *group->selected;
        if (!found) __builtin_trap();
      }
      // Exactly one member published when one is visible, none otherwise.
      bool anyVisible = false;
      for (const auto& m : group->members) anyVisible = anyVisible || store.IsChannelVisible(m);
      if (publishedPerGroup[gid] != (anyVisible ? 1 : 0)) __builtin_trap();
    }
    if (mode & 0x20) store.ClearFrequentChannels();
  }
  // The region text doubles as a raw area list.
  std::string decoded;
  AreaRuleSet rules;
  if (DecodeAreaRules(parts[3], &decoded, &rules)) {
    if (decoded.size() > kMaxAreaListBytes) __builtin_trap();
    for (const auto& rule : rules.rules) {
      for (const auto& p : rule) {
        if (p.empty() || p.find(',') != std::string::npos || p.find(';') != std::string::npos) {
          __builtin_trap();
        }
      }
    }
  }
  store.Shutdown();
  return 0;
}
