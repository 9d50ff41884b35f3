// The composed text written in runs on several threads is the same, byte for
// byte, as the list built one addition after the other, whatever the number
// of threads, on stores with groups, hidden channels and texts full of
// markup and double-byte characters.
#include "compose/list_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_store.h"
#include "compose/channel_element.h"
#include "compose/channel_text.h"
#include "compose/compose.h"
#include "compose/test_fixture.h"
#include "compose/testing/compose_into.h"
#include "compose/testing/text_list_builder.h"
#include "compose/testing/xml_list_builder.h"
#include "compose/viewer_context.h"
#include "offline/offline_service.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "platform/testing/temp_prefix.h"
#include "xml/xml_chars.h"

namespace {

constexpr uint16_t kLive = 1 | 4;

// Texts of GBK characters, markup, lone lead bytes and plain words.
std::string RandomText(std::mt19937& rng) {
  static const char* const kPieces[] = {"",
                                        "a",
                                        "News",
                                        "<",
                                        ">",
                                        "&",
                                        "\"",
                                        "'",
                                        "&amp;",
                                        "\xb1\xb1\xbe\xa9",
                                        "\xd0\xc2",
                                        "\xce\xc5 ",
                                        "\x81<",
                                        "\x81\"",
                                        "\xb5",
                                        "0123456789",
                                        "kiv://live/1?a=1&b=2",
                                        "<HD>",
                                        "]]>",
                                        "\xd4\xe7\xbc\xe4\xd0\xc2\xce\xc5 "};
  std::string s;
  const int n = static_cast<int>(rng() % 6);
  for (int i = 0; i < n; ++i) s += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
  return s;
}

// `channels` entries: most current and named, some not current, unnamed or
// above the use time; every fourth in a group of up to five members.
// `ascending`: the IDs come sorted, as in the list files (the store then
// keeps its entries as a flat array in ID order); otherwise a quarter of
// them are random.
void FillStore(CChannelStore& store, std::mt19937& rng, int channels, bool ascending = false) {
  for (int i = 0; i < channels; ++i) {
    const uint32_t random = static_cast<uint32_t>(rng());
    const uint32_t id = ascending ? 1000 + 3 * static_cast<uint32_t>(i)
                                  : (random % 4 == 0 ? static_cast<uint32_t>(rng()) : 1000 + i);
    ChannelEntryPtr e = store.FindOrCreateChannel(id);
    const int kind = static_cast<int>(rng() % 10);
    {
      std::lock_guard<plat::CriticalSection> g(store.Lock());
      e->name = kind == 1 ? "" : "N" + RandomText(rng);
      StoreText* texts[] = {&e->genreName, &e->genreIdList,   &e->subGenreName,      &e->subGenreId,
                            &e->sortKey,   &e->publisherName, &e->publisherHomepage, &e->comment,
                            &e->index,     &e->url,           &e->mediaType,         &e->playerType,
                            &e->chat,      &e->icon,          &e->displayLanguage};
      for (StoreText* t : texts) *t = RandomText(rng);
      e->dbId = static_cast<uint32_t>(rng());
      e->genreId = static_cast<uint32_t>(rng() % 50);
      e->genreId2 = rng() % 3 == 0 ? static_cast<uint32_t>(rng()) : 0;
      e->genreId3 = rng() % 5 == 0 ? static_cast<uint32_t>(rng()) : 0;
      e->bitRate = static_cast<uint16_t>(rng());
      e->contentTime = static_cast<uint32_t>(rng());
      e->sourceQuality = static_cast<uint16_t>(rng());
      e->onlineNumber = rng() % 4 == 0 ? 0.0f : static_cast<float>(rng() % 30000) / 7.0f;
      if (kind == 2) e->safeLevel = 1000000;  // above the use time
      const int pros = static_cast<int>(rng() % 30);
      for (int k = 0; k < pros; ++k) {
        e->programmes.push_back(
            {static_cast<int32_t>(rng()), static_cast<int32_t>(rng()), RandomText(rng)});
      }
      if (i % 4 == 0) e->groupId = 1 + static_cast<uint32_t>(rng() % (channels / 20 + 1));
    }
    if (e->groupId != 0) store.AddMember(store.FindOrCreateGroup(e->groupId).get(), e);
    if (kind != 3) store.NoteFrequentChannel(id);  // kind 3: not current
  }
  store.Figures().SetOnlineTotal(static_cast<uint32_t>(rng()));
  store.Figures().SetChannelCount(static_cast<uint32_t>(rng()));
}

// The list of the given entries through TextListBuilder, the reference.
std::string BuiltOneByOne(const std::vector<const ChannelEntry*>& entries) {
  TextListBuilder b;
  b.Begin("<?xml?>", "Channels");
  for (const ChannelEntry* e : entries) AddChannelElement(b, *e);
  b.AddRecord("BaseInfo");
  b.AddChild("OnlineNumber", 5);
  return std::string(b.Text(), b.Length());
}

TEST(BuildListText, SameTextForEveryNumberOfThreads) {
  kivtest::TempPrefix prefix(936);
  const uint16_t* cls = kivxml::XmlCharClasses(plat::LeadByteTable(plat::GetACP()));
  const ValueEscaper escaper(cls);
  std::mt19937 rng(3);
  CChannelStore store;
  FillStore(store, rng, 300);
  std::vector<const ChannelEntry*> all;
  std::lock_guard<plat::CriticalSection> g(store.Lock());
  for (const auto& [id, e] : store.Channels()) all.push_back(e.get());
  const std::string head = "<?xml?><Channels>\r\n";
  const std::string tail =
      "<BaseInfo>\r\n<OnlineNumber>5</OnlineNumber>\r\n</BaseInfo>\r\n"
      "</Channels>\r\n";
  for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, all.size()}) {
    const std::vector<const ChannelEntry*> entries(all.begin(), all.begin() + count);
    const std::string expected = BuiltOneByOne(entries);
    for (size_t threads : {1, 2, 3, 5, 8, 64}) {
      SCOPED_TRACE(testing::Message() << count << " entries, " << threads << " threads");
      // Lengths measured ahead for none, every other one, or all.
      for (size_t ahead : {0, 2, 1}) {
        std::vector<uint64_t> measured;
        if (ahead != 0) {
          for (size_t i = 0; i < entries.size(); ++i) {
            measured.push_back(i % ahead == 0 ? ChannelTextLength(*entries[i], escaper)
                                              : kUnmeasured);
          }
        }
        const bool asString = ahead == 2;
        ListText text;
        ASSERT_TRUE(
            BuildListText(head, entries, measured, tail, escaper, threads, asString, &text));
        ASSERT_EQ(std::string(text.Text(), text.Length()), expected);
        EXPECT_EQ(text.Text()[text.Length()], '\0');
        EXPECT_EQ(text.TakeString(), expected);
        EXPECT_EQ(text.Length(), 0u);
      }
    }
  }
}

