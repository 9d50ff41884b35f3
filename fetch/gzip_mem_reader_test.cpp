/*
 * Checks the gzip reader from outside: images are built in memory, decoded by the reader's
 * constructor, and compared with the bytes they were made from. One table covers framing, with
 * joined members, odd headers, cut trailers and bytes after the end, while separate tests cover
 * damage, the output limit, buffer growth and the handover of the result. The allocation tests
 * share a process-wide hook that counts calls and can make them fail, so they measure differences
 * in the count and switch failures off again after each run.
 */
#include "fetch/gzip_mem_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fetch/gzip_test_support.h"
#include "fetch/list_alloc.h"
#include "fetch/testing/list_alloc_faults.h"

namespace {

using kivtest::GzipMember;
using kivtest::ListText;
using kivtest::Member;
using kivtest::NoiseBytes;

// Null output and zero-length output both come back as "", so callers cannot tell them apart;
// tests that care use the reader directly. The limit can be lowered per call.
std::string Decode(const std::string& image, uint32_t maxOutput = CGzipMemReader::kMaxOutput) {
  CGzipMemReader r(image.data(), static_cast<uint32_t>(image.size()), maxOutput);
  if (r.Output() == nullptr) return "";
  EXPECT_EQ(r.Output()[r.OutputLength()], '\0');
  return std::string(r.Output(), r.OutputLength());
}

// A member whose bytes, FEXTRA padding included, end exactly at `total`.
std::string MemberOfSize(const std::string& data, size_t total) {
  // With a one-byte extra field the member also carries the field's two length bytes, so taking
  // one off gives the size with no padding. If that is 1200, a total of 65536 needs 64336 padding
  // bytes. The padding must be 1 to 65535 bytes: at zero GzipMember drops the field and its length
  // bytes, and a smaller total would wrap the subtraction.
  size_t plain = GzipMember(data, Member().Extra("x")).size() - 1;
  Member m;
  m.extra = std::string(total - plain, 'e');
  std::string out = GzipMember(data, m);
  EXPECT_EQ(out.size(), total);
  return out;
}

struct Case {
  const char* name;
  std::string image;
  std::string expected;
};

std::vector<Case> Cases() {
  // Stored at level 0, this text makes an image longer than four 64 KiB slices (262144 bytes), so
  // input has to be refilled.
  const std::string text = ListText(300000);
  // Different seeds make the parts differ, so a member decoded twice or out of order fails the
  // comparison.
  const std::string a = ListText(5000, 2), b = ListText(7000, 3), c = NoiseBytes(3000);
  const std::string full = GzipMember(text);
  // Literals with NULs or high bytes need care here: "\x1f" is split from "abc" because a, b and c
  // are hex digits and would be read as part of the escape.
  std::vector<Case> v = {
      {"300000 bytes", full, text},
      {"level 1", GzipMember(text, Member().Level(1)), text},
      {"level 9", GzipMember(text, Member().Level(9)), text},
      {"stored blocks", GzipMember(text, Member().Level(0)), text},
      {"noise with NULs", GzipMember(c), c},
      {"one byte", GzipMember("x"), "x"},
      {"two members", GzipMember(a) + GzipMember(b), a + b},
      {"three members", GzipMember(a) + GzipMember(c) + GzipMember(b), a + c + b},
      {"wrong CRC keeps the output", GzipMember(text, Member().BadCrc()), text},
      {"wrong CRC ends before the next member", GzipMember(a, Member().BadCrc()) + GzipMember(b),
       a},
      {"stray newline after the end", full + "\n", text + "\n"},
      {"garbage after the end", full + "trailing garbage\x01", text + "trailing garbage\x01"},
      {"plain XML passes through", text, text},
      {"empty image", "", ""},
      {"0x1F then no magic passes through",
       "\x1f"
       "abc",
       "\x1f"
       "abc"},
      // A lone 0x1F is no header: it is passed through like any other byte.
      {"lone 0x1F as the whole file", "\x1f", "\x1f"},
      {"lone 0x1F after a member", GzipMember(a) + "\x1f", a + "\x1f"},
      {"lone 0x1F after two members", GzipMember(a) + GzipMember(b) + "\x1f", a + b + "\x1f"},
      {"lone 0x1F alone in the last slice", MemberOfSize(a, CGzipMemReader::kSliceSize) + "\x1f",
       a + "\x1f"},
      {"method 7 gives nothing", GzipMember(text, Member().Method(7)), ""},
      {"reserved flag 0x20 gives nothing", GzipMember(text, Member().Flags(0x20)), ""},
      {"name and comment skipped",
       GzipMember(a, Member().Name("channels_fixed.xml").Comment("list")), a},
      {"extra field and header CRC skipped",
       GzipMember(a, Member().Extra(std::string(300, '\0')).HeaderCrc()), a},
      {"extra field longer than 4096", GzipMember(a, Member().Extra(std::string(9000, 'q'))), a},
      {"header cut short gives nothing", full.substr(0, 7), ""},
      {"name cut short gives nothing", GzipMember(a, Member().Name("channels")).substr(0, 14), ""},
      {"empty deflate stream gives nothing", GzipMember(""), ""},
      {"second member with method 7 keeps the first",
       GzipMember(a) + GzipMember(b, Member().Method(7)), a},
      {"second header cut short keeps the first", GzipMember(a) + "\x1f\x8b\x08", a},
      {"trailer cut short keeps the output", full.substr(0, full.size() - 6), text},
      {"length field cut short keeps the output", full.substr(0, full.size() - 2), text},
      // A member ending on a slice boundary, followed by 0x1F and a non-magic
      // byte: both bytes are returned across the boundary and passed through.
      {"pushback across a slice boundary",
       MemberOfSize(a, CGzipMemReader::kSliceSize - 1) + "\x1fX\x1f", a + "\x1fX\x1f"},
      {"member ending on a slice boundary",
       MemberOfSize(a, CGzipMemReader::kSliceSize) + GzipMember(b), a + b},
  };
  // Sizes on both sides of kInlineSize (1024) and kChunkSize (4096), and one byte past two chunks.
  // These rows share a name, so a failure is told apart by the expected size it prints.
  for (size_t n : {1023u, 1024u, 1025u, 4095u, 4096u, 4097u, 8193u}) {
    std::string d = NoiseBytes(n, static_cast<uint32_t>(n));
    v.push_back({"chunk boundary size", GzipMember(d), d});
  }
  return v;
}

TEST(GzipMemReader, CasesTable) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::string out = Decode(c.image);
    EXPECT_EQ(out.size(), c.expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts, which can be 300000
    // bytes long.
    EXPECT_TRUE(out == c.expected);
  }
}

