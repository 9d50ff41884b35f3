// The one-pass reader of the time-varying list against the table-walking one
// (channels/testing/): on every text both give the same result, the same
// cycles and the same store, whether the text is a good list or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "channels/list_parsers.h"
#include "channels/test_support.h"
#include "channels/testing/table_time_vary_parser.h"
#include "channels/testing/time_vary_hooks.h"

namespace {

// What a parse leaves behind, in a form two parses can be compared by.
struct Outcome {
  bool ok = false;
  uint32_t cycle = 0;
  uint32_t minCycle = 0;
  std::string store;  // every entry with its programmes, in ID order

  bool operator==(const Outcome&) const = default;
};

std::string Describe(CChannelStore& store) {
  std::string out;
  std::lock_guard<plat::CriticalSection> g(store.Lock());
  for (const auto& [id, entry] : store.Channels()) {
    out += std::to_string(id) + ":";
    for (const auto& p : entry->programmes) {
      out += "[" + std::to_string(p.duration) + "," + std::to_string(p.time) + "," +
             std::string(p.name) + "]";
    }
    out += "\n";
  }
  return out;
}

// A store and task that already hold something, so that what a refused
// text must leave alone is there to be seen.
void Prefill(CChannelStore& store, ListTaskFields& task) {
  task.cycle = 11;
  task.minCycle = 12;
  ASSERT_TRUE(ParseTimeVaryListByTable(
      store, task,
      "<Channels><Channel ID=\"1\"><pro name=\"old\" time=\"1\" duration=\"2\"/></Channel>"
      "<Channel ID=\"5\"><pro name=\"kept\"/></Channel></Channels>"));
}

Outcome Finish(bool ok, CChannelStore& store, const ListTaskFields& task) {
  return {ok, task.cycle.load(), task.minCycle.load(), Describe(store)};
}

// `text` of `length` bytes (it may hold NUL bytes): the one-pass reader
// with the length, the table reader with the C string, which ends at the
// first NUL.
Outcome ByStage(const std::string& text, uint32_t limit) {
  CChannelStore store;
  ListTaskFields task;
  Prefill(store, task);
  const bool ok =
      limit == 0 ? ParseTimeVaryList(store, task, text.data(), text.size(), "t")
                 : ParseTimeVaryListWithElementLimit(store, task, text.data(), text.size(), limit);
  return Finish(ok, store, task);
}

Outcome ByCString(const std::string& text) {
  CChannelStore store;
  ListTaskFields task;
  Prefill(store, task);
  const bool ok = ParseTimeVaryList(store, task, text.c_str(), "t");
  return Finish(ok, store, task);
}

Outcome ByTable(const std::string& text, uint32_t limit) {
  CChannelStore store;
  ListTaskFields task;
  Prefill(store, task);
  const bool ok = limit == 0 ? ParseTimeVaryListByTable(store, task, text.c_str(), "t")
                             : ParseTimeVaryListByTable(store, task, text.c_str(), "t", limit);
  return Finish(ok, store, task);
}

// The ways a text is split into parts read side by side: not at all (short
// texts), and in 2, 3 and 8 parts however short the text.
constexpr struct {
  size_t minPartBytes;
  size_t maxParts;
} kSplits[] = {{0, 0}, {1, 2}, {1, 3}, {1, 8}};

class SplitScope {
 public:
  explicit SplitScope(size_t i) {
    SetTimeVaryPartsForTesting(kSplits[i].minPartBytes, kSplits[i].maxParts);
  }
  ~SplitScope() { SetTimeVaryPartsForTesting(0, 0); }
};

void ExpectSame(const std::string& text, uint32_t limit = 0) {
  const Outcome table = ByTable(text, limit);
  for (size_t split = 0; split < std::size(kSplits); ++split) {
    SplitScope scope(split);
    const Outcome stage = ByStage(text, limit);
    EXPECT_EQ(stage, table) << "split " << split << ", text: " << text << "\nstage:\n"
                            << stage.store << "table (" << table.ok << "):\n"
                            << table.store;
    if (limit == 0) {
      EXPECT_EQ(ByCString(text), table) << "split " << split << ", text: " << text;
    }
  }
}

std::string Wrap(const std::string& channels) {
  return "<Channels expCyc=\"600\" minCyc=\"30\">" + channels + "</Channels>";
}

TEST(TimeVaryListDiff, TrickyDocuments) {
  const std::vector<std::string> texts = {
      "",
      " ",
      "<Channels/>",
      "<Channels></Channels>",
      "<?xml version=\"1.0\"?>\r\n<!DOCTYPE Channels [<!ELEMENT Channels ANY>]>\r\n"
      "<!-- before --><Channels expCyc=\"5\"><Channel ID=\"3\"><pro name=\"a\"/></Channel>"
      "</Channels><!-- after -->\r\ntrailing text",
      // Root names as the finders read them.
      "<Channels=x><Channel ID=\"2\"><pro name=\"eq\"/></Channel></Channels=x>",
      "<Channels?x><Channel ID=\"2\"><pro name=\"q\"/></Channel></Channels?x>",
      "<Channels\\x><Channel ID=\"2\"><pro name=\"bs\"/></Channel></Channels\\x>",
      "<Channels[x]><Channel ID=\"2\"><pro name=\"br\"/></Channel></Channels[x]>",
      "<ChannelsX><Channel ID=\"2\"><pro name=\"no\"/></Channel></ChannelsX>",
      "<Channel><Channel ID=\"2\"><pro name=\"no\"/></Channel></Channel>",
      "<channels><Channel ID=\"2\"><pro name=\"case\"/></Channel></channels>",
      // Channel and pro names, depths and neighbours.
      Wrap("<Channel=1 ID=\"4\"><pro=2 name=\"a\"/><pro!x name=\"b\"/><proX name=\"c\"/>"
           "<pr name=\"d\"/></Channel=1>"),
      Wrap("<ChannelX ID=\"4\"><pro name=\"no\"/></ChannelX><Channel ID=\"6\"/>"),
      Wrap("<Channel ID=\"7\"><x><pro name=\"deep\"/></x><pro name=\"top\"/></Channel>"),
      Wrap("<pro name=\"stray\"/><Channel ID=\"8\"><Channel ID=\"9\"><pro name=\"in\"/>"
           "</Channel></Channel>"),
      Wrap("<Channel ID=\"10\">text<![CDATA[<pro name=\"cdata\"/>]]><?pi <pro name=\"pi\"/>?>"
           "<!-- <pro name=\"c\"/> --><pro name=\"real\"/></Channel>"),
      // Attributes: quotes, duplicates, prefixes, references, numbers.
      Wrap("<Channel ID='11'><pro name='single' time='-5' duration='+7'/></Channel>"),
      Wrap("<Channel ID=\"12\" ID=\"13\"><pro name=\"first\" name=\"second\" time=\"1\""
           " time=\"2\"/></Channel>"),
      Wrap("<Channel ID=14><pro name=bare time=3 duration=4/></Channel>"),
      Wrap("<Channel IDX=\"15\" ID=\"16\"><pro names=\"x\" name=\"y\" nam=\"z\"/></Channel>"),
      Wrap("<Channel ID=\"&#49;&#55;\"><pro name=\"&lt;a&amp;b&gt; &quot;&apos; &#65;&#0;&x;\""
           " time=\"&#45;9\" duration=\" \t12xyz\"/></Channel>"),
      Wrap("<Channel ID=\"4294967295\"><pro name=\"big\" time=\"99999999999\""
           " duration=\"-2147483649\"/></Channel>"),
      Wrap("<Channel ID=\"-1\"><pro name=\"\" time=\"1\"/><pro time=\"2\"/><pro name/>"
           "<pro name=\"ok\"/></Channel>"),
      Wrap("<Channel><pro name=\"zero\"/></Channel><Channel ID=\"\"/>"),
      Wrap("<Channel ID = \"18\" ><pro  name = \"spaced\"  /></Channel >"),
      Wrap("<Channel ID=\"19\"><pro name=\"a>b\" time=\"1\"/><pro name=\"x\" a=\"/>\"/>"
           "</Channel>"),
      Wrap("<Channel ID=\"20\"><pro name=x\"y time=1/></Channel>"),
      // Channels repeated and out of order.
      Wrap("<Channel ID=\"30\"><pro name=\"a\"/></Channel><Channel ID=\"21\"><pro name=\"b\"/>"
           "</Channel><Channel ID=\"30\"><pro name=\"c\"/></Channel><Channel ID=\"1\"/>"),
      // Double-byte characters: names, a trail byte equal to '"' or '\\',
      // a lead byte that ends a value.
      Wrap("<Channel ID=\"22\"><pro name=\"\xd0\xc2\xce\xc5\"/><pro name=\"\x81\\\"/>"
           "<pro name=\"\x81\"\" time=\"1\"/></Channel>"),
      Wrap("<Channel ID=\"23\"><pro\x81> name=\"lead\"/></pro\x81>></Channel>"),
      Wrap("<Channel ID=\"24\"><pro name=\"half\x81\"/></Channel>"),
      "<Channels><Channel ID=\"25\"><pro name=\"x\"/></Channel></Channels>\x81",
      // Faults of every kind, with good channels before them.
      Wrap("<Channel ID=\"40\"><pro name=\"a\"/></Channel><Channel ID=\"41\">"),
      Wrap("<Channel ID=\"42\"><pro name=\"a\"></Channel>"),
      Wrap("<Channel ID=\"43\"><pro name=\"a\"/></Channel></x>"),
      Wrap("<Channel ID=\"44\"><pro name=\"a\"/></Channel><1/>"),
      Wrap("<Channel ID=\"45\"><pro name=\"a\"/></Channel><!-x>"),
      Wrap("<Channel ID=\"46\"><pro name=\"a\"/></Channel><![x]>"),
      Wrap("<Channel ID=\"47\"><pro name=\"a\"/></Channel><!Q>"),
      Wrap("<Channel ID=\"48\"><pro name=\"a\"/></Channel><!-- open"),
      Wrap("<Channel ID=\"49\"><pro name=\"a\"/></Channel>") + "<Channels/>",
      Wrap("<Channel ID=\"50\"><pro name=\"a\"/></Channel>") + "<",
      "<Channels><Channel ID=\"51\"><pro name=\"a\"/></Channel>",
      "<Channels><Channel ID=\"52\"><pro name=\"a",
      "<Other/><Channels><Channel ID=\"53\"/></Channels>",
      "</Channels><Channels><Channel ID=\"54\"/></Channels>",
      "<Channels><Channel ID=\"55\"></Channel></Channels></Channels>",
      "<Channels><Channel ID=\"56\"></Channel></Channels=x>",
      "<Channels=x><Channel ID=\"57\"></Channel></Channels>",
      "<Channels><Channel ID=\"58\"></Channel></Chan>",
      "<Channels><Channel ID=\"59\" name=\"x></Channel></Channels>",
      // "<Channel" where no child of the root starts: a part read from
      // there is not used.
      Wrap("<Channel ID=\"60\"><pro name=\"<Channel ID=61>\"/></Channel>"
           "<!-- <Channel ID=\"62\"><pro name=\"c\"/></Channel> -->"
           "<![CDATA[<Channel ID=\"63\">]]><?pi <Channel ID=\"64\"/>?>"
           "<Channel ID=\"65\"><Channel ID=\"66\"><pro name=\"x\"/></Channel>"
           "<pro name=\"y\"/></Channel><Channel ID=\"67\"><pro name=\"z\"/></Channel>"),
      Wrap("<Channel ID=\"68\"><x><Channel ID=\"69\"></x></Channel>"),
      Wrap("<Channel ID=\"70\"/>text <Channel ID=\"71\"/>") + "<!--<Channel ID=\"72\"/>-->",
      Wrap("<Channel ID=\"73\"/>") + "<Channel ID=\"74\"/>",
      Wrap("<Channel ID=\"75\"/>") + "<!--<Channel ID=\"76\"/>",
      "<Channels><Channel ID=\"77\"/><Channel ID=\"78\"/></Channels=x><Channel ID=\"79\"/>",
      "<!--<Channel ID=\"80\"/>--><Channels><Channel ID=\"81\"/></Channels>",
      "<Channels/><Channel ID=\"82\"/>",
  };
  for (const std::string& text : texts) ExpectSame(text);
}

TEST(TimeVaryListDiff, DeepNestingUsesTheStackIndex) {
  // Deeper than the depth from which the open-tag stack searches its index.
  std::string inner;
  for (int i = 0; i < 150; ++i) inner += "<d" + std::to_string(i % 7) + ">";
  std::string close;
  for (int i = 149; i >= 0; --i) close += "</d" + std::to_string(i % 7) + ">";
  ExpectSame(Wrap("<Channel ID=\"1\"><pro name=\"a\"/>" + inner + close + "</Channel>"));
  ExpectSame(Wrap("<Channel ID=\"1\"><pro name=\"a\"/>" + inner + "</d3>" + close + "</Channel>"));
  ExpectSame(Wrap("<Channel ID=\"1\">" + inner + "</Channel>"));
}

TEST(TimeVaryListDiff, ElementLimit) {
  const std::string text =
      Wrap("<Channel ID=\"1\"><pro name=\"a\"/><pro name=\"b\"/></Channel><Channel ID=\"2\"/>");
  // Five elements: taken with a limit of five, refused below.
  for (uint32_t limit : {1u, 2u, 4u, 5u, 6u}) ExpectSame(text, limit);
}

TEST(TimeVaryListDiff, NulBytesEndTheText) {
  using namespace std::string_literals;
  const std::vector<std::string> texts = {
      "\0<Channels/>"s,
      "<Channels/>\0<x>"s,
      "<Channels><Channel ID=\"1\"><pro name=\"a\"/></Channel></Channels>\0</y>"s,
      "<Channels><Channel ID=\"1\"><pro name=\"a\0b\"/></Channel></Channels>"s,
      "<Channels><Channel ID=\"1\"><pro name=\"a\"/></Channel>\0</Channels>"s,
      "<Channels\0/>"s,
      "<Channels/><!--\0-->"s,
  };
  for (const std::string& text : texts) ExpectSame(text);
  // A NUL byte far into a long list, past the first blocks looked at.
  std::string channels;
  for (int i = 0; i < 4000; ++i) {
    channels += "<Channel ID=\"" + std::to_string(i) + "\"><pro name=\"programme " +
                std::to_string(i) + "\" time=\"" + std::to_string(i * 60) + "\"/></Channel>\r\n";
  }
  std::string cut = Wrap(channels);
  cut[cut.size() / 2] = '\0';
  ExpectSame(cut);
}

std::string LongChannels(int count) {
  std::string channels;
  for (int i = 0; i < count; ++i) {
    channels += "<Channel ID=\"" + std::to_string(1000 + i) + "\">\r\n";
    for (int p = 0; p < 3; ++p) {
      channels += "<pro duration=\"1800\" time=\"" + std::to_string(1703260800 + p * 1800) +
                  "\" name=\"\xbd\xda\xc4\xbf " + std::to_string(i) + "-" + std::to_string(p) +
                  "\"/>\r\n";
    }
    channels += "</Channel>\r\n";
  }
  return channels;
}

TEST(TimeVaryListDiff, LongListsInParts) {
  const std::string channels = LongChannels(3000);
  const std::string half = channels.substr(0, channels.size() / 2);
  const std::string rest = channels.substr(channels.size() / 2);
  ExpectSame(Wrap(channels));
  // A fault near the end, after every part has started.
  ExpectSame(Wrap(channels + "<Channel ID=\"1\">"));
  ExpectSame(Wrap(channels).substr(0, Wrap(channels).size() - 3));
  // Half of the list inside a comment or a CDATA section, so that parts
  // start where no child of the root does.
  ExpectSame(Wrap("<!--" + half + "-->" + rest));
  ExpectSame(Wrap("<Channel ID=\"1\"><![CDATA[" + half + "]]></Channel>" + rest));
  // Half of it one level deeper.
  ExpectSame(Wrap("<Channel ID=\"2\">" + half + "</Channel>" + rest));
  ExpectSame(Wrap("<Other>" + half + "</Other>" + rest));
}

// Channels first..first+count-1 (or down from it, with `step` -1) whose
// schedules and names change length from round to round, some names with
// references.
std::string VaryingChannels(int first, int count, int step, int round) {
  std::string channels;
  for (int i = 0; i < count; ++i) {
    const int id = first + step * i;
    channels += "<Channel ID=\"" + std::to_string(id) + "\">";
    for (int p = 0; p < (id * 7 + round * 3) % 9; ++p) {
      channels += "<pro duration=\"" + std::to_string(p) + "\" time=\"" + std::to_string(round) +
                  "\" name=\"" + std::string(static_cast<size_t>(1 + (id + p + round) % 40), 'n');
      if ((id + p) % 5 == 0) channels += "&amp;&#49;&lt;\xc4\xe3";
      channels += "\"/>";
    }
    channels += "</Channel>";
  }
  return channels;
}

// A refresh: both readers read `first` into their store and then `second`.
void ExpectSameAfter(const std::string& first, const std::string& second) {
  CChannelStore tableStore;
  ListTaskFields tableTask;
  ASSERT_TRUE(ParseTimeVaryListByTable(tableStore, tableTask, first.c_str(), "t"));
  const bool tableOk = ParseTimeVaryListByTable(tableStore, tableTask, second.c_str(), "t");
  const Outcome table = Finish(tableOk, tableStore, tableTask);
  for (size_t split = 0; split < std::size(kSplits); ++split) {
    SplitScope scope(split);
    CChannelStore store;
    ListTaskFields task;
    ASSERT_TRUE(ParseTimeVaryList(store, task, first.data(), first.size(), "t"));
    const bool ok = ParseTimeVaryList(store, task, second.data(), second.size(), "t");
    EXPECT_EQ(Finish(ok, store, task), table) << "split " << split;
  }
}

TEST(TimeVaryListDiff, RefreshesInParts) {
  const std::string first = Wrap(VaryingChannels(1, 1500, 1, 0));
  // Schedules longer and shorter than before, in the room the old ones had.
  ExpectSameAfter(first, Wrap(VaryingChannels(1, 1500, 1, 1)));
  // Every channel named twice, far apart (in different parts), and a list
  // whose IDs go down: each entry takes its schedules in file order.
  ExpectSameAfter(first, Wrap(VaryingChannels(1, 1500, 1, 2) + VaryingChannels(1, 1500, 1, 3)));
  ExpectSameAfter(first, Wrap(VaryingChannels(1500, 1500, -1, 4)));
  // A refused refresh leaves the schedules read first.
  ExpectSameAfter(first, Wrap(VaryingChannels(1, 1500, 1, 5)) + "<");
}

// Lists as the servers write them, then cut, spliced and sprinkled with
// the bytes that matter to the parse.
std::string GoodList(std::mt19937& rng) {
  std::string text = "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n<Channels expCyc=\"" +
                     std::to_string(rng() % 4000) + "\" minCyc=\"" + std::to_string(rng() % 400) +
                     "\">\r\n";
  const int channels = static_cast<int>(rng() % 6);
  uint32_t id = rng() % 50;
  for (int c = 0; c < channels; ++c) {
    id += rng() % 3;
    if (rng() % 8 == 0) text += "<!-- <Channel ID=\"1\"> -->\r\n";
    text += "<Channel ID=\"" + std::to_string(id) + "\">\r\n";
    const int pros = static_cast<int>(rng() % 5);
    for (int p = 0; p < pros; ++p) {
      text += "<pro duration=\"" + std::to_string(static_cast<int>(rng() % 5000) - 100) +
              "\" time=\"" + std::to_string(1703260800 + rng() % 100000) + "\" name=\"";
      const int len = static_cast<int>(rng() % 6);
      for (int k = 0; k < len; ++k) {
        const uint32_t pick = rng() % 10;
        if (pick == 0) {
          text += "\xc4\xe3";
        } else if (pick == 1) {
          text += "&amp;";
        } else {
          text += static_cast<char>('a' + rng() % 26);
        }
      }
      text += "\"/>\r\n";
    }
    text += "</Channel>\r\n";
  }
  text += "</Channels>\r\n";
  return text;
}

std::string Mutate(std::string text, std::mt19937& rng) {
  static const char kBytes[] = "<>/=\"' \t\r\n!?-[]&;#\x81\xfe\\";
  static const char* kPieces[] = {"<pro name=\"m\"/>",
                                  "</Channel>",
                                  "<Channel ID=\"9\">",
                                  "<!--",
                                  "-->",
                                  "<![CDATA[",
                                  "]]>",
                                  "<?",
                                  "?>",
                                  "<x>",
                                  "</x>",
                                  "<Channels>",
                                  "&#49;",
                                  "pro"};
  const int edits = 1 + static_cast<int>(rng() % 3);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const size_t at = rng() % (text.size() + 1);
    switch (rng() % 5) {
      case 0:
        if (at < text.size()) text[at] = kBytes[rng() % (sizeof kBytes - 1)];
        break;
      case 1:
        text.insert(at, 1, kBytes[rng() % (sizeof kBytes - 1)]);
        break;
      case 2:
        text.erase(at, 1 + rng() % 8);
        break;
      case 3:
        text.insert(at, kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])]);
        break;
      default: {
        // A piece of the text repeated elsewhere.
        const size_t from = rng() % text.size();
        const std::string piece = text.substr(from, 1 + rng() % 40);
        text.insert(at, piece);
        break;
      }
    }
  }
  return text;
}

