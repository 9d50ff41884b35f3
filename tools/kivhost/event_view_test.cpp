/*
 * Checks the exact text EventView writes, then the counts of Summarize and the folding of message
 * boxes. A view writes into a temporary file held by Captured, and the test reads it back; where
 * the view lives in an inner block, its destructor has run before that. Message codes are plain
 * numbers: 1 fetching, 2 receiving, 3 stored, 4 unchanged, 5 failed, 6 stopped, and 9 an unknown
 * one.
 */
#include "tools/kivhost/event_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/terminal.h"
#include "platform/testing/terminal_override.h"
#include "tools/kivhost/list_summary.h"
#include "tools/kivhost/message_boxes.h"
#include "tools/kivhost/terminal.h"

namespace kivhost {
namespace {

// Everything the view writes, read back from a temporary file (binary, so
// the bytes are the same on every platform).
class Captured {
 public:
  Captured() : f_(std::tmpfile()) {}
  ~Captured() { std::fclose(f_); }
  FILE* file() { return f_; }
  // The length comes from the current position, so the file must stand at its end: writes leave it
  // there, and the final seek restores it. Later output is therefore appended, and text() can be
  // called again for the whole.
  std::string text() {
    std::fflush(f_);
    long end = std::ftell(f_);
    std::rewind(f_);
    std::string s(static_cast<size_t>(end), '\0');
    size_t n = std::fread(s.data(), 1, s.size(), f_);
    s.resize(n);
    std::fseek(f_, 0, SEEK_END);
    return s;
  }