TEST(GzipMemReader, NoImageGivesNullOutput) {
  // The length is deliberately not zero: the null pointer alone must stop the reader from touching
  // the input.
  CGzipMemReader r(nullptr, 100);
  EXPECT_EQ(r.Output(), nullptr);
  EXPECT_EQ(r.OutputLength(), 0u);
  EXPECT_EQ(r.DetachOutput(), nullptr);
}

TEST(GzipMemReader, StreamCutShortKeepsWhatWasDecoded) {
  const std::string text = ListText(200000);
  const std::string full = GzipMember(text);
  // The last cut removes the 8 trailer bytes and 12 bytes of deflate data. That is more than the
  // end-of-block code and its padding can fill, so some text is lost and the output must be
  // strictly shorter.
  for (size_t cut : {size_t{400}, full.size() / 3, full.size() / 2, full.size() - 20}) {
    SCOPED_TRACE(cut);
    std::string out = Decode(full.substr(0, cut));
    // An empty result would pass the prefix check below, so it is ruled out first.
    ASSERT_FALSE(out.empty());
    EXPECT_LT(out.size(), text.size());
    EXPECT_TRUE(text.compare(0, out.size(), out) == 0) << "output is not a prefix";
  }
}

TEST(GzipMemReader, DamagedStreamKeepsOutputBeforeTheDamage) {
  const std::string text = ListText(200000);
  std::string image = GzipMember(text, Member().Level(1));
  // Flip bits far into the stream; whatever precedes the damage is a prefix.
  for (size_t i = image.size() / 2; i < image.size() / 2 + 64; ++i) image[i] ^= 0x5A;
  std::string out = Decode(image);
  ASSERT_FALSE(out.empty());
  // Only the first 1000 bytes are compared, because inflate may turn flipped bits into wrong but
  // valid symbols before it notices an error.
  EXPECT_TRUE(text.compare(0, std::min(out.size(), size_t{1000}), out, 0,
                           std::min(out.size(), size_t{1000})) == 0);
}

TEST(GzipMemReader, MatchesZlibGzipDecoding) {
  // zlib's own gzip writer (window bits 31) for a spread of sizes and levels.
  for (int level = 1; level <= 9; level += 4) {
    for (size_t size : {0u, 1u, 777u, 65536u, 123457u}) {
      std::string data = ListText(size, static_cast<uint32_t>(size + level));
      const std::string gz = kivtest::Gzip(data, level);
      // For size 0 a failed write would otherwise go unnoticed: Gzip returns "", which decodes to
      // "" and equals the empty data.
      ASSERT_FALSE(gz.empty());  // zlib finished the stream
      SCOPED_TRACE(size);
      EXPECT_TRUE(Decode(gz) == data);
    }
  }
}

