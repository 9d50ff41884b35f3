#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fetch/gzip_test_support.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"
#include "standins/gunzip.h"
#include "standins/gzip_check.h"
#include "standins/list_body.h"
#include "standins/settings.h"

namespace {

// Dots are unreserved and stay as they are, so "../etc/passwd" loses only its slashes to "%2F".
// The last case has bytes above 0x7F, which would go wrong if they were handled as signed
// characters.
TEST(SiblingSettings, FileUrlEncodesEverythingButUnreservedBytes) {
  struct {
    const char* base;
    const char* name;
    const char* url;
  } cases[] = {
      {"http://h:1", "channels_fixed.xml.gz", "http://h:1/channels_fixed.xml.gz"},
      {"http://h:1/lists/", "a~b-c.gz", "http://h:1/lists/a~b-c.gz"},
      {"file:///srv", "../etc/passwd", "file:///srv/..%2Fetc%2Fpasswd"},
      {"http://h", "a b?c#d\\e", "http://h/a%20b%3Fc%23d%5Ce"},
      {"http://h", "\xc6\xb5", "http://h/%C6%B5"},
  };
  for (const auto& c : cases) EXPECT_EQ(sib::FileUrl(c.base, c.name), c.url) << c.name;
}

TEST(SiblingSettings, RedactUrlHidesCredentials) {
  EXPECT_EQ(sib::RedactUrl("http://user:pw@host:8/x"), "http://***@host:8/x");
  EXPECT_EQ(sib::RedactUrl("https://host/a@b"), "https://host/a@b");
  EXPECT_EQ(sib::RedactUrl("file:///srv/lists"), "file:///srv/lists");
  // The host ends at '?', so the '@' in the query is neither taken for the end of the credentials
  // nor removed.
  EXPECT_EQ(sib::RedactUrl("http://u@h?q=@"), "http://***@h?q=@");
  EXPECT_EQ(sib::RedactUrl("no scheme@all"), "no scheme@all");
}

TEST(SiblingSettings, ReadsTheKeyWithDefaultsAndLimits) {
  // Has to exist before the first read, which expects a registry without the key and therefore the
  // defaults.
  kivtest::TempPrefix prefix;
  sib::Settings d = sib::ReadSettings("Zelvo.VORL");
  EXPECT_EQ(d.source, KIV_DEFAULT_SOURCE);
  EXPECT_EQ(d.connectTimeoutSec, 15);
  EXPECT_EQ(d.lowSpeedTimeSec, 30);
  EXPECT_EQ(d.totalTimeoutSec, 300);

  plat::RegKey k;
  ASSERT_EQ(k.Create("Zelvo.VORL"), ERROR_SUCCESS);
  k.SetString("source", "http://127.0.0.1:9/lists");
  k.SetString("connect_timeout", "7");
  // Stored as a four-byte number to take the REG_DWORD path; being above the range it is cut to
  // 3600, not replaced by the default 30.
  uint32_t big = 100000;
  k.SetValue("low_speed_time", plat::REG_DWORD, &big, sizeof big);
  k.SetString("total_timeout", "45");
  sib::Settings s = sib::ReadSettings("Zelvo.VORL");
  EXPECT_EQ(s.source, "http://127.0.0.1:9/lists");
  EXPECT_EQ(s.connectTimeoutSec, 7);
  EXPECT_EQ(s.lowSpeedTimeSec, 3600);
  EXPECT_EQ(s.totalTimeoutSec, 45);

  // An empty source counts as none given. The three numbers, -3, unparsable text and 0, all end up
  // below 1 and so fall back. The second one also replaces the earlier REG_DWORD with a string.
  k.SetString("source", "");
  k.SetString("connect_timeout", "-3");
  k.SetString("low_speed_time", "soon");
  k.SetString("total_timeout", "0");
  s = sib::ReadSettings("Zelvo.VORL");
  EXPECT_EQ(s.source, KIV_DEFAULT_SOURCE);
  EXPECT_EQ(s.connectTimeoutSec, 15);
  EXPECT_EQ(s.lowSpeedTimeSec, 30);
  EXPECT_EQ(s.totalTimeoutSec, 300);
}

TEST(SiblingGunzip, AcceptsOnlyCompleteStreams) {
  const std::string a(70000, 'a');
  const std::string b = "second member";
  const std::string gz = kivtest::Gzip(a);
  std::string bad = gz;
  // A gzip member ends in four CRC bytes and four length bytes, so the sixth byte from the end
  // lies in the CRC and the compressed data itself stays intact.
  bad[bad.size() - 6] ^= 0x55;  // the CRC-32
  struct {
    const char* what;
    std::string data;
    bool ok;
    std::string out;
  } cases[] = {
      {"one member", gz, true, a},
      {"two members", gz + kivtest::Gzip(b), true, a + b},
      {"trailing newline", gz + "\n", true, a},
      {"cut short", gz.substr(0, gz.size() - 9), false, ""},
      {"header only", gz.substr(0, 10), false, ""},
      {"bad crc", bad, false, ""},
      {"not gzip", "<?xml?>", false, ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that a failing call has to clear the output, not merely leave it alone.
    std::string out = "stale";
    EXPECT_EQ(sib::Gunzip(c.data, &out, sib::kMaxText), c.ok) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
  std::string out;
  // The text is 70000 bytes and the limit 69999, so a sound stream fails on size alone, again with
  // empty output.
  EXPECT_FALSE(sib::Gunzip(gz, &out, a.size() - 1));  // over the limit
  EXPECT_TRUE(out.empty());
}

// The check made while the data arrives agrees with the whole-buffer one,
// however the data is cut into pieces, on sound and damaged data alike.
TEST(SiblingGunzip, StreamingCheckAgreesWithTheWholeBufferCheck) {
  std::string text;
  for (int i = 0; text.size() < 200000; ++i)
    text += "<pro time=\"" + std::to_string(i * 7) + "\"/>";
  const std::string gz = kivtest::Gzip(text);
  // The fixed inputs put the end of the data at awkward places: after a whole member, after one or
  // both bytes of a following gzip signature, inside a second header, and one byte before the end
  // of the trailer. The last one is two members that hold no text.
  std::vector<std::string> inputs = {gz,
                                     gz + kivtest::Gzip("second member"),
                                     gz + "\n",
                                     gz + "\x1f",
                                     gz + "\x1f\x8b",
                                     gz + kivtest::Gzip("b").substr(0, 5),
                                     gz.substr(0, gz.size() - 1),
                                     gz.substr(0, 1),
                                     "\x1f",
                                     "<?xml?>",
                                     "",
                                     kivtest::Gzip("") + kivtest::Gzip("")};
  // The fixed seed gives the same damaged inputs on each run, so an input number in a failure
  // message can be looked up again.
  std::mt19937 rng(7);
  for (int k = 0; k < 40; ++k) {
    std::string bad = gz;
    // The mask is 1 to 255, never 0, so the byte really changes. A change in a header field such
    // as the time may still leave a valid stream, which is why the result is compared with Gunzip
    // instead of being expected to fail.
    bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
    inputs.push_back(bad);
    inputs.push_back(gz.substr(0, rng() % gz.size()));
  }
  // The last two limits lie on either side of the boundary: the long text just fits the first of
  // them and is one byte too long for the second.
  for (size_t limit : {sib::kMaxText, text.size(), text.size() - 1}) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      const std::string& in = inputs[i];
      std::string out;
      const bool whole = sib::Gunzip(in, &out, limit);
      // The last size exceeds the input, so everything arrives in a single call.
      for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, in.size() + 1}) {
        if (piece == 1 && in.size() > 5000) continue;  // byte by byte only for the short ones
        sib::GzipCheck check(limit);
        for (size_t at = 0; at < in.size(); at += piece) {
          check.Feed(in.data() + at, std::min(piece, in.size() - at));
        }
        EXPECT_EQ(check.Complete(), whole)
            << "input " << i << ", pieces of " << piece << ", limit " << limit;
      }
    }
  }
}

