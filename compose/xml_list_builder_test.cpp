// The composer writes its text directly; the document library builds the same
// list through its editing operations. Both must give the same bytes.
#include "compose/testing/xml_list_builder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <mutex>
#include <random>
#include <string>

#include "channels/channel_store.h"
#include "compose/compose.h"
#include "compose/test_fixture.h"
#include "compose/testing/compose_into.h"
#include "compose/testing/text_list_builder.h"
#include "offline/offline_service.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

// Joins zero to four pieces, so the result may be empty. Chance neighbours make the hard cases:
// "\x81" followed by "<" puts a lead byte right before markup, and "\x81" as the last piece ends
// the value with one.
std::string RandomText(std::mt19937& rng) {
  static const char* const kPieces[] = {
      "",
      "a",
      "News",
      "<",
      ">",
      "&",
      "\"",
      "'",
      "&amp;",
      " ",
      "\xb1\xb1\xbe\xa9",
      "\xd0\xc2",
      "=",
      "/",
      "?",
      "]]>",
      "<!--",
      "x y",
      "\t",
      // A lone lead byte: before whatever piece follows, or ending the value.
      "\x81",
      "\xb1\xb1\xbe",
  };
  std::string s;
  int n = static_cast<int>(rng() % 5);
  for (int i = 0; i < n; ++i) s += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
  return s;
}

void FillRandomStore(CChannelStore& store, std::mt19937& rng, int channels) {
  for (int i = 0; i < channels; ++i) {
    const uint32_t id = static_cast<uint32_t>(rng());
    ChannelEntryPtr e = store.FindOrCreateChannel(id);
    {
      std::lock_guard<plat::CriticalSection> g(store.Lock());
      e->name = "N" + RandomText(rng);
      StoreText* texts[] = {&e->genreName, &e->genreIdList,   &e->subGenreName,      &e->subGenreId,
                            &e->sortKey,   &e->publisherName, &e->publisherHomepage, &e->comment,
                            &e->index,     &e->url,           &e->mediaType,         &e->playerType,
                            &e->chat,      &e->icon,          &e->displayLanguage};
      for (StoreText* t : texts) *t = RandomText(rng);
      e->dbId = static_cast<uint32_t>(rng());
      e->genreId2 = rng() % 3 == 0 ? static_cast<uint32_t>(rng()) : 0;
      e->genreId4 = rng() % 3 == 0 ? static_cast<uint32_t>(rng()) : 0;
      e->bitRate = static_cast<uint16_t>(rng());
      e->contentTime = static_cast<uint32_t>(rng());
      e->onlineNumber = static_cast<float>(rng() % 3000) / 7.0f;
      const int pros = static_cast<int>(rng() % 4);
      for (int k = 0; k < pros; ++k) {
        e->programmes.push_back(
            {static_cast<int32_t>(rng()), static_cast<int32_t>(rng()), "P" + RandomText(rng)});
      }
    }
    store.NoteFrequentChannel(id);
  }
  store.Figures().SetOnlineTotal(static_cast<uint32_t>(rng()));
  store.Figures().SetChannelCount(static_cast<uint32_t>(rng()));
}

TEST(XmlDocListBuilder, SmallFixtureMatchesTheHandWrittenList) {
  kivtest::TempPrefix prefix;
  COfflineService service(1 | 4, 936);
  CChannelStore store;
  std::string expected;
  ASSERT_TRUE(plat::ReadWholeFile(
      plat::FromNativePath(std::string(KIV_COMPOSE_TESTDATA) + "/small_composed.xml"), &expected));
  kivtest::FillSmallFixture(store);
  XmlDocListBuilder library;
  ComposeReport report;
  report.wantText = true;
  ComposeInto(store, kivtest::ContextOf(service), library, &report);
  EXPECT_EQ(report.text, expected);
}

TEST(XmlDocListBuilder, SameBytesAsTheDirectText) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const uint32_t codePage = seed % 2 ? 936 : 1252;
    kivtest::TempPrefix prefix(codePage);
    std::mt19937 rng(seed);
    COfflineService service(1 | 4, codePage);
    CChannelStore store;
    FillRandomStore(store, rng, static_cast<int>(seed % 7) * 5);
    TextListBuilder direct;
    XmlDocListBuilder library;
    ComposeReport a, b;
    a.wantText = b.wantText = true;
    ComposeInto(store, kivtest::ContextOf(service), direct, &a);
    ComposeInto(store, kivtest::ContextOf(service), library, &b);
    ASSERT_EQ(a.published, b.published);
    ASSERT_EQ(a.text, b.text);
  }
}

// Values that end in a lone lead byte (a list's "&#181;" decodes to exactly
// that) and lead bytes before each markup character, in every text field and
// in a programme name, under a double-byte and a single-byte code page.
TEST(XmlDocListBuilder, LeadBytesAtTheEndAndBeforeMarkup) {
  const char* const values[] = {"\xb5",      "N\xb5",     "\xd6\xd0\xb5", "\x81<",   "\x81&",
                                "\x81>",     "\x81'",     "\x81\"",       "a\x81<b", "\x81\x81",
                                "\x81&amp;", "\x81\x81<", "<\x81"};
  for (uint32_t codePage : {936u, 1252u}) {
    SCOPED_TRACE(codePage);
    kivtest::TempPrefix prefix(codePage);
    COfflineService service(1 | 4, codePage);
    CChannelStore store;
    uint32_t id = 1;
    for (const char* v : values) {
      ChannelEntryPtr e = store.FindOrCreateChannel(id);
      {
        std::lock_guard<plat::CriticalSection> g(store.Lock());
        e->name = v;
        e->comment = v;
        e->url = std::string(v) + "x";
        e->genreIdList = v;
        e->programmes.push_back({1, 2, v});
        e->programmes.push_back({3, 4, std::string(v) + "\xb5"});
      }
      store.NoteFrequentChannel(id++);
    }
    TextListBuilder direct;
    XmlDocListBuilder library;
    ComposeReport a, b;
    a.wantText = b.wantText = true;
    ComposeInto(store, kivtest::ContextOf(service), direct, &a);
    ComposeInto(store, kivtest::ContextOf(service), library, &b);
    ASSERT_EQ(a.published, std::size(values));
    EXPECT_EQ(a.text, b.text);
    // And the text is one well-formed document whose values read back.
    CXmlDoc doc;
    ASSERT_TRUE(doc.SetText(a.text.c_str()));
    ASSERT_TRUE(doc.FindElement());
    ASSERT_TRUE(doc.EnterElement());
    for (const char* v : values) {
      ASSERT_TRUE(doc.FindElement("Channel"));
      ASSERT_TRUE(doc.FindChildElement("Name"));
      doc.EnterElement();
      EXPECT_EQ(doc.GetElementText(), v);
      ASSERT_TRUE(doc.FindElement("pro"));
      EXPECT_EQ(doc.GetAttribute("name"), v);
      ASSERT_TRUE(doc.FindElement("pro"));
      EXPECT_EQ(doc.GetAttribute("name"), std::string(v) + "\xb5");
      doc.LeaveElement();
    }
  }
}

}  // namespace
