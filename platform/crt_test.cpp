/*
 * Pins exact results of the number parsers, the formatter and the random generator, along with
 * code page lead bytes and the text form of GUIDs. Expected values are literals, so a change in
 * rounding, wrapping or argument fetching shows up as a plain mismatch. The tests do not depend on
 * one another; the random one seeds first because the generator's state outlives a single test.
 */
#include "platform/crt.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/guid.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

TEST(Conversions, RuntimeIntegerRules) {
  // In each row expected32 is the low half of expected64 read as signed: 9223372036854775807 has
  // its low 32 bits all set, hence -1.
  struct Case {
    const char* text;
    int64_t expected32;
    int64_t expected64;
  } cases[] = {
      {"12abc", 12, 12},    {"  -5", -5, -5},
      {"+7", 7, 7},         {"abc", 0, 0},
      {"", 0, 0},           {"\t\n 42 ", 42, 42},
      {"--1", 0, 0},        {"4294967295", -1, 4294967295LL},
      {"3600", 3600, 3600}, {"9223372036854775807", -1, 9223372036854775807LL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Atol(c.text), c.expected32) << c.text;
    EXPECT_EQ(Atoi64(c.text), c.expected64) << c.text;
  }
  EXPECT_EQ(Atol(nullptr), 0);
  EXPECT_EQ(static_cast<uint16_t>(Atoi("65537")), 1);  // callers keep the low 16 bits
  EXPECT_EQ(Wtoi64(L" -12x"), -12);
}

TEST(Conversions, AtofTakesOnlyTheDecimalForm) {
  EXPECT_DOUBLE_EQ(Atof("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(Atof("  -2.25e2xyz"), -225.0);
  EXPECT_DOUBLE_EQ(Atof("12abc"), 12.0);
  EXPECT_DOUBLE_EQ(Atof("0x10"), 0.0);
  EXPECT_DOUBLE_EQ(Atof("inf"), 0.0);
  EXPECT_DOUBLE_EQ(Atof(".5"), 0.5);
  EXPECT_DOUBLE_EQ(Atof("3e"), 3.0);
}

TEST(Format, SixtyFourBitConversionOfTheRuntime) {
  // The 64-bit value comes first on purpose: fetched in the wrong size, it could spoil the
  // arguments after it.
  EXPECT_EQ(FormatString("%I64d|%d|%s", static_cast<long long>(-9000000000LL), -1, "x"),
            "-9000000000|-1|x");
  EXPECT_EQ(FormatString("%u %I64u %%", 4294967295u, 18446744073709551615ull),
            "4294967295 18446744073709551615 %");
  char small[4];
  EXPECT_EQ(Format(small, sizeof small, "%s", "abcdef"), 6);
  EXPECT_STREQ(small, "abc");
  // 5000 characters exceed the stack buffers of both AppendOne and FormatString, so both second
  // passes run.
  std::string big(5000, 'q');
  EXPECT_EQ(FormatString("%s", big.c_str()), big);
}

TEST(Random, RuntimeSequence) {
  Srand(1);
  EXPECT_EQ(Rand(), 41);
  EXPECT_EQ(Rand(), 18467);
  EXPECT_EQ(Rand(), 6334);
}

TEST(CodePage, LeadBytes) {
  // The bytes sit on the edges of the ranges: 936 starts at 0x81 and ends at 0xFE, while 932 has a
  // gap from 0xA0 up to 0xE0.
  EXPECT_TRUE(IsDBCSLeadByteEx(936, 0x81));
  EXPECT_TRUE(IsDBCSLeadByteEx(936, 0xFE));
  EXPECT_FALSE(IsDBCSLeadByteEx(936, 0x80));
  EXPECT_FALSE(IsDBCSLeadByteEx(936, 0xFF));
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x9F));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xA0));
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0xE0));
  EXPECT_TRUE(IsDBCSLeadByteEx(949, 0xB0));
  EXPECT_TRUE(IsDBCSLeadByteEx(950, 0xA4));
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0xC0));
  // UTF-8 is multi-byte too, yet it has no double-byte lead bytes.
  EXPECT_FALSE(IsDBCSLeadByteEx(65001, 0xE4));
}

TEST(Guid, RegistryFormRoundTrip) {
  GUID g{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(GuidToString(g), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  GUID back{};
  ASSERT_TRUE(GuidFromString("{12345678-9abc-def0-0123-456789abcdef}", &back));
  EXPECT_TRUE(back == g);
  // Braces are optional and hex digits may be in either case, but a non-hex digit or a missing
  // hyphen is refused.
  ASSERT_TRUE(GuidFromString("12345678-9ABC-DEF0-0123-456789ABCDEF", &back));
  EXPECT_FALSE(GuidFromString("{12345678-9ABC-DEF0-0123-456789ABCDEG}", &back));
  EXPECT_FALSE(GuidFromString("{12345678-9ABC-DEF0-0123456789ABCDEF}", &back));
}

}  // namespace
}  // namespace plat