// The file service's verdict on a body checked as it arrived is the one it
// reaches by decompressing the whole body again.
TEST(SiblingListBody, ACheckMadeOnArrivalGivesTheSameVerdict) {
  const std::string gz = kivtest::Gzip("<?xml version=\"1.0\"?><Channels/>");
  std::string bad = gz;
  // The fifth byte from the end is the last of the four CRC bytes; the length after it stays
  // right.
  bad[bad.size() - 5] ^= 0x21;  // the CRC-32
  const std::string bodies[] = {gz,
                                gz.substr(0, gz.size() - 3),
                                bad,
                                gz + kivtest::Gzip("<x/>"),
                                "<Channels/>",
                                "<html><body>login</body></html>"};
  // The same bodies go under a compressed and a plain name, since the verdict depends on the name
  // as well as on the bytes.
  for (const char* name : {"channels_fixed.xml.gz", "channels_fixed.xml"}) {
    for (const std::string& body : bodies) {
      sib::GzipCheck check(sib::kMaxText);
      for (size_t at = 0; at < body.size(); at += 3) {
        check.Feed(body.data() + at, std::min<size_t>(3, body.size() - at));
      }
      EXPECT_EQ(sib::CheckListBody(name, body, &check), sib::CheckListBody(name, body))
          << name << " " << body.size();
    }
  }
  sib::GzipCheck cut(sib::kMaxText);
  // Dropping three bytes leaves the CRC whole and only one byte of the length, so the text is all
  // there and just the trailer is incomplete.
  cut.Feed(gz.data(), gz.size() - 3);
  EXPECT_EQ(sib::CheckListBody("a.xml.gz", gz.substr(0, gz.size() - 3), &cut),
            sib::ListBody::kDamagedGzip);
}

