/*
 * Each test parses a list written inline into a fresh store and fresh task fields, then checks
 * what the parser left there. The root's attributes land in the task's cycles and stamps and in
 * the store's figures; the "Channel" elements land in entries looked up by ID. The cases cover the
 * root callback and its timing, attribute conversion, descriptions laid over those of the fixed
 * list, repeated IDs in a long list, rejected input and the log line.
 */
#include <gtest/gtest.h>

#include "channels/list_parsers.h"
#include "channels/test_support.h"

namespace {

using kivtest::Base64;

// A zero timeout makes the wait a poll, so an event that is not set gives false at once instead of
// blocking the test.
bool Signalled(const plat::Handle& h) {
  return plat::WaitForSingleObject(h, 0) == plat::WAIT_OBJECT_0;
}

// The root element is left open: callers append any channels and the closing tag. "CN" stays 2
// whatever follows, because the parser takes the channel count from this attribute and does not
// count elements.
std::string Head(uint32_t fixedTs, uint32_t varyTs, const std::string& extra = "") {
  return "<Channels expCyc=\"60\" minCyc=\"30\" idleCyc=\"1200\" fixedTimeStamp=\"" +
         std::to_string(fixedTs) + "\" varyTimeStamp=\"" + std::to_string(varyTs) +
         "\" ON=\"12345\" CN=\"2\" TimeGen=\"x\" TimeBJ=\"y\"" + extra + ">";
}

TEST(ParseFrequentList, ReturnsTheStampsAndDecidesNothing) {
  CChannelStore store;
  ListTaskFields task;
  task.lastFixedTimeStamp = 100;  // the same stamp as the list's: no matter
  int rootReads = 0;
  // Starts at a value the callback has to overwrite, so the 0 expected below shows that the count
  // was really taken at that moment.
  size_t channelsAtRoot = 99;
  const std::string text = Head(100, 200) + "<Channel ID=\"1\"/></Channels>";
  ASSERT_TRUE(ParseFrequentList(store, task, text.c_str(), "f.xml.gz", [&] {
    ++rootReads;
    channelsAtRoot = store.FrequentChannelCount();
  }));
  EXPECT_EQ(rootReads, 1);
  EXPECT_EQ(channelsAtRoot, 0u);  // called before the channels are read
  EXPECT_EQ(task.lastFixedTimeStamp.load(), 100u);
  EXPECT_EQ(task.lastVaryTimeStamp.load(), 200u);
  // Following the stamps is the caller's: no event is signalled here.
  EXPECT_FALSE(Signalled(store.Ready().Fixed()));
  EXPECT_FALSE(Signalled(store.Ready().TimeVary()));
  EXPECT_FALSE(Signalled(store.Ready().Frequent()));
  // Absent attributes read as 0 and the stamps are stored unconditionally, so the 100 from the
  // first parse is replaced. The file name and callback are left out here.
  ASSERT_TRUE(ParseFrequentList(store, task, "<Channels/>"));
  EXPECT_EQ(task.lastFixedTimeStamp.load(), 0u);
}

TEST(ParseFrequentList, CyclesAndFigures) {
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(ParseFrequentList(store, task, (Head(0, 0) + "</Channels>").c_str()));
  EXPECT_EQ(task.cycle.load(), 60u);
  EXPECT_EQ(task.minCycle.load(), 30u);
  EXPECT_EQ(task.idleCycle.load(), 1200u);
  EXPECT_EQ(store.Figures().OnlineTotal(), 12345u);
  EXPECT_EQ(store.Figures().ChannelCount(), 2u);
  // A cycle given as 0 ("expCyc") and one that is absent ("idleCyc") both leave the value of the
  // earlier parse in place.
  ASSERT_TRUE(ParseFrequentList(store, task, "<Channels expCyc=\"0\"/>"));
  EXPECT_EQ(task.cycle.load(), 60u);
  EXPECT_EQ(task.idleCycle.load(), 1200u);
  EXPECT_EQ(store.Figures().OnlineTotal(), 0u);  // the figures are always set
}

TEST(ParseFrequentList, ChannelAttributes) {
  CChannelStore store;
  ListTaskFields task;
  const std::string text =
      "<Channels>"
      "<Channel ID=\"1\" SQ=\"70001\" NQ=\"-1\" ON=\"12.5\" SafeLevel=\"8589934592\" Bl=\"" +
      Base64("1,2;;3") + "\" Wl=\"" + Base64("ignored") +
      "\"/>"
      "<Channel ID=\"2\" Bl=\"\" Wl=\"" +
      Base64("beijing") +
      "\"/>"
      "<Channel SQ=\"4\"/>"
      "</Channels>";
  ASSERT_TRUE(ParseFrequentList(store, task, text.c_str()));
  auto one = store.FindChannel(1);
  ASSERT_NE(one, nullptr);
  // The cast to 16 bits keeps the low half: 70001 - 65536 = 4465. In the same way -1 becomes
  // 0xFFFF.
  EXPECT_EQ(one->sourceQuality, 70001 - 65536);
  EXPECT_EQ(one->netQuality, 0xFFFF);
  EXPECT_FLOAT_EQ(one->onlineNumber, 12.5f);
  // 8589934592 is 2^33, which is lost if the level passes through a 32-bit integer anywhere on the
  // way.
  EXPECT_EQ(one->safeLevel, int64_t(8589934592));
  ASSERT_NE(one->areaRules, nullptr);
  EXPECT_TRUE(one->areaRules->blacklist);
  // ";" separates rules and "," the parts of one rule; the empty piece in ";;" yields no rule. The
  // entry also keeps the undivided text.
  EXPECT_EQ(one->areaRules->rules.ToVectors(),
            (std::vector<std::vector<std::string>>{{"1", "2"}, {"3"}}));
  EXPECT_EQ(one->areaRuleText, "1,2;;3");
  auto two = store.FindChannel(2);
  ASSERT_NE(two->areaRules, nullptr);
  // The empty "Bl" makes the parser fall back to "Wl", which clears the blacklist flag.
  EXPECT_FALSE(two->areaRules->blacklist);
  auto zero = store.FindChannel(0);  // no "ID": channel 0
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->sourceQuality, 4);
  for (uint32_t id : {0u, 1u, 2u}) EXPECT_TRUE(store.IsFrequentChannel(id));
}

