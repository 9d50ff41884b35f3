/*
 * Checks kind detection, file reading, XML error texts and parse failures, mostly through tables
 * of inputs and expected results. Three small lists, one of each known kind, serve as shared
 * samples. Tests that read files write them first into a temporary directory, and those that read
 * or parse lists or describe XML errors run under a temporary prefix.
 */
#include "offline/offline_lists.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "channels/channel_store.h"
#include "fetch/gzip_test_support.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

constexpr char kFixed[] =
    "<?xml version=\"1.0\"?>\r\n<Channels expCyc=\"600\"><Channel><ID ID=\"5\"/><Name>A</Name>"
    "</Channel></Channels>";
constexpr char kTimeVary[] =
    "<Channels><Channel ID=\"5\"><pro duration=\"1\" time=\"2\" name=\"x\"/></Channel></Channels>";
constexpr char kFrequent[] =
    "<Channels fixedTimeStamp=\"3\" varyTimeStamp=\"4\" ON=\"9\" CN=\"1\"><Channel ID=\"5\"/>"
    "</Channels>";

TEST(OfflineLists, KindFromFileName) {
  struct Case {
    const char* path;
    ListKind kind;
  } cases[] = {
      {"channels_fixed.xml.gz", ListKind::kFixed},
      {"/a/b/vodchannels_fixed_en.xml.gz", ListKind::kFixed},
      {"channels_timevary_en.xml.gz", ListKind::kTimeVary},
      {"x/vodchannels_frequentvary.xml", ListKind::kFrequent},
      {"/fixed/list.xml", ListKind::kUnknown},  // only the last component counts
      {"list.xml", ListKind::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(ListKindFromFileName(c.path), c.kind) << c.path;
}

// After the samples and the bare idleCyc root, the inputs fail at different steps: no "Channel", a
// wrong root, no "ID", markup left open, no text.
TEST(OfflineLists, KindFromContent) {
  struct Case {
    const char* text;
    ListKind kind;
  } cases[] = {
      {kFixed, ListKind::kFixed},
      {kTimeVary, ListKind::kTimeVary},
      {kFrequent, ListKind::kFrequent},
      {"<Channels idleCyc=\"900\"/>", ListKind::kFrequent},
      {"<Channels/>", ListKind::kUnknown},
      {"<Other><Channel ID=\"1\"/></Other>", ListKind::kUnknown},
      {"<Channels><Channel/></Channels>", ListKind::kUnknown},
      {"<Channels><Channel ID=\"1\">", ListKind::kUnknown},  // not well-formed
      {"", ListKind::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(ListKindFromContent(c.text), c.kind) << c.text;
}

TEST(OfflineLists, ReadsPlainAndGzipAndNamesTheFailure) {
  // Declared before dir, so it is destroyed after it and is in place for every path conversion.
  kivtest::TempPrefix prefix;
  kivtest::TempDir dir;
  // Returns the path it wrote, so a file can be created right inside a call or a table entry.
  auto put = [&](const std::string& name, const std::string& data) {
    std::string path = dir.path() + "/" + name;
    EXPECT_TRUE(plat::WriteWholeFileAtomic(plat::FromNativePath(path), data));
    return path;
  };
  std::string text, error;
  EXPECT_TRUE(ReadListText(put("plain_fixed.xml", kFixed), &text, &error));
  EXPECT_EQ(text, kFixed);
  // The name says fixed but the content is the frequent sample: reading does not look at the kind.
  EXPECT_TRUE(ReadListText(put("packed_fixed.xml.gz", kivtest::Gzip(kFrequent)), &text, &error));
  EXPECT_EQ(text, kFrequent);

  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.path() + "/missing.xml.gz", "no such file"},
      {dir.path(), "is a directory"},
      {put("empty.xml", ""), "cannot be opened"},
      {put("bad.xml.gz", std::string("\x1f\x8b\x07\x00", 4) + std::string(20, '\0')),
       "decompression gave no bytes"},
  };
  for (const auto& c : cases) {
    // Cleared so that a reason left by the previous case cannot satisfy the check.
    error.clear();
    EXPECT_FALSE(ReadListText(c.path, &text, &error)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
  }
}

// Offsets count bytes from zero: "<a/>" fills 0 to 3, so its sibling starts at 4. Whole messages
// are compared, so a change of wording in the document library fails here too.
TEST(OfflineLists, XmlErrorsNameTheFirstProblemAndItsOffset) {
  kivtest::TempPrefix prefix;
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {kFixed, ""},
      {"<a><b></a>", "End tag 'a' at offset 7 does not match start tag 'b' at offset 3"},
      // The unmatched end tag leaves the root open, whose child then counts as
      // its sibling; the first problem is the end tag.
      {"<Channels><Channel/></Chanels>", "No start tag for end tag 'Chanels' at offset 20"},
      {"<a/><b/>", "Root element has sibling at offset 4"},
      {"", "Empty document"},
      {"hello", "No root element"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeXmlError(c.text), c.message) << c.text;
}

TEST(OfflineLists, ParseErrorsCarryTheReason) {
  kivtest::TempPrefix prefix;
  CChannelStore store;
  ListTaskFields task;
  std::string error;
  EXPECT_TRUE(ParseListText(store, task, ListKind::kFixed, kFixed, "f", &error));
  // 600 is the sample's expCyc, which shows that the header reached the task.
  EXPECT_EQ(task.cycle.load(), 600u);
  // "</Channels>" meets the still open "Channel", so the XML description supplies the reason.
  EXPECT_FALSE(
      ParseListText(store, task, ListKind::kFixed, "<Channels><Channel></Channels>", "f", &error));
  EXPECT_NE(error.find("not well-formed XML"), std::string::npos) << error;
  EXPECT_NE(error.find("offset"), std::string::npos) << error;
  // "<Other/>" is well-formed, which leads to the message about the root instead.
  EXPECT_FALSE(ParseListText(store, task, ListKind::kTimeVary, "<Other/>", "t", &error));
  EXPECT_NE(error.find("\"Channels\""), std::string::npos) << error;
}

}  // namespace