// Under a ".xml.gz" name only text whose root element is "Channels" is a list:
// any other well-formed answer is refused, whether it came plain or in gzip.
TEST(SiblingListBody, UnderAListNameOnlyAChannelsRootIsAccepted) {
  using sib::ListBody;
  const std::string list = "<?xml version=\"1.0\" encoding=\"GB18030\"?>\n<Channels CN=\"1\"/>";
  // The prolog case hides '>' inside a comment and inside an entity value, so skipping to the
  // first '>' would lose the root element. The two-member case splits the root's name, which is
  // found only if the members' text is joined. In the last case the comment alone is longer than
  // the kept head, so the root behind it is not seen and the body is refused.
  struct {
    const char* what;
    std::string body;
    ListBody verdict;
  } cases[] = {
      {"a list", list, ListBody::kAccepted},
      {"a list in gzip", kivtest::Gzip(list), ListBody::kAccepted},
      {"mark, comments, pi, doctype",
       "\xEF\xBB\xBF <?xml version=\"1.0\"?><!-- a > b --><?pi x?>\n<!DOCTYPE Channels ["
       "<!ENTITY e \"x>y\">]>\r\n<Channels>",
       ListBody::kAccepted},
      {"two members", kivtest::Gzip("<Chan") + kivtest::Gzip("nels/>"), ListBody::kAccepted},
      {"<x/>", "<x/>", ListBody::kNotAList},
      {"<x/> in gzip", kivtest::Gzip("<x/>"), ListBody::kNotAList},
      {"an XML error document", "<?xml version=\"1.0\"?><Error><Code>NoSuchKey</Code></Error>",
       ListBody::kNotAList},
      {"an error document in gzip", kivtest::Gzip("<?xml version=\"1.0\"?><Error/>"),
       ListBody::kNotAList},
      {"an HTML page in gzip", kivtest::Gzip("<!DOCTYPE html><html><body>Log in</body></html>"),
       ListBody::kNotAList},
      {"plain text in gzip", kivtest::Gzip("Service unavailable, try later\n"),
       ListBody::kNotAList},
      {"a longer name", "<ChannelsX/>", ListBody::kNotAList},
      {"lower case", kivtest::Gzip("<channels/>"), ListBody::kNotAList},
      {"a prolog cut short", kivtest::Gzip("<?xml version=\"1.0\"?><!-- never ends"),
       ListBody::kNotAList},
      {"a list after a comment longer than the head kept",
       kivtest::Gzip("<!--" + std::string(sib::GzipCheck::kHeadBytes, '-') + "-->" + list),
       ListBody::kNotAList},
  };
  for (const auto& c : cases) {
    sib::GzipCheck check(sib::kMaxText);
    for (size_t at = 0; at < c.body.size(); at += 5) {
      check.Feed(c.body.data() + at, std::min<size_t>(5, c.body.size() - at));
    }
    EXPECT_EQ(sib::CheckListBody("channels_fixed.xml.gz", c.body, &check), c.verdict) << c.what;
    // Bodies shorter than the kept head are also judged without a prepared check, and the verdict
    // has to be the same.
    if (c.body.size() < sib::GzipCheck::kHeadBytes) {
      EXPECT_EQ(sib::CheckListBody("channels_fixed.xml.gz", c.body), c.verdict) << c.what;
    }
    // Other names keep the looser rules.
    if (c.verdict == ListBody::kNotAList && c.body.find("html") == std::string::npos) {
      // The filter searches the raw body, not the decompressed text.
      EXPECT_EQ(sib::CheckListBody("other.gz", c.body), ListBody::kAccepted) << c.what;
    }
  }
}

// A gzip body just under the output cap that holds no list is refused like a
// short one.
TEST(SiblingListBody, AHugeBodyThatIsNoListIsRefused) {
  std::string text = "<?xml version=\"1.0\"?><Error>";
  // Padding to 16 bytes below the cap and adding the 8-byte end tag gives a text 8 bytes under it,
  // so a refusal cannot come from the size limit.
  text.resize(sib::kMaxText - 16, ' ');
  text += "</Error>";
  const std::string gz = kivtest::Gzip(text, 1);
  // The text is no longer needed once compressed, so its memory is given up before the check runs.
  text.clear();
  text.shrink_to_fit();
  sib::GzipCheck check(sib::kMaxText);
  for (size_t at = 0; at < gz.size(); at += 1 << 16) {
    check.Feed(gz.data() + at, std::min<size_t>(1 << 16, gz.size() - at));
  }
  // Asserted first, so that the refusal below is known to come from the content and not from
  // damaged gzip.
  EXPECT_TRUE(check.Complete());  // sound gzip, within the cap
  EXPECT_EQ(sib::CheckListBody("channels_timevary.xml.gz", gz, &check), sib::ListBody::kNotAList);
}

}  // namespace
