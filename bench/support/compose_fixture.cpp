/*
 * Builds a channel store whose contents follow from the channel index alone, so equal arguments
 * give equal stores, and receives the composed list at the other end. The filler writes the
 * entries directly, with no list text to parse, and then adds group membership and the totals. The
 * sink counts the text's bytes and copies it when a target string is set.
 */
#include "bench/support/compose_fixture.h"

#include <cstring>
#include <mutex>
#include <string>

HRESULT STDMETHODCALLTYPE CBenchService::Fire_OnGet(const char* xml) {
  lastLength = std::strlen(xml);
  if (keep != nullptr) keep->assign(xml, lastLength);
  return S_OK;
}

void FillBenchStore(CChannelStore& store, size_t channels, size_t programmes) {
  static const char* const kGenres[] = {"\xd0\xc2\xce\xc5", "\xcc\xe5\xd3\xfd", "\xd7\xdb\xd2\xd5",
                                        "\xb5\xe7\xd3\xb0"};
  for (size_t i = 0; i < channels; ++i) {
    const uint32_t id = static_cast<uint32_t>(100000 + i);
    ChannelEntryPtr e = store.FindOrCreateChannel(id);
    {
      std::lock_guard<plat::CriticalSection> g(store.Lock());
      e->dbId = static_cast<uint32_t>(i);
      e->name = "\xb1\xb1\xbe\xa9\xd0\xc2\xce\xc5 " + std::to_string(i);  // 北京新闻
      e->genreName = kGenres[i % 4];
      e->genreId = static_cast<uint32_t>(1 + i % 4);
      e->genreId2 = i % 3 == 0 ? 100 : 0;
      e->genreIdList = i % 3 == 0 ? "1,100" : "";
      e->subGenreName = "\xb5\xd8\xb7\xbd";  // 地方
      e->subGenreId = "1-2";
      e->sortKey = std::to_string(i % 1000);
      e->bitRate = 500;
      e->contentTime = 0;
      e->url = "kiv://live/" + std::to_string(id) + "?bit=500&lang=zh";
      e->publisherName = "\xd0\xc7\xba\xd3\xb4\xab\xc3\xbd";  // 星河传媒
      e->publisherHomepage = "http://www.xinghe.example.com/";
      e->mediaType = "wmv";
      e->playerType = "kivplayer";
      e->comment = "\xbd\xda\xc4\xbf <HD> & more";
      e->index = "idx" + std::to_string(i);
      e->chat = i % 5 == 0 ? "room" + std::to_string(id) : "";
      e->icon = "ico/" + std::to_string(id) + ".png";
      e->displayLanguage = "zh-CN";
      e->sourceQuality = 90;
      e->netQuality = 80;
      // Channels 0, 7, 14 and so on get a fractional figure, so number formatting meets fractions
      // as well as whole values; channel 5001 gets 1.
      e->onlineNumber = i % 7 == 0 ? 0.5f : static_cast<float>(i % 5000);
      e->programmes.reserve(programmes);
      for (size_t k = 0; k < programmes; ++k) {
        // Programmes run back to back from time 0: item 2 starts at 3600.
        e->programmes.push_back({1800, static_cast<int32_t>(k * 1800),
                                 "\xd4\xe7\xbc\xe4\xd0\xc2\xce\xc5 " + std::to_string(k)});
      }
      // Channels 0, 1 and 2 join group 1, channels 10, 11 and 12 group 2; the other seven of each
      // ten keep group 0, which means ungrouped.
      if (i % 10 < 3) e->groupId = static_cast<uint32_t>(1 + i / 10);
    }
    if (e->groupId != 0) store.AddMember(store.FindOrCreateGroup(e->groupId).get(), e);
    store.NoteFrequentChannel(id);
  }
  store.Figures().SetOnlineTotal(123456);
  store.Figures().SetChannelCount(static_cast<uint32_t>(channels));
}