TEST(TimeVaryListDiff, GeneratedAndMutatedLists) {
  std::mt19937 rng(20270103);
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text = GoodList(rng);
    if (i % 4 != 0) text = Mutate(text, rng);
    const Outcome table = ByTable(text, 0);
    accepted += table.ok;
    SplitScope scope(i % std::size(kSplits));
    ASSERT_EQ(ByStage(text, 0), table) << "case " << i << ": " << text;
  }
  // Both kinds of text were tried.
  EXPECT_GT(accepted, 300);
  EXPECT_LT(accepted, 2900);
}

TEST(TimeVaryListDiff, SameLogLine) {
  for (const char* text : {"<Channels expCyc=\"7\" minCyc=\"-3\"/>", "<Channels/>", "<x/>"}) {
    std::vector<std::string> lines[2];
    for (int way = 0; way < 2; ++way) {
      kivtest::LogCapture log;
      CChannelStore store;
      ListTaskFields task;
      if (way == 0) {
        ParseTimeVaryListByTable(store, task, text, "list.gz");
      } else {
        ParseTimeVaryList(store, task, text, std::strlen(text), "list.gz");
      }
      lines[way] = log.Lines("channellist_dn");
    }
    EXPECT_EQ(lines[1], lines[0]) << text;
  }
}

}  // namespace
