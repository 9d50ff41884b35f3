// The composer's escaping and numbers against the document library's own
// escaping and "%d".
#include "compose/value_escaper.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>

#include "compose/channel_element.h"
#include "compose/decimal_text.h"
#include "platform/codepage.h"
#include "platform/crt.h"
#include "platform/testing/temp_prefix.h"
#include "xml/xml_chars.h"
#include "xml/xml_decode.h"

namespace {

std::string Escaped(const ValueEscaper& escaper, const std::string& value, bool attribute) {
  std::string out(escaper.Length(value, attribute), '\0');
  char* end = escaper.Write(out.data(), value, attribute);
  EXPECT_EQ(end, out.data() + out.size()) << "length and bytes disagree for " << value;
  return out;
}

std::string Reference(const uint16_t* cls, const std::string& value, bool attribute) {
  std::string out(EscapedXmlLength(value.data(), value.size(), cls, attribute), '\0');
  WriteEscapedXml(value.data(), value.size(), cls, attribute, out.data());
  return out;
}

TEST(ValueEscaper, RunsOfLeadBytesAtTheEnd) {
  // In code page 936 0x81 to 0xFE are lead bytes; 'a' and 0x40 are not.
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"\xb1", "&#177;"},
      {"\xb1\xb1", "\xb1\xb1"},
      {"\xb1\xb1\xb1", "\xb1\xb1&#177;"},
      {"a\xb1\xb1\xb1\xb1", "a\xb1\xb1\xb1\xb1"},
      {"\xb1\x40\xb1", "\xb1\x40&#177;"},  // 0x40 is the second byte of a pair
      {"\xb1"
       "a\xb1",
       "\xb1"
       "a&#177;"},
      {"\xfe\xfe\xfe", "\xfe\xfe&#254;"},
      {"", ""},
  };
  kivtest::TempPrefix prefix(936);
  const ValueEscaper escaper(kivxml::XmlCharClasses(plat::LeadByteTable(936)));
  for (const auto& c : cases) {
    EXPECT_EQ(Escaped(escaper, c.in, false), c.out);
    EXPECT_EQ(Escaped(escaper, c.in, true), c.out);
  }
}

// Random values of lead bytes, markup and plain bytes, of every length around
// the eight- and sixteen-byte steps: the same bytes as the document library
// writes, and a value said to stand as it is only when its escaped form is
// its own bytes (what the composer then copies without another look), as is
// every value without markup whose form is its own bytes.
TEST(ValueEscaper, SameBytesAsTheDocumentLibrary) {
  const char pieces[] = {'a',    ' ',    '<',    '>',    '&',    '"',    '\'', '\x81',
                         '\xb1', '\xfe', '\x40', '\x7f', '\x80', '\xff', '0',  '='};
  for (uint32_t codePage : {936u, 1252u, 950u}) {
    SCOPED_TRACE(codePage);
    const uint16_t* cls = kivxml::XmlCharClasses(plat::LeadByteTable(codePage));
    const ValueEscaper escaper(cls);
    std::mt19937 rng(codePage);
    for (int round = 0; round < 20000; ++round) {
      std::string value;
      const size_t n = rng() % 72;
      // Half the values without markup, some of them with a single markup
      // byte at a random place (the sixteen-byte steps and their overlapping
      // last step must all see it).
      const bool markupFree = round % 2 == 0;
      for (size_t i = 0; i < n; ++i) {
        char c = pieces[rng() % sizeof pieces];
        if (markupFree && (c == '<' || c == '>' || c == '&' || c == '"' || c == '\'')) c = 'b';
        value += c;
      }
      if (markupFree && n != 0 && round % 4 == 0) value[rng() % n] = "<>&\"'"[rng() % 5];
      for (bool attribute : {false, true}) {
        const std::string reference = Reference(cls, value, attribute);
        ASSERT_EQ(Escaped(escaper, value, attribute), reference)
            << value << (attribute ? " (attribute)" : "");
        bool asItStands = false;
        ASSERT_EQ(escaper.Length(value, attribute, &asItStands), reference.size());
        // Standing as it is means copied as it is; a markup byte that the
        // walk takes as the second byte of a character leaves a value
        // unchanged that is still not said to stand (it is escaped, to the
        // same bytes).
        if (asItStands) {
          ASSERT_EQ(reference, value);
        }
        if (markupFree && value == reference &&
            value.find_first_of("<>&\"'") == std::string::npos) {
          ASSERT_TRUE(asItStands) << value;
        }
        if (!asItStands) {
          std::string changed(reference.size(), '\0');
          ASSERT_EQ(escaper.WriteChanged(changed.data(), value, attribute),
                    changed.data() + changed.size());
          ASSERT_EQ(changed, reference);
        }
      }
    }
  }
}

// The look for markup over a block of bytes (the composer's one look over
// all programme names) at every length and place of the markup byte.
TEST(ValueEscaper, FindsMarkupAnywhereInABlock) {
  const uint16_t* cls = kivxml::XmlCharClasses(plat::LeadByteTable(936));
  const ValueEscaper escaper(cls);
  for (size_t n = 0; n <= 70; ++n) {
    std::string block(n, '\xb1');
    for (size_t i = 0; i < n; i += 2) block[i] = static_cast<char>(i % 3 == 0 ? '\0' : 'x');
    ASSERT_FALSE(escaper.HasMarkup(block, true)) << n;
    for (size_t at = 0; at < n; ++at) {
      for (char markup : {'<', '>', '&', '"', '\''}) {
        std::string with = block;
        with[at] = markup;
        const bool quote = markup == '"' || markup == '\'';
        ASSERT_TRUE(escaper.HasMarkup(with, true)) << n << " " << at;
        ASSERT_EQ(escaper.HasMarkup(with, false), !quote) << n << " " << at;
      }
    }
  }
}

TEST(DecimalText, SameAsPrintf) {
  std::vector<int32_t> values = {
      0,         1,         -1,         9,         10,        -10,        99,         100,
      999,       1000,      9999,       10000,     99999,     100000,     1234567,    99999999,
      100000000, 999999999, 1000000000, INT32_MAX, INT32_MIN, -999999999, -100000000, -2147483647};
  std::mt19937 rng(7);
  for (int i = 0; i < 10000; ++i) values.push_back(static_cast<int32_t>(rng()));
  for (int32_t v : values) {
    char buf[16];
    const std::string expected = plat::FormatString("%d", v);
    EXPECT_EQ(DecimalLength(v), expected.size()) << v;
    EXPECT_EQ(std::string(buf, WriteDecimal(buf, v)), expected);
  }
}

// The online number's text without the formatting call for its common forms,
// the same as the runtime's "%f" / "%d" rule.
TEST(OnlineNumberChars, SameAsTheFormattingRule) {
  std::vector<float> values = {0.0f,  -0.0f, 0.5f,       0.25f,       1e-7f,  5e-7f,
                               -0.5f, 1.0f,  0.9999999f, 0.99999949f, -3e38f, 7.0f};
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<float>(rng() % 100000) / 65536.0f);
  for (float v : values) {
    const std::string expected = v < 1.0f ? plat::FormatString("%f", static_cast<double>(v))
                                          : plat::FormatString("%d", TruncateToInt32(v));
    char buf[kOnlineNumberChars];
    EXPECT_EQ(std::string(buf, OnlineNumberChars(v, buf)), expected) << v;
  }
}

}  // namespace