// The limit applies to the whole output, not to a member: 6000 + 6000 bytes fail at 10000 although
// either part would fit alone.
TEST(GzipMemReader, OutputLimit) {
  const uint32_t limit = 10000;
  struct {
    const char* name;
    std::string image;
    bool fits;
  } cases[] = {
      {"exactly the limit", GzipMember(ListText(limit)), true},
      {"one byte over", GzipMember(ListText(limit + 1)), false},
      {"far over", GzipMember(std::string(5 * limit, 'z')), false},
      {"pass-through over", ListText(limit + 1), false},
      {"two members over together", GzipMember(ListText(6000)) + GzipMember(ListText(6000)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGzipMemReader r(c.image.data(), static_cast<uint32_t>(c.image.size()), limit);
    EXPECT_EQ(r.OutputFailed(), !c.fits);
    // Comparing with the limit itself works because the one row that fits decodes to exactly 10000
    // bytes; a shorter fitting row would need its own expected length.
    EXPECT_EQ(r.OutputLength(), c.fits ? limit : 0u);
  }
}

// The stored length of the last member, which only sizes the output up front.
std::string WithStoredLength(std::string image, uint32_t length) {
  // Replaces the last four bytes, so the image must end with a member's trailer. The CRC before
  // them stays valid.
  image.resize(image.size() - 4);
  kivtest::PutLE32(&image, length);
  return image;
}

TEST(GzipMemReader, WrongStoredLengthChangesNothing) {
  const std::string text = ListText(300000);
  // Too low, off by one either way, and far above kMaxOutput: the last must not be mistaken for
  // output that is too large.
  for (uint32_t stored : {0u, 1u, 299999u, 300001u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(stored);
    EXPECT_TRUE(Decode(WithStoredLength(GzipMember(text), stored)) == text);
  }
}

TEST(GzipMemReader, AllocationFailureGivesNoOutput) {
  const std::string text = ListText(300000);
  struct {
    const char* name;
    std::string image;
    int failAt;  // this allocation and every later one fails
  } cases[] = {
      {"up-front size and growth", GzipMember(text) + GzipMember(text), 1},
      {"growth after the up-front size", GzipMember(text) + GzipMember(text), 2},
      {"growth from the inline buffer", WithStoredLength(GzipMember(text), 0), 1},
      {"later growth", WithStoredLength(GzipMember(text), 0), 5},
      {"pass-through", text, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set right before the constructor, since all decoding happens there. With two 300000-byte
    // members the stored length covers only half the output, so allocation 1 is the up-front block
    // and allocation 2 its growth.
    FailListAllocAfterForTesting(c.failAt);
    CGzipMemReader r(c.image.data(), static_cast<uint32_t>(c.image.size()));
    // Switched off before the checks, so a null from DetachOutput means there is no output rather
    // than another failed allocation, and later rows and tests can allocate.
    FailListAllocAfterForTesting(0);
    EXPECT_TRUE(r.OutputFailed());
    EXPECT_EQ(r.OutputLength(), 0u);
    EXPECT_EQ(r.DetachOutput(), nullptr);
  }
}

TEST(GzipMemReader, OutputGrowsGeometrically) {
  // Growing by a KiB at a time would reallocate (and copy) once per chunk:
  // thousands of times for 32 MiB instead of a few dozen.
  const std::string data(32u << 20, 'a');
  // No usable stored length, so that the output has to grow.
  const std::string image = WithStoredLength(GzipMember(data, Member().Level(1)), 0);
  const int64_t before = ListAllocCallsForTesting();
  CGzipMemReader r(image.data(), static_cast<uint32_t>(image.size()));
  EXPECT_EQ(r.OutputLength(), data.size());
  // Doubling from 1024 bytes reaches 32 MiB in 15 steps and a factor of 1.5 in 26, so the bound
  // allows either but no fixed small step.
  EXPECT_LE(ListAllocCallsForTesting() - before, 40);
}

TEST(GzipMemReader, StoredLengthSizesTheOutputOnce) {
  const std::string data = ListText(3u << 20);
  const std::string image = GzipMember(data);
  const int64_t before = ListAllocCallsForTesting();
  CGzipMemReader r(image.data(), static_cast<uint32_t>(image.size()));
  EXPECT_EQ(r.OutputLength(), data.size());
  // Exactly one call also means that output filling the block to its last byte must not trigger a
  // growth before the end of the stream is seen.
  EXPECT_EQ(ListAllocCallsForTesting() - before, 1);
}

TEST(GzipMemReader, DetachOutputHandsOverTheBytes) {
  // 10 and 1024 bytes can fit the reader's inline buffer, which must not be passed to free, so
  // they have to arrive as a heap copy; 300000 bytes cannot fit there.
  for (size_t n : {10u, 1024u, 300000u}) {
    std::string data = ListText(n);
    std::string image = GzipMember(data);
    CGzipMemReader r(image.data(), static_cast<uint32_t>(image.size()));
    char* out = r.DetachOutput();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, n), data);
    EXPECT_EQ(out[n], '\0');
    EXPECT_EQ(r.OutputLength(), 0u);
    // Freed while the reader is still alive: had it kept the pointer, its destructor would release
    // the block a second time.
    std::free(out);
  }
}

}  // namespace