// A length measured ahead that is longer than the element leaves a gap that
// no byte fills: the text is refused, not passed on.
TEST(BuildListText, TextThatDisagreesWithItsMeasureIsRefused) {
  kivtest::TempPrefix prefix(936);
  const ValueEscaper escaper(kivxml::XmlCharClasses(plat::LeadByteTable(plat::GetACP())));
  std::mt19937 rng(5);
  CChannelStore store;
  FillStore(store, rng, 40);
  std::vector<const ChannelEntry*> entries;
  std::vector<uint64_t> measured;
  std::lock_guard<plat::CriticalSection> g(store.Lock());
  for (const auto& [id, e] : store.Channels()) {
    entries.push_back(e.get());
    measured.push_back(kUnmeasured);
  }
  measured[17] = ChannelTextLength(*entries[17], escaper) + 3;
  for (size_t threads : {1, 4}) {
    ListText text;
    EXPECT_FALSE(BuildListText("<a>", entries, measured, "</a>", escaper, threads, false, &text));
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_STREQ(text.Text(), "");
  }
}

// An element written with what its measure found (the values that stand as
// they are copied without another look, the others escaped at once) is the
// element written without it.
TEST(WriteChannelText, WithItsMeasureTheSameBytes) {
  for (uint32_t codePage : {936u, 1252u}) {
    kivtest::TempPrefix prefix(codePage);
    const ValueEscaper escaper(kivxml::XmlCharClasses(plat::LeadByteTable(plat::GetACP())));
    std::mt19937 rng(codePage);
    CChannelStore store;
    FillStore(store, rng, 400);
    // Schedules without markup, one name ending in half a character (written
    // as a reference however plain the rest is), and plain values beside one
    // that ends the same way.
    for (uint32_t id : {1u, 2u}) {
      ChannelEntryPtr e = store.FindOrCreateChannel(id);
      std::lock_guard<plat::CriticalSection> g(store.Lock());
      e->name = "\xd0\xc2\xce\xc5";
      e->comment = id == 1 ? "Late \xb5" : "Late";
      e->programmes.push_back({1, 2, "News"});
      e->programmes.push_back({3, 4, id == 1 ? "\xd0\xc2\xce\xc5" : "Late \xb5"});
      e->programmes.push_back({5, 6, "\xb1\xb1\xbe\xa9"});
    }
    std::lock_guard<plat::CriticalSection> g(store.Lock());
    size_t plainProgrammes = 0;
    for (const auto& [id, e] : store.Channels()) {
      const ChannelText measured = MeasureChannelText(*e, escaper);
      ASSERT_EQ(measured.bytes, ChannelTextLength(*e, escaper));
      std::string plain(measured.bytes, '\0'), quick(measured.bytes, '\0');
      ASSERT_EQ(WriteChannelText(plain.data(), *e, escaper), plain.data() + plain.size());
      ASSERT_EQ(WriteChannelText(quick.data(), *e, escaper, measured), quick.data() + quick.size());
      ASSERT_EQ(quick, plain) << id;
      if (!e->programmes.empty() && plain.find("&", plain.find("<pro ")) == std::string::npos) {
        ++plainProgrammes;
      }
    }
    EXPECT_GT(plainProgrammes, 0u);  // some schedules need no escaping at all
  }
}

