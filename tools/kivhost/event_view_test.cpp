/*
 * Checks the exact text that the event view, the list summary and the message box folder produce.
 * The view tests write into a memory stream and compare the whole output, so a changed word,
 * escape sequence or line order fails them. Most of them end the view in an inner scope before
 * reading, so that what its destructor writes is included.
 */
#include "tools/kivhost/event_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/kivhost/list_summary.h"
#include "tools/kivhost/message_boxes.h"

namespace kivhost {
namespace {

// Everything the view writes, read back from a memory stream.
class Captured {
 public:
  // open_memstream stores the addresses of buf_ and size_ and updates both on a flush or close.
  // Members are initialised in declaration order, so f_ has to stay declared after them, or their
  // own initialisers would overwrite what the stream had set.
  Captured() : f_(open_memstream(&buf_, &size_)) {}
  ~Captured() {
    // Closing comes first because it still updates the buffer; the buffer then belongs to the
    // caller and has to be freed.
    std::fclose(f_);
    std::free(buf_);
  }
  FILE* file() { return f_; }
  std::string text() {
    // Without the flush, buf_ and size_ could lag behind what was written.
    std::fflush(f_);
    return std::string(buf_, size_);
  }

 private:
  char* buf_ = nullptr;
  size_t size_ = 0;
  FILE* f_;
};

// The order matters: Fail walks the lists in this order and joins their names in it.
const std::vector<std::string> kLists = {"channels_frequentvary.xml.gz", "channels_timevary.xml.gz",
                                         "channels_fixed.xml.gz"};

TEST(EventView, RepeatedHeartbeatsOfOneFileFoldIntoTheNextLine) {
  Captured c;
  {
    EventView v(c.file(), false, kLists);
    v.DnMessage(1, "channels_fixed.xml.gz: fetching http://x/");
    v.DnMessage(2, "channels_fixed.xml.gz: 0 of ? bytes");
    // A message about another file does not break the run: the 12 repeats below still fold against
    // the code 2 shown before it.
    v.DnMessage(1, "channels_timevary.xml.gz: fetching http://x/");  // other file
    for (int i = 0; i < 12; ++i) v.DnMessage(2, "channels_fixed.xml.gz: 10 of ? bytes");
    v.DnMessage(3, "channels_fixed.xml.gz: stored 10 bytes");
  }
  EXPECT_EQ(c.text(),
            "message 1: channels_fixed.xml.gz: fetching http://x/\n"
            "message 2: channels_fixed.xml.gz: 0 of ? bytes\n"
            "message 1: channels_timevary.xml.gz: fetching http://x/\n"
            "message 3: channels_fixed.xml.gz: stored 10 bytes (12 repeated messages 2 folded)\n");
}

TEST(EventView, PlainProgressPrintsEachNewPercentageClampedToTheRange) {
  Captured c;
  {
    EventView v(c.file(), false, kLists);
    // 1/3 prints 33 and 0.334 is dropped as the same percentage; 2/3 rounds down to 66, 3.019 is
    // clamped to 100, -1 to 0, and the final 0.0 repeats that 0. Six calls give four lines.
    for (double f : {1.0 / 3, 0.334, 2.0 / 3, 3.019, -1.0, 0.0}) v.Progress(f);
  }
  EXPECT_EQ(c.text(), "progress 33%\nprogress 66%\nprogress 100%\nprogress 0%\n");
}

TEST(EventView, TerminalProgressIsOneBarRedrawnAroundOtherLines) {
  Captured c;
  {
    EventView v(c.file(), true, kLists);
    v.Progress(0.5);
    v.Line("hello");
    v.Progress(1.0);
  }
  const std::string half = "[" + std::string(15, '#') + std::string(15, '-') + "]  50%";
  const std::string full = "[" + std::string(30, '#') + "] 100%";
  // Each draw starts by erasing the line. "hello" replaces the half bar, which is drawn again
  // under it, and the closing newline comes from the view's destructor.
  EXPECT_EQ(c.text(),
            "\r\033[K" + half + "\r\033[Khello\n\r\033[K" + half + "\r\033[K" + full + "\n");
  EXPECT_EQ(c.text().find("progress"), std::string::npos);
}

// In the first case two lists have reached code 3, leaving the fixed list as the one begun but
// unfinished. In the second there are no messages at all, so the three names are joined with "or".
TEST(EventView, OverdueWarningNamesTheListWhoseFetchHasNotCompleted) {
  struct Case {
    std::vector<std::pair<int, std::string>> messages;
    std::string named;
  } cases[] = {
      {{{1, "channels_frequentvary.xml.gz: fetching"},
        {3, "channels_frequentvary.xml.gz: stored 5 bytes"},
        {1, "channels_fixed.xml.gz: fetching"},
        {1, "channels_timevary.xml.gz: fetching"},
        {3, "channels_timevary.xml.gz: stored 5 bytes"}},
       "the download of channels_fixed.xml.gz is overdue"},
      // Nothing reported (download module): every list not yet received.
      {{},
       "the download of channels_frequentvary.xml.gz or channels_timevary.xml.gz or "
       "channels_fixed.xml.gz is overdue"},
  };
  for (const Case& k : cases) {
    Captured c;
    {
      EventView v(c.file(), false, kLists);
      for (const auto& [code, info] : k.messages) v.DnMessage(code, info);
      v.Fail();
      EXPECT_EQ(v.fails(), 1);
    }
    const std::string text = c.text();
    // The message lines come before the warning, so the check starts from the last "warning:".
    const std::string last = text.substr(text.rfind("warning:"));
    EXPECT_EQ(last.find("warning: " + k.named), 0u) << last;
  }
}

// The sample holds near misses: an escaped "<Channel>" inside a name, and the Channels and
// ChannelNumber tags, none of which may count as a channel. The GeneraID values 3, 3 and 4 make
// two groups, and both pro items sit in the first channel.
TEST(ListSummary, CountsChannelsGenreGroupsProgrammesAndBytes) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"GB18030\" ?><Channels>\r\n<Channel>\r\n<ID>1</ID>\r\n"
      "<Name>a &lt;Channel&gt;</Name>\r\n<GeneraID>3</GeneraID>\r\n"
      "<pro duration=\"1\" time=\"2\" name=\"x\"/>\r\n<pro duration=\"1\" time=\"2\" "
      "name=\"y\"/>\r\n"
      "</Channel>\r\n<Channel>\r\n<ID>2</ID>\r\n<GeneraID>3</GeneraID>\r\n</Channel>\r\n"
      "<Channel>\r\n<ID>3</ID>\r\n<GeneraID>4</GeneraID>\r\n</Channel>\r\n"
      "<BaseInfo>\r\n<OnlineNumber>0</OnlineNumber>\r\n<ChannelNumber>3</ChannelNumber>\r\n"
      "</BaseInfo>\r\n</Channels>\r\n";
  ListSummary s = Summarize(xml);
  EXPECT_EQ(s.channels, 3u);
  EXPECT_EQ(s.groups, 2u);
  EXPECT_EQ(s.programmes, 2u);
  EXPECT_EQ(s.bytes, xml.size());
  EXPECT_EQ(Describe(s), "3 channels published, 2 genre groups, 2 programme items, " +
                             std::to_string(xml.size()) + " bytes");
}

// The first box is printed in full and eight repeats return nothing. A different line then brings
// out the count of 8 and ends the run, so the same box is printed in full again afterwards. Finish
// reports the one repeat left over and resets, which is why a second Finish is empty.
TEST(MessageBoxFolder, ConvertsTheTextAndCountsRepeatsInARow) {
  MessageBoxFolder f(936);
  // "[ZMOD.DLL] ZMOD模块加载失败!" in code page 936.
  const std::string box = "[ZMOD.DLL] ZMOD\xc4\xa3\xbf\xe9\xbc\xd3\xd4\xd8\xca\xa7\xb0\xdc!";
  std::string out = f.Take(box);
  EXPECT_EQ(out,
            "message box ZMOD.DLL: ZMOD\xe6\xa8\xa1\xe5\x9d\x97\xe5\x8a\xa0\xe8\xbd\xbd"
            "\xe5\xa4\xb1\xe8\xb4\xa5!\n");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.Take(box), "");
  // The other line comes back with its code page 936 bytes unchanged, unlike the box text, which
  // is converted to UTF-8.
  EXPECT_EQ(f.Take("other line \xc4\xa3"),
            "kivhost: (the same message box 8 more times)\n"
            "other line \xc4\xa3\n");
  EXPECT_EQ(f.Take(box), out);
  EXPECT_EQ(f.Take(box), "");
  EXPECT_EQ(f.Finish(), "kivhost: (the same message box 1 more time)\n");
  EXPECT_EQ(f.Finish(), "");
}

}  // namespace
}  // namespace kivhost
