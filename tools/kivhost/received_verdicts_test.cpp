/*
 * Checks the verdict counts against real files in a temporary prefix. SetUp copies the sample
 * lists into the cache folder, and Count runs the code under test on them and fails the test if it
 * reports an error. Each test then overwrites one cached list with damaged XML, once with a parsed
 * copy beside it and once without.
 */
#include "tools/kivhost/received_verdicts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fetch/cache_folder.h"
#include "fetch/gzip_test_support.h"
#include "fetch/parsed_copy.h"
#include "platform/file.h"
#include "platform/testing/temp_prefix.h"

namespace kivhost {
namespace {

const std::vector<std::string> kLive = {"channels_frequentvary.xml.gz", "channels_timevary.xml.gz",
                                        "channels_fixed.xml.gz"};

std::string Sample(const std::string& name) {
  std::ifstream in(std::string(KIV_TEST_SAMPLES) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sample lists in the cache folder, as the file service leaves them.
class ReceivedVerdicts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& name : kLive) {
      ASSERT_TRUE(plat::WriteWholeFileAtomic(Cached(name), Sample(name))) << name;
    }
  }
  static std::string Cached(const std::string& name) { return GetCacheFolder() + "\\" + name; }
  static VerdictCounts Count() {
    VerdictCounts counts;
    std::string error;
    EXPECT_TRUE(CountReceivedVerdicts(kLive, false, &counts, &error)) << error;
    return counts;
  }
  // As a member it is built before SetUp asks for the cache folder, and it lasts until the test
  // has ended.
  kivtest::TempPrefix prefix_;
};

TEST_F(ReceivedVerdicts, ACachedListCutShortIsCountedFromItsLastParsedCopyAsTheLibraryDoes) {
  const VerdictCounts whole = Count();
  // Without these two checks, two empty counts would compare equal below and prove nothing.
  ASSERT_GT(whole.total, 0u);
  ASSERT_GT(whole[Verdict::kPublished], 0u);
  // The file service stored a copy cut short over the cached one; the library
  // parsed the copy it kept.
  const std::string fixed = Cached("channels_fixed.xml.gz");
  ASSERT_TRUE(plat::WriteWholeFileAtomic(ParsedCopyPath(fixed), Sample("channels_fixed.xml.gz")));
  // The gzip data is complete but the XML inside stops within an ID, so it is the parse that
  // fails, not the unpacking.
  ASSERT_TRUE(plat::WriteWholeFileAtomic(fixed, kivtest::Gzip("<Channels><Channel><ID>1")));
  const VerdictCounts fallback = Count();
  EXPECT_EQ(FormatVerdictCounts(fallback), FormatVerdictCounts(whole));
}

TEST_F(ReceivedVerdicts, AListWithNoCopyThatParsesIsNamed) {
  const std::string time = Cached("channels_timevary.xml.gz");
  // No ".parsed" copy is written here, so there is nothing to fall back to.
  ASSERT_TRUE(plat::WriteWholeFileAtomic(time, kivtest::Gzip("<Channels><Channel")));
  VerdictCounts counts;
  std::string error;
  EXPECT_FALSE(CountReceivedVerdicts(kLive, false, &counts, &error));
  EXPECT_NE(error.find("channels_timevary.xml.gz"), std::string::npos) << error;
  // rfind with position 0 matches only at the start of the line.
  EXPECT_EQ(VerdictLine(VerdictCounts{}).rfind("why: 0 channels", 0), 0u);
}

}  // namespace
}  // namespace kivhost
