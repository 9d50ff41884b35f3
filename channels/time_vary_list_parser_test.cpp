/*
 * Feeds short lists to ParseTimeVaryList and checks what reaches the store, the task and the log.
 * Each parse runs the whole path: tags are staged, the text is accepted or refused, and only then
 * are the entries filled. The lists here are far below the size at which a text is split, so one
 * part on the calling thread does the work. Every test makes its own store and task, so no state
 * carries over.
 */
#include <gtest/gtest.h>

#include "channels/list_parsers.h"
#include "channels/test_support.h"

namespace {

std::vector<std::string> Names(const ChannelEntryPtr& e) {
  std::vector<std::string> out;
  for (const auto& p : e->programmes) out.push_back(p.name);
  return out;
}

// A "pro" with an empty or missing name is not staged, and a "note" is passed over. Number
// conversion stops at the first character that does not fit, so "12abc" gives 12.
TEST(ParseTimeVaryList, ProgrammesInFileOrderSkippingUnnamed) {
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(ParseTimeVaryList(store, task,
                                "<Channels expCyc=\"300\" minCyc=\"60\">\r\n"
                                "<Channel ID=\"7\" Other=\"x\">\r\n"
                                "<pro duration=\"3600\" time=\"1200\" name=\"News\"/>\r\n"
                                "<pro duration=\"5\" time=\"6\" name=\"\"/>\r\n"
                                "<pro duration=\"5\" time=\"6\"/>\r\n"
                                "<note name=\"not a programme\"/>\r\n"
                                "<pro duration=\"-30\" time=\"12abc\" name=\"A &lt;B&gt;\"/>\r\n"
                                "</Channel>\r\n"
                                "<Channel><pro name=\"zero\"/></Channel>\r\n"
                                "</Channels>",
                                "channels_timevary.xml.gz"));
  EXPECT_EQ(task.cycle.load(), 300u);
  EXPECT_EQ(task.minCycle.load(), 60u);
  auto e = store.FindChannel(7);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Names(e), (std::vector<std::string>{"News", "A <B>"}));
  EXPECT_EQ(e->programmes[0].duration, 3600);
  EXPECT_EQ(e->programmes[0].time, 1200);
  // Index 1 is the fourth "pro" of the text, since the second and third have no name.
  EXPECT_EQ(e->programmes[1].duration, -30);
  EXPECT_EQ(e->programmes[1].time, 12);
  EXPECT_EQ(e->name, "");  // not named by a fixed list
  // A missing ID reads as 0, so this channel is stored under 0.
  auto zero = store.FindChannel(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(Names(zero), std::vector<std::string>{"zero"});
}

TEST(ParseTimeVaryList, SecondParseReplacesNamedChannelsOnly) {
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(
      ParseTimeVaryList(store, task,
                        "<Channels><Channel ID=\"1\"><pro name=\"a\"/><pro name=\"b\"/>"
                        "</Channel><Channel ID=\"2\"><pro name=\"c\"/></Channel></Channels>"));
  ASSERT_TRUE(ParseTimeVaryList(store, task,
                                "<Channels><Channel ID=\"1\"><pro name=\"d\"/></Channel>"
                                "<Channel ID=\"3\"/></Channels>"));
  // Filling clears the list of a channel the new text names, so "a" and "b" go; channel 2 is not
  // named and keeps "c".
  EXPECT_EQ(Names(store.FindChannel(1)), std::vector<std::string>{"d"});
  EXPECT_EQ(Names(store.FindChannel(2)), std::vector<std::string>{"c"});
  EXPECT_TRUE(store.FindChannel(3)->programmes.empty());
}

TEST(ParseTimeVaryList, FailureChangesNothing) {
  // In turn: no root at all, a root never closed, and a well-formed text with the wrong root. Each
  // is refused before any entry is created.
  for (const char* text : {"", "<Channels>", "<Schedule/>"}) {
    CChannelStore store;
    ListTaskFields task;
    EXPECT_FALSE(ParseTimeVaryList(store, task, text)) << text;
    EXPECT_EQ(store.ChannelCountInMap(), 0u);
  }
}

TEST(ParseTimeVaryList, LogLine) {
  kivtest::LogCapture log;
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(ParseTimeVaryList(store, task, "<Channels minCyc=\"60\"/>", "t.xml.gz"));
  EXPECT_EQ(log.Lines("channellist_dn"),
            std::vector<std::string>{"t.xml.gz,time_expCyc=0,minCyc=60"});
}

}  // namespace