// A text in room of whole pages: written, ended, read, and given back on
// several threads when it is long (each thread a part of what was written),
// after which it is the empty text.
TEST(ListText, RoomInPagesIsWrittenAndGivenBack) {
  for (size_t bytes : {size_t{100}, size_t{40} << 20}) {
    SCOPED_TRACE(bytes);
    ListText text;
    text.AllocateRoom(bytes + 4096);  // more room than the text takes
    std::memset(text.Data(), 'x', bytes);
    text.Data()[bytes - 1] = 'y';
    text.SetLength(bytes);
    ASSERT_EQ(text.Length(), bytes);
    EXPECT_EQ(text.Text()[bytes - 1], 'y');
    EXPECT_EQ(text.Text()[bytes], '\0');
    text.Release(4);
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_STREQ(text.Text(), "");
  }
}

TEST(ListThreadsFor, OneThreadForShortLists) {
  EXPECT_EQ(ListThreadsFor(0), 1u);
  EXPECT_EQ(ListThreadsFor(kChannelsPerListThread * 2 - 1), 1u);
  EXPECT_LE(ListThreadsFor(100000000), kMaxListThreads);
  EXPECT_GE(ListThreadsFor(100000000), 1u);
}

// Whole compositions: the text written on several threads is the one the
// document library's editing operations build and the one written on one
// thread, and OnGet carries it.
TEST(Compose, TextOnSeveralThreadsIsTheSameAsOnOne) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const uint32_t codePage = seed % 3 == 0 ? 1252 : 936;
    kivtest::TempPrefix prefix(codePage);
    ASSERT_TRUE(plat::WritePrivateProfileString("stat", "totalusedsec", "100", kStatisticsFile));
    std::mt19937 rng(seed);
    COfflineService service(kLive, codePage);
    CChannelStore store;
    const bool ascending = seed % 2 == 0;
    FillStore(store, rng, 150 + 40 * static_cast<int>(seed), ascending);
    {
      std::lock_guard<plat::CriticalSection> g(store.Lock());
      ASSERT_EQ(store.ChannelsInIdOrder() != nullptr, ascending);
    }

    // The first composition settles the groups; the ones after it publish
    // the same channels.
    ComposeReport reference;
    reference.wantText = true;
    XmlDocListBuilder library;
    ComposeInto(store, kivtest::ContextOf(service), library, &reference);
    ASSERT_TRUE(reference.composed);
    ASSERT_GT(reference.published, 20u);
    for (size_t threads : {1, 2, 3, 7, 13}) {
      SCOPED_TRACE(threads);
      ComposeReport report;
      report.wantText = true;
      report.threads = threads;
      Compose(store, kivtest::ContextOf(service), &report);
      ASSERT_TRUE(report.composed);
      EXPECT_EQ(report.threadsUsed, threads);
      EXPECT_EQ(report.published, reference.published);
      ASSERT_EQ(report.text, reference.text);
      EXPECT_EQ(service.lastList(), reference.text);
    }
  }
}

