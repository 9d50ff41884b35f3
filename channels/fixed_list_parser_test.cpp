/*
 * Runs ParseFixedList on literal and generated lists and checks what reaches the store: entry
 * fields, the fixed ID set, group members, the task's cycles and the log line. Small lists pin
 * down the rules for one element, such as the order in which children are searched and what a
 * second element for the same ID replaces. The two generated lists then check that batches and
 * helper threads give the result of a plain pass in file order, by working out the expected
 * entries and members from the element numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/list_parsers.h"
#include "channels/test_support.h"

namespace {

// The children stand in the order the parser looks for them, which matters because it does not go
// back. The entities in Name and Pub check the decoding.
const char kFull[] =
    "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n"
    "<Channels expCyc=\"600\" minCyc=\"120\">\r\n"
    " <Channel>\r\n"
    "  <ID ID=\"1001\" DBID=\"7\" BKID=\"8\"/>\r\n"
    "  <Name>\xd6\xd0\xce\xc4 &amp; more</Name>\r\n"  // 中文 & more
    "  <Genera Name=\"news\" ID=\"3\" ID2=\"4\" ID3=\"5\" ID4=\"6\" GeneraIDS=\"3,4\""
    " SubName=\"sub\" SubID=\"s9\" ord=\"01\"/>\r\n"
    "  <Group ID=\"5\"/>\r\n"
    "  <Pub Name=\"pub\" Url=\"http://p/?a=1&amp;b=2\"/>\r\n"
    "  <Comment>a comment</Comment>\r\n"
    "  <Index>idx</Index>\r\n"
    "  <URL>pplive://x</URL>\r\n"
    "  <Media Type=\"wmv\" Player=\"1\" Bit=\"70000\" CT=\"3600\"/>\r\n"
    "  <Pro AutoFav=\"1\" DisLang=\"zh\" Chat=\"c\" Ico=\"i.png\"/>\r\n"
    " </Channel>\r\n"
    "</Channels>\r\n";

TEST(ParseFixedList, ReadsEveryFieldOfTheChannelElement) {
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(ParseFixedList(store, task, kFull, "channels_fixed.xml.gz"));
  EXPECT_EQ(task.cycle.load(), 600u);
  EXPECT_EQ(task.minCycle.load(), 120u);
  auto e = store.FindChannel(1001);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->channelId, 1001u);
  EXPECT_EQ(e->dbId, 7u);
  EXPECT_EQ(e->backupId, 8u);
  // The name's GB18030 bytes come through unconverted; only the entity is decoded.
  EXPECT_EQ(e->name, "\xd6\xd0\xce\xc4 & more");
  EXPECT_EQ(e->genreName, "news");
  EXPECT_EQ(e->genreId, 3u);
  EXPECT_EQ(e->genreId2, 4u);
  EXPECT_EQ(e->genreId3, 5u);
  EXPECT_EQ(e->genreId4, 6u);
  EXPECT_EQ(e->genreIdList, "3,4");
  EXPECT_EQ(e->subGenreName, "sub");
  EXPECT_EQ(e->subGenreId, "s9");
  EXPECT_EQ(e->sortKey, "01");
  EXPECT_EQ(e->groupId, 5u);
  EXPECT_EQ(e->publisherName, "pub");
  EXPECT_EQ(e->publisherHomepage, "http://p/?a=1&b=2");
  EXPECT_EQ(e->comment, "a comment");
  EXPECT_EQ(e->index, "idx");
  EXPECT_EQ(e->url, "pplive://x");
  EXPECT_EQ(e->mediaType, "wmv");
  EXPECT_EQ(e->playerType, "1");
  EXPECT_EQ(e->bitRate, 70000 - 65536);  // low 16 bits
  EXPECT_EQ(e->contentTime, 3600u);
  EXPECT_EQ(e->autoFavourite, 1);
  EXPECT_EQ(e->displayLanguage, "zh");
  EXPECT_EQ(e->chat, "c");
  EXPECT_EQ(e->icon, "i.png");
  // Nothing in kFull supplies this field, so it stays empty.
  EXPECT_EQ(e->adTag, "");
  EXPECT_TRUE(store.IsFixedChannel(1001));
  EXPECT_FALSE(store.IsFrequentChannel(1001));  // only the frequent list makes it current
  auto g = store.FindOrCreateGroup(5);
  ASSERT_EQ(g->members.size(), 1u);
  // The group holds the same entry object as the channel map, not a copy.
  EXPECT_EQ(g->members[0], e);
}

TEST(ParseFixedList, FailsWithoutChangingAnything) {
  // In turn: empty, no markup, a Channel left open, a wrong root and two roots. Two of them carry
  // expCyc 9, which would replace the preset 77 if the cycles were stored before the text was
  // checked.
  const char* bad[] = {"", "not xml", "<Channels expCyc=\"9\"><Channel></Channels",
                       "<Other expCyc=\"9\"/>", "<a/><b/>"};
  for (const char* text : bad) {
    CChannelStore store;
    ListTaskFields task;
    task.cycle = 77;
    EXPECT_FALSE(ParseFixedList(store, task, text)) << text;
    EXPECT_EQ(task.cycle.load(), 77u);
    EXPECT_EQ(store.ChannelCountInMap(), 0u);
    EXPECT_EQ(store.FixedChannelCount(), 0u);
  }
  CChannelStore store;
  ListTaskFields task;
  EXPECT_FALSE(ParseFixedList(store, task, nullptr));
}

TEST(ParseFixedList, CyclesOnlyWhenNonzero) {
  // Here 50 and 40 are the values set beforehand, expected back where the attribute is missing or
  // reads as 0. " 12abc" gives 12, since leading space is skipped and reading stops at the first
  // non-digit; "abc" gives 0; "-1" is nonzero and wraps to 0xFFFFFFFF.
  struct Case {
    const char* attrs;
    uint32_t cycle, minCycle;
  } cases[] = {
      {"", 50, 40},
      {" expCyc=\"0\" minCyc=\"0\"", 50, 40},
      {" expCyc=\"600\"", 600, 40},
      {" minCyc=\" 12abc\"", 50, 12},
      {" expCyc=\"abc\" minCyc=\"-1\"", 50, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    CChannelStore store;
    ListTaskFields task;
    task.cycle = 50;
    task.minCycle = 40;
    std::string text = std::string("<Channels") + c.attrs + "/>";
    // A root without channels is a valid list: the parse succeeds and makes no entry.
    ASSERT_TRUE(ParseFixedList(store, task, text.c_str())) << text;
    EXPECT_EQ(task.cycle.load(), c.cycle) << text;
    EXPECT_EQ(task.minCycle.load(), c.minCycle) << text;
    EXPECT_EQ(store.ChannelCountInMap(), 0u);
  }
}

// Each child is searched for from where the last one was found. Finding ID in the first channel
// passes over its Name, while a search that finds nothing, as for ID in the second, does not use
// up the children: Name is still found there. Unknown elements are skipped.
TEST(ParseFixedList, ForwardOnlySearch) {
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(ParseFixedList(store, task,
                             "<Channels>"
                             "<Channel><Name>late</Name><ID ID=\"5\"/></Channel>"
                             "<Channel><Genera Name=\"g\"/><Name>named</Name></Channel>"
                             "<Channel><Other/><ID ID=\"6\"/><Unknown>x</Unknown>"
                             "<Comment>c</Comment></Channel>"
                             "</Channels>"));
  auto five = store.FindChannel(5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->name, "");         // "Name" before "ID" is not seen
  auto zero = store.FindChannel(0);  // no "ID": channel 0
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->name, "named");
  EXPECT_EQ(zero->genreName, "");  // "Genera" before "Name" is lost
  auto six = store.FindChannel(6);
  ASSERT_NE(six, nullptr);
  EXPECT_EQ(six->comment, "c");
  // The channel without an ID counts too: the set holds 5, 0 and 6.
  EXPECT_EQ(store.FixedChannelCount(), 3u);
}

TEST(ParseFixedList, LaterElementWinsAndGroupFollows) {
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(ParseFixedList(store, task,
                             "<Channels>"
                             "<Channel><ID ID=\"9\"/><Name>a</Name><Group ID=\"5\"/>"
                             "<Comment>first</Comment></Channel>"
                             "<Channel><ID ID=\"9\"/><Name>b</Name><Group ID=\"6\"/></Channel>"
                             "</Channels>"));
  auto e = store.FindChannel(9);
  EXPECT_EQ(e->name, "b");
  // The second element has no Comment, and that empties the field: a later element replaces the
  // whole record rather than adding to it.
  EXPECT_EQ(e->comment, "");
  EXPECT_EQ(e->groupId, 6u);
  // FindOrCreateGroup would make a missing group, so this shows that no member is left in group 5,
  // not that the group was there.
  EXPECT_TRUE(store.FindOrCreateGroup(5)->members.empty());
  EXPECT_EQ(store.FindOrCreateGroup(6)->members.size(), 1u);
}

// The same replacement as within one list, but across two parses of one store: the entry is kept,
// its dropped comment is emptied and it changes groups.
TEST(ParseFixedList, SecondListMovesGroupAndClearsDroppedFields) {
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(ParseFixedList(store, task,
                             "<Channels><Channel><ID ID=\"9\"/><Name>a</Name><Group ID=\"5\"/>"
                             "<Comment>c</Comment></Channel></Channels>"));
  ASSERT_TRUE(ParseFixedList(store, task,
                             "<Channels><Channel><ID ID=\"9\"/><Name>a</Name><Group ID=\"6\"/>"
                             "</Channel></Channels>"));
  auto e = store.FindChannel(9);
  EXPECT_EQ(e->comment, "");
  EXPECT_TRUE(store.FindOrCreateGroup(5)->members.empty());
  ASSERT_EQ(store.FindOrCreateGroup(6)->members.size(), 1u);
  EXPECT_EQ(store.FindOrCreateGroup(6)->members[0], e);
}

// A list longer than the batches it is merged in, with one channel named
// twice: every channel is merged in file order, the later element winning
// and the group's members in the order the list first names them.
TEST(ParseFixedList, EveryChannelOfALongListInFileOrder) {
  // IDs fall from 1000 to 900, so file order differs from ID order. Element 69 would be 931 but
  // takes 970, the ID of element 30, which leaves 100 distinct IDs for 101 elements.
  auto idOf = [](int i) { return static_cast<uint32_t>(i == 69 ? 970 : 1000 - i); };
  CChannelStore store;
  ListTaskFields task;
  std::string list = "<Channels>";
  for (int i = 0; i < 101; ++i) {
    list += "<Channel><ID ID=\"" + std::to_string(idOf(i)) + "\"/><Name>n" + std::to_string(i) +
            " &amp; more</Name><Group ID=\"" + std::to_string(i % 3 == 0 ? 7 : 0) +
            "\"/><Comment>c" + std::to_string(i) + "</Comment></Channel>";
  }
  list += "</Channels>";
  ASSERT_TRUE(ParseFixedList(store, task, list.c_str()));
  EXPECT_EQ(store.FixedChannelCount(), 100u);
  for (int i = 0; i < 101; ++i) {
    if (i == 30) continue;  // named again as the 69th
    auto e = store.FindChannel(idOf(i));
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->name, "n" + std::to_string(i) + " & more");
    EXPECT_EQ(e->comment, "c" + std::to_string(i));
  }
  std::vector<uint32_t> expected;
  for (int i = 0; i < 101; i += 3) {
    // Elements 30 and 69 are both multiples of 3, so channel 970 is put in group 7 twice. It keeps
    // the place it got from element 30 and must not appear a second time.
    if (i != 69) expected.push_back(idOf(i));
  }
  std::vector<uint32_t> members;
  for (const auto& m : store.FindOrCreateGroup(7)->members) members.push_back(m->channelId);
  EXPECT_EQ(members, expected);
}

// Long enough to be read on several threads: still merged as in file order,
// a later element of the same channel winning wherever it falls.
TEST(ParseFixedList, AListReadOnSeveralThreadsMergesInFileOrder) {
  constexpr int kCount = 6000;
  // Elements 999, 1999 and so on to 5999 take the IDs 10 to 15, already used by elements 9 to 14
  // far earlier in the list. The IDs 1000, 2000 and so on to 6000 are therefore never named.
  auto idOf = [](int i) { return static_cast<uint32_t>(i % 1000 == 999 ? 10 + i / 1000 : 1 + i); };
  std::string list = "<Channels>";
  for (int i = 0; i < kCount; ++i) {
    list += "<Channel><ID ID=\"" + std::to_string(idOf(i)) + "\"/><Name>n" + std::to_string(i) +
            (i % 7 == 0 ? " &lt;b&gt;" : "") + "</Name><Group ID=\"" +
            std::to_string(i % 5 == 0 ? 3 + i % 2 : 0) + "\"/><Comment>c" + std::to_string(i) +
            "</Comment></Channel>";
  }
  list += "</Channels>";
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(ParseFixedList(store, task, list.c_str()));
  // Sized for the IDs 1 to 6000 with index 0 unused; -1 marks an ID no element names, for which no
  // entry may exist.
  std::vector<int> last(kCount + 1, -1);  // by ID: the element read last
  for (int i = 0; i < kCount; ++i) last[idOf(i)] = i;
  std::vector<uint32_t> members3, members4;
  for (uint32_t id = 1; id <= kCount; ++id) {
    const int i = last[id];
    auto e = store.FindChannel(id);
    if (i < 0) {
      EXPECT_EQ(e, nullptr) << id;
      continue;
    }
    ASSERT_NE(e, nullptr) << id;
    EXPECT_EQ(e->name, "n" + std::to_string(i) + (i % 7 == 0 ? " <b>" : "")) << id;
    EXPECT_EQ(e->comment, "c" + std::to_string(i)) << id;
  }
  // Members in the order they joined: an entry moved by a later element
  // joins its new group then.
  std::vector<uint32_t> expected3, expected4;
  for (int i = 0; i < kCount; ++i) {
    const uint32_t id = idOf(i);
    // Replays the list one element at a time: an ID leaves its old group before it joins the new
    // one. Channel 11 joins group 3 with element 10 and leaves it with element 1999, whose group
    // is 0. The repeated elements all have group 0, so rejoining the same group does not arise
    // here.
    for (auto* m : {&expected3, &expected4}) std::erase(*m, id);
    if (i % 5 == 0) (i % 2 ? expected4 : expected3).push_back(id);
  }
  for (const auto& m : store.FindOrCreateGroup(3)->members) members3.push_back(m->channelId);
  for (const auto& m : store.FindOrCreateGroup(4)->members) members4.push_back(m->channelId);
  EXPECT_EQ(members3, expected3);
  EXPECT_EQ(members4, expected4);
}

TEST(ParseFixedList, LogLine) {
  kivtest::LogCapture log;
  CChannelStore store;
  ListTaskFields task;
  ASSERT_TRUE(ParseFixedList(store, task, "<Channels expCyc=\"600\"/>", "channels_fixed.xml.gz"));
  // The log shows the values read from the root, so the missing minCyc appears as 0.
  EXPECT_EQ(log.Lines("channellist_dn"),
            std::vector<std::string>{"channels_fixed.xml.gz,fixed_expCyc=600,minCyc=0"});
}

}  // namespace