 private:
  FILE* f_;
};

// The order matters: Fail and CachedCopyNote go through the lists in it, and the expected texts
// below name them so.
const std::vector<std::string> kLists = {"channels_frequentvary.xml.gz", "channels_timevary.xml.gz",
                                         "channels_fixed.xml.gz"};

TEST(EventView, MessagesCarryTheirStateWordAndRepeatedHeartbeatsFold) {
  Captured c;
  {
    EventView v(c.file(), false, kLists);
    v.DnMessage(1, "channels_fixed.xml.gz: fetching http://x/");
    v.DnMessage(2, "channels_fixed.xml.gz: 0 of ? bytes");
    // Folding is per file, so this message does not break the run of the fixed list: its first
    // code 2 is shown, the next twelve are counted, and code 3 reports them.
    v.DnMessage(1, "channels_timevary.xml.gz: fetching http://x/");  // other file
    for (int i = 0; i < 12; ++i) v.DnMessage(2, "channels_fixed.xml.gz: 10 of ? bytes");
    v.DnMessage(3, "channels_fixed.xml.gz: stored 10 bytes");
    v.DnMessage(4, "channels_timevary.xml.gz: not modified, cached copy kept");
    v.DnMessage(9, "channels_timevary.xml.gz: something new");
  }
  EXPECT_EQ(c.text(),
            "message 1 (fetching): channels_fixed.xml.gz: fetching http://x/\n"
            "message 2 (receiving): channels_fixed.xml.gz: 0 of ? bytes\n"
            "message 1 (fetching): channels_timevary.xml.gz: fetching http://x/\n"
            "message 3 (stored): channels_fixed.xml.gz: stored 10 bytes (12 repeated "
            "'receiving' messages folded)\n"
            "message 4 (unchanged): channels_timevary.xml.gz: not modified, cached copy kept\n"
            "message 9: channels_timevary.xml.gz: something new\n");
}

TEST(EventView, PlainProgressNeverGoesBackWithinARoundAndNamesTheNextRound) {
  Captured c;
  {
    // As percentages the values are 33, 33, 66, 50 and, capped at 1, 100; only a figure above the
    // last one shown is printed, which leaves 33, 66 and 100.
    EventView v(c.file(), false, kLists);
    // A third file joining lowers the combined figure: not shown.
    for (double f : {1.0 / 3, 0.334, 2.0 / 3, 0.5, 3.019}) v.Progress(f);
    // The next refresh: the frequently-varying file alone again.
    v.DnMessage(1, "channels_frequentvary.xml.gz: fetching http://x/");
    // The start found no file running and 100% shown, so it opened round 2 and cleared the last
    // figure; 28 can follow 100.
    for (double f : {0.28, 0.9, 1.0}) v.Progress(f);
    // Another file joining the finished round: nothing goes back.
    for (double f : {-1.0, 0.5}) v.Progress(f);
  }
  EXPECT_EQ(c.text(),
            "progress 33%\nprogress 66%\nprogress 100%\n"
            "message 1 (fetching): channels_frequentvary.xml.gz: fetching http://x/\n"
            "progress 28% (download round 2)\nprogress 90% (download round 2)\n"
            "progress 100% (download round 2)\n");
}

TEST(EventView, TerminalBarIsGoneOnceARoundEndsAndAtTheEnd) {
  Captured c;
  {
    EventView v(c.file(), true, kLists);
    // Half of the 30 cells are filled. The line after it erases the bar, prints and draws it
    // again; 1.0 draws the full bar and erases it at once.
    v.Progress(0.5);
    v.Line("hello");
    v.Progress(1.0);
    v.Line("list 1");  // no bar drawn after it: the round is over
    v.DnMessage(1, "channels_frequentvary.xml.gz: fetching http://x/");
    v.Progress(0.2);
    v.EndBar();
    v.Line("stopped");
  }
  const std::string half = "[" + std::string(15, '#') + std::string(15, '-') + "]  50%";
  const std::string full = "[" + std::string(30, '#') + "] 100%";
  const std::string low = "[" + std::string(6, '#') + std::string(24, '-') + "]  20%";
  const std::string clear = "\r\033[K";
  // Each clear comes before a drawing or removes a bar. None follows "stopped", as the destructor
  // finds no bar left.
  EXPECT_EQ(c.text(),
            clear + half + clear + "hello\n" + clear + half + clear + full + clear + "list 1\n" +
                "message 1 (fetching): channels_frequentvary.xml.gz: fetching http://x/\n" + clear +
                low + clear + "stopped\n");
  EXPECT_EQ(c.text().find("progress"), std::string::npos);
}

TEST(EventView, ListAfterAFailedDownloadIsMarkedAsTheCachedCopy) {
  Captured c;
  EventView v(c.file(), false, kLists);
  EXPECT_EQ(v.CachedCopyNote(), "");
  v.DnMessage(1, "channels_frequentvary.xml.gz: fetching http://x/");
  v.DnMessage(5, "channels_frequentvary.xml.gz: failed: status 503");
  v.DnMessage(6, "channels_fixed.xml.gz: stopped");
  EXPECT_EQ(v.CachedCopyNote(),
            "; from the cached copy of channels_frequentvary.xml.gz (its download failed), "
            "channels_fixed.xml.gz (its download was stopped)");
  // A good end replaces the outcome, which empties the note.
  v.DnMessage(4, "channels_frequentvary.xml.gz: not modified, cached copy kept");
  v.DnMessage(3, "channels_fixed.xml.gz: stored 5 bytes");
  EXPECT_EQ(v.CachedCopyNote(), "");
}

TEST(EventView, AListThatDoesNotParseIsNamedWithTheParsersMessage) {
  Captured c;
  EventView v(c.file(), false, kLists);
  v.DnMessage(3, "channels_fixed.xml.gz: stored 52 bytes");
  v.DnMessage(kDnStateListNotParsed,
              "channels_fixed.xml.gz: Element 'Channels' at offset 52 not ended");
  EXPECT_EQ(c.text().substr(c.text().find("warning")),
            "warning: the list channels_fixed.xml.gz could not be read: Element 'Channels' at "
            "offset 52 not ended; the library goes on with the last copy of it that parsed\n");
  EXPECT_EQ(v.CachedCopyNote(),
            "; from the cached copy of channels_fixed.xml.gz (the new copy does not parse)");
  // The parser message left lastCode at 3, so this message is folded, not printed; the outcome is
  // updated all the same and the note goes.
  v.DnMessage(3, "channels_fixed.xml.gz: stored 60 bytes");
  EXPECT_EQ(v.CachedCopyNote(), "");
}

TEST(EventView, RepeatedNotFoundNamesTheOtherSetOnce) {
  Captured c;
  {
    EventView v(c.file(), false, kLists, "THE RULE");
    auto attempt = [&v](const char* status) {
      v.DnMessage(1, "channels_fixed.xml.gz: fetching http://x/");
      v.DnMessage(5, std::string("channels_fixed.xml.gz: failed: status ") + status);
    };
    // The run counts 1, 2, then 0 after the 500, then 1 to 5. The hint appears at 3, and
    // hintShown_ keeps the last two attempts from repeating it.
    attempt("404");
    attempt("404");
    attempt("500");  // another failure breaks the run of 404s
    for (int i = 0; i < 5; ++i) attempt("404");
  }
  const std::string text = c.text();
  const std::string hint =
      "hint: the server answered 404 (not found) 3 times in a row for channels_fixed.xml.gz. "
      "THE RULE\n";
  ASSERT_NE(text.find(hint), std::string::npos) << text;
  EXPECT_EQ(text.find(hint), text.rfind(hint));
  EXPECT_GT(text.find(hint), text.find("status 500"));
}

TEST(EventView, OverdueWarningNamesTheListWhoseFetchHasNotCompleted) {
  // In the first case the frequently-varying and time-varying lists are complete, which leaves the
  // fixed one as the first started but incomplete. In the second no file is known, so Fail names
  // all three.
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
    const std::string last = text.substr(text.rfind("warning:"));
    EXPECT_EQ(last.find("warning: " + k.named), 0u) << last;
  }
}

// The escaped Channel tag in a name and the tags Channels and ChannelNumber must not count as
// channels. Genre IDs 3, 3 and 4 make two groups, and channels without programmes still count.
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

TEST(MessageBoxFolder, ConvertsTheTextAndCountsRepeatsInARow) {
  // Code page 65001 is UTF-8, so the expected bytes do not depend on the terminal the test runs
  // in.
  plat::SetTerminalCodePageForTesting(65001);
  MessageBoxFolder f(936);
  // "[ZMOD.DLL] ZMOD模块加载失败!" in code page 936.
  const std::string box = "[ZMOD.DLL] ZMOD\xc4\xa3\xbf\xe9\xbc\xd3\xd4\xd8\xca\xa7\xb0\xdc!";
  std::string out = f.Take(box);
  EXPECT_EQ(out,
            "message box ZMOD.DLL: ZMOD\xe6\xa8\xa1\xe5\x9d\x97\xe5\x8a\xa0\xe8\xbd\xbd"
            "\xe5\xa4\xb1\xe8\xb4\xa5!\n");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.Take(box), "");
  // Another line ends the run: the count of swallowed repeats comes out first, then the line with
  // its bytes unconverted.
  EXPECT_EQ(f.Take("other line \xc4\xa3"),
            "kivhost: (the same message box 8 more times)\n"
            "other line \xc4\xa3\n");
  // After the other line the box is new again and shown in full.
  EXPECT_EQ(f.Take(box), out);
  EXPECT_EQ(f.Take(box), "");
  // A run still open at the end is reported by Finish, which then has nothing left for a second
  // call.
  EXPECT_EQ(f.Finish(), "kivhost: (the same message box 1 more time)\n");
  EXPECT_EQ(f.Finish(), "");
  plat::SetTerminalCodePageForTesting(0);
}

}  // namespace
}  // namespace kivhost