// The text written while the list is still being decided (what OnGet
// carries when nobody keeps the text) is the one the document library's
// editing operations build, on short stores and on ones of many runs, with
// IDs in order (the store's flat array) and out of order (the map).
TEST(Compose, TextWrittenWhileDecidingIsTheSame) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    const uint32_t codePage = seed % 3 == 0 ? 1252 : 936;
    kivtest::TempPrefix prefix(codePage);
    ASSERT_TRUE(plat::WritePrivateProfileString("stat", "totalusedsec", "100", kStatisticsFile));
    std::mt19937 rng(seed);
    COfflineService service(kLive, codePage);
    CChannelStore store;
    const bool ascending = seed % 2 == 0;
    FillStore(store, rng, seed <= 4 ? 150 + 40 * static_cast<int>(seed) : 3000, ascending);

    ComposeReport reference;
    reference.wantText = true;
    XmlDocListBuilder library;
    ComposeInto(store, kivtest::ContextOf(service), library, &reference);
    ASSERT_TRUE(reference.composed);
    for (size_t threads : {2, 3, 7, 13}) {
      SCOPED_TRACE(threads);
      ComposeReport report;
      report.threads = threads;
      Compose(store, kivtest::ContextOf(service), &report);
      ASSERT_TRUE(report.composed);
      EXPECT_EQ(report.threadsUsed, threads);
      EXPECT_EQ(report.published, reference.published);
      EXPECT_TRUE(report.text.empty());
      ASSERT_EQ(service.lastList(), reference.text);
    }
  }
}

// A list long enough for several threads without asking: the same text as
// on one thread.
TEST(Compose, LongListIsSplitByItself) {
  kivtest::TempPrefix prefix(936);
  std::mt19937 rng(99);
  COfflineService service(kLive, 936);
  CChannelStore store;
  // About 55 % of the channels are published: enough for two threads.
  FillStore(store, rng, static_cast<int>(kChannelsPerListThread) * 5);
  ComposeReport one;
  one.wantText = true;
  one.threads = 1;
  Compose(store, kivtest::ContextOf(service), &one);
  ComposeReport split;
  split.wantText = true;
  Compose(store, kivtest::ContextOf(service), &split);
  EXPECT_EQ(split.threadsUsed, ListThreadsFor(split.published));
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(split.threadsUsed, 1u);
  }
  EXPECT_EQ(split.published, one.published);
  EXPECT_EQ(split.text, one.text);
}

// Merges on other threads while compositions are written on several threads:
// the store lock keeps the merges out until the whole text is written (TSan
// checks that the writing threads only ever read). `keep`: the text is kept
// (built once the list is decided) or only handed to OnGet (written while it
// is decided).
void MergesDuringCompositions(bool keep) {
  kivtest::TempPrefix prefix(936);
  COfflineService service(kLive, 936);
  CChannelStore store;
  for (uint32_t id = 1; id <= 64; ++id) {
    ChannelEntryPtr e = store.FindOrCreateChannel(id);
    {
      std::lock_guard<plat::CriticalSection> g(store.Lock());
      e->name = "Channel";
    }
    store.NoteFrequentChannel(id);
  }
  const int rounds = std::getenv("KIV_SANITIZED") ? 20 : 100;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int r = 0; !done.load(); ++r) {
      for (uint32_t id = 1; id <= 64; ++id) {
        ChannelEntryPtr e = store.FindOrCreateChannel(id);
        std::vector<ProgrammeItem> items(static_cast<size_t>(r % 4), ProgrammeItem{1, 2, "p&q"});
        store.ReplaceProgrammes(e, std::move(items));
        ChannelRecord rec;
        rec.name = "Renamed <" + std::to_string(r) + ">";
        FrequentValues v;
        v.channelId = id;
        v.onlineNumber = static_cast<float>(r % 3) / 2.0f;
        store.MergeFrequentRecord(e, rec, v);
      }
    }
  });
  for (int i = 0; i < rounds; ++i) {
    ComposeReport report;
    report.wantText = keep;
    report.threads = 4;
    Compose(store, kivtest::ContextOf(service), &report);
    ASSERT_EQ(report.published, 64u);
    ASSERT_EQ(report.threadsUsed, 4u);
    const std::string text = keep ? report.text : service.lastList();
    // Every channel was written from one state (its programmes replaced
    // whole: 0 to 3), and the list ends whole.
    ASSERT_EQ(text.substr(text.size() - 13), "</Channels>\r\n");
    for (size_t at = text.find("<Channel>"); at != std::string::npos;) {
      const size_t next = text.find("<Channel>", at + 1);
      const std::string one = text.substr(at, next - at);
      size_t pros = 0;
      for (size_t p = one.find("<pro "); p != std::string::npos; p = one.find("<pro ", p + 1)) {
        ++pros;
      }
      ASSERT_LE(pros, 3u);
      at = next;
    }
  }
  done = true;
  writer.join();
}

TEST(Compose, MergesWaitForTheWritingThreads) { MergesDuringCompositions(true); }

TEST(Compose, MergesWaitForTheThreadsThatWriteWhileDeciding) { MergesDuringCompositions(false); }

}  // namespace
