// The three lists together, then one resolution pass as a composition makes
// it: which channels reach the viewer.
#include <gtest/gtest.h>

#include <mutex>

#include "channels/list_parsers.h"
#include "channels/test_support.h"

namespace {

using kivtest::Base64;

std::vector<uint32_t> Publish(CChannelStore& store) {
  std::vector<uint32_t> out;
  std::lock_guard<plat::CriticalSection> g(store.Lock());
  for (const auto& [id, e] : store.Channels()) {
    if (auto p = store.ResolvePublishedChannel(e)) out.push_back(p->channelId);
  }
  return out;
}

TEST(ListRoundTrip, OnlyCurrentNamedAllowedChannelsArePublished) {
  CChannelStore store;
  ListTaskFields fixedTask, varyTask, freqTask;
  ASSERT_TRUE(ParseFixedList(store, fixedTask,
                             "<Channels>"
                             "<Channel><ID ID=\"1\"/><Name>one</Name></Channel>"
                             "<Channel><ID ID=\"2\"/><Name>two</Name></Channel>"
                             "<Channel><ID ID=\"3\"/><Name>three</Name></Channel>"
                             "<Channel><ID ID=\"4\"/><Name>four</Name></Channel>"
                             "<Channel><ID ID=\"5\"/><Name>five</Name></Channel>"
                             "</Channels>"));
  ASSERT_TRUE(ParseTimeVaryList(store, varyTask,
                                "<Channels><Channel ID=\"1\"><pro name=\"a\"/></Channel>"
                                "<Channel ID=\"9\"><pro name=\"b\"/></Channel></Channels>"));
  const std::string frequent =
      "<Channels fixedTimeStamp=\"1\" varyTimeStamp=\"1\" ON=\"10\" CN=\"5\">"
      "<Channel ID=\"1\"/>"
      "<Channel ID=\"2\" SafeLevel=\"3600\"/>"
      "<Channel ID=\"3\" Wl=\"" +
      Base64("beijing") +
      "\"/>"
      "<Channel ID=\"4\" Bl=\"" +
      Base64("guangdong,shenzhen") +
      "\"/>"
      "<Channel ID=\"9\"/>"
      "</Channels>";
  ASSERT_TRUE(ParseFrequentList(store, freqTask, frequent.c_str()));
  ViewerRegion region;
  region.combined = "CN/South/guangdong/shenzhen/Telecom";
  store.Viewer().SetRegion(region);
  store.Viewer().SetUsedSeconds(3599);
  // 2: safe level; 3: not in the whitelist; 4: blacklisted; 5: not current;
  // 9: named only by the time-varying list.
  EXPECT_EQ(Publish(store), std::vector<uint32_t>{1});
  store.Viewer().SetUsedSeconds(3600);
  region.combined = "CN/North/beijing/beijing/Telecom";
  store.Viewer().SetRegion(region);
  EXPECT_EQ(Publish(store), (std::vector<uint32_t>{1, 2, 3, 4}));
  store.Viewer().SetRegion(ViewerRegion());  // unknown region: every limited channel hidden
  EXPECT_EQ(Publish(store), (std::vector<uint32_t>{1, 2}));
  // After the composition the frequent set is emptied: nothing is current.
  store.ClearFrequentChannels();
  EXPECT_TRUE(Publish(store).empty());
  EXPECT_EQ(store.FindChannel(1)->programmes.size(), 1u);
}

}  // namespace