TEST(ParseFrequentList, ChildElementsOverlayDescription) {
  CChannelStore store;
  ListTaskFields task;
  // The fixed list has to come first: it gives the entry the description and group that the second
  // parse is checked against.
  ASSERT_TRUE(ParseFixedList(store, task,
                             "<Channels><Channel><ID ID=\"3\" DBID=\"1\"/><Name>old</Name>"
                             "<Group ID=\"4\"/><Comment>keep</Comment></Channel></Channels>"));
  ASSERT_TRUE(ParseFrequentList(store, task,
                                "<Channels><Channel ID=\"3\"><ID ID=\"99\" DBID=\"2\"/>"
                                "<Name>new</Name><Group ID=\"8\"/></Channel></Channels>"));
  auto e = store.FindChannel(3);
  EXPECT_EQ(e->channelId, 3u);  // the "Channel" element's own ID
  EXPECT_EQ(e->dbId, 2u);
  EXPECT_EQ(e->name, "new");
  // The second list has no "Comment" element, and an absent element leaves the earlier text alone.
  EXPECT_EQ(e->comment, "keep");
  EXPECT_EQ(e->groupId, 4u);  // groups belong to the fixed list
  EXPECT_EQ(store.FindChannel(99), nullptr);
}

// Long enough to be read on several threads: every channel's figures, area
// list and overlaid description as the element read last for it gives them.
TEST(ParseFrequentList, AListReadOnSeveralThreadsMergesInFileOrder) {
  constexpr int kCount = 5000;
  // Every 700th element reuses a low ID: 699 gives 0, 1399 gives 1, up to 4899, which gives 6.
  // Those seven channels occur twice, far apart and out of ascending order, while IDs such as 699
  // never occur.
  auto idOf = [](int i) { return static_cast<uint32_t>(i % 700 == 699 ? i / 700 : i); };
  std::string text = "<Channels>";
  for (int i = 0; i < kCount; ++i) {
    // Every ninth name carries an entity, so decoded names are mixed with plain ones across the
    // list.
    text += "<Channel ID=\"" + std::to_string(idOf(i)) + "\" SQ=\"" + std::to_string(i % 1000) +
            "\" Bl=\"" + Base64(std::to_string(i) + ";x") + "\"><Name>n" + std::to_string(i) +
            (i % 9 == 0 ? "&amp;" : "") + "</Name></Channel>";
  }
  text += "</Channels>";
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(ParseFrequentList(store, task, text.c_str()));
  // Holds the index of the last element for each ID, or -1 for none: last[0] is 699 and last[699]
  // is -1. Later elements must win, so channel 0 ends with the name "n699".
  std::vector<int> last(kCount, -1);
  for (int i = 0; i < kCount; ++i) last[idOf(i)] = i;
  for (uint32_t id = 0; id < kCount; ++id) {
    const int i = last[id];
    auto e = store.FindChannel(id);
    if (i < 0) {
      EXPECT_EQ(e, nullptr) << id;
      continue;
    }
    ASSERT_NE(e, nullptr) << id;
    EXPECT_TRUE(store.IsFrequentChannel(id));
    EXPECT_EQ(e->sourceQuality, i % 1000) << id;
    EXPECT_EQ(e->areaRuleText, std::to_string(i) + ";x") << id;
    EXPECT_EQ(e->name, "n" + std::to_string(i) + (i % 9 == 0 ? "&" : "")) << id;
  }
}

TEST(ParseFrequentList, FailureLeavesTheTaskAndReportsNoRoot) {
  // Empty text, an unfinished root tag and a root of another name: each is refused before a stamp
  // is stored or the callback runs.
  for (const char* text : {"", "<Channels", "<Frequent fixedTimeStamp=\"5\"/>"}) {
    CChannelStore store;
    ListTaskFields task;
    task.lastFixedTimeStamp = 1;
    bool rootRead = false;
    EXPECT_FALSE(ParseFrequentList(store, task, text, nullptr, [&] { rootRead = true; })) << text;
    EXPECT_FALSE(rootRead);
    EXPECT_FALSE(Signalled(store.Ready().Fixed()));
    EXPECT_FALSE(Signalled(store.Ready().TimeVary()));
    EXPECT_EQ(task.lastFixedTimeStamp.load(), 1u);
    EXPECT_EQ(store.FrequentChannelCount(), 0u);
  }
}

TEST(ParseFrequentList, LogLine) {
  kivtest::LogCapture log;
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(ParseFrequentList(store, task, (Head(100, 200) + "</Channels>").c_str(),
                                "channels_frequentvary.xml.gz"));
  // The count of 2 is the root's "CN", although the list holds no channel elements, and "timeTS"
  // shows the varyTimeStamp value.
  std::vector<std::string> expect = {
      "channels_frequentvary.xml.gz,frequent_ch_cnt=2,expCyc=60,minCyc=30,idleCyc=1200,"
      "fixedTS=100,timeTS=200",
  };
  EXPECT_EQ(log.Lines("channellist_dn"), expect);
}

}  // namespace
