// Test fixtures of the composer: entries filled under the store lock, and the
// store behind the hand-written list testdata/small_composed.xml.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "channels/channel_store.h"
#include "compose/compose.h"
#include "offline/offline_service.h"

namespace kivtest {

// The context a composition for this offline service is given: its code
// page, its family and its events.
inline ComposeContext ContextOf(COfflineService& service) {
  return ComposeContext{service.GetCodePage(), service.IsLive(), &service};
}

// Fills an entry under the store lock.
template <typename Fn>
inline ChannelEntryPtr Put(CChannelStore& store, uint32_t id, bool current, Fn fill) {
  ChannelEntryPtr e = store.FindOrCreateChannel(id);
  {
    std::lock_guard<plat::CriticalSection> g(store.Lock());
    fill(*e);
  }
  if (current) store.NoteFrequentChannel(id);
  return e;
}

inline ChannelEntryPtr PutNamed(CChannelStore& store, uint32_t id, const char* name,
                                bool current = true) {
  return Put(store, id, current, [&](ChannelEntry& e) { e.name = name; });
}

// The store of the hand-written expected list: four published channels and
// two that are not (one not current, one above the viewer's use time).
inline void FillSmallFixture(CChannelStore& store) {
  Put(store, 1001, true, [](ChannelEntry& e) {
    e.dbId = 7;
    e.name = "News & <Weather>";
    e.autoFavourite = 1;
    e.genreName = "\xd0\xc2\xce\xc5";  // 新闻
    e.genreId = 1;
    e.subGenreName = "Local";
    e.subGenreId = "1-2";
    e.sortKey = "001";
    e.bitRate = 500;
    e.url = "kiv://live/1001?a=1&b=2";
    e.publisherName = "Star";
    e.publisherHomepage = "http://star.example/";
    e.mediaType = "wmv";
    e.playerType = "kivplayer";
    e.comment = "It's \"live\"";
    e.index = "N01";
    e.chat = "room1";
    e.icon = "ico/1001.png";
    e.displayLanguage = "zh-CN";
    e.sourceQuality = 90;
    e.netQuality = 80;
    e.onlineNumber = 0.5f;
    e.backupId = 55;  // never published
    e.programmes = {{3600, 1200, "News"}, {-1, 0, "Tom & \"Jerry\" 's <Show>"}};
  });
  PutNamed(store, 2500, "Not current", false);
  Put(store, 2600, true, [](ChannelEntry& e) {
    e.name = "Too early";
    e.safeLevel = 100;
  });
  PutNamed(store, 3000, "Zero");
  Put(store, 2147483648u, true, [](ChannelEntry& e) {
    e.dbId = 4294967295u;
    e.name = "Sports";
    e.autoFavourite = 65535;
    e.genreId2 = 2;
    e.genreId3 = 3;
    e.genreId4 = 4;
    e.genreIdList = "2,3,4";
    e.bitRate = 65535;
    e.contentTime = 4000000000u;
    e.sourceQuality = 65535;
    e.netQuality = 1;
    e.onlineNumber = 1234.0f;
  });
  Put(store, 4294967295u, true, [](ChannelEntry& e) {
    e.dbId = 8;
    e.name = "\xb1\xb1\xbe\xa9\xd0\xc2\xce\xc5";  // 北京新闻
    e.genreName = "\xd0\xc2\xce\xc5";             // 新闻
    e.genreId = 1;
    e.onlineNumber = 1.9f;
    e.programmes = {{1800, -7200, "\xd4\xe7\xbc\xe4\xd0\xc2\xce\xc5"}};  // 早间新闻
  });
  store.Figures().SetOnlineTotal(3000000000u);
  store.Figures().SetChannelCount(4);
}

}  // namespace kivtest
