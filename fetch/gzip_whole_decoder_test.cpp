/*
 * Checks DecodeWholeGzip against CGzipMemReader, which acts as the reference: one image goes
 * through both and the texts must agree. ByWholeDecoder plays the caller, taking the decoded
 * buffer, the image itself or, after a decline, the reader's own text. A decline therefore cannot
 * show up as a text difference, so the tables also state which WholeGzip value is due. Images come
 * from the member builders, from Bits, which writes deflate streams by hand, and from seeded
 * random damage. Other tests count or fail list allocations through process-wide state, so the
 * failure setting must be switched off again after use.
 */
#include "fetch/gzip_whole_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fetch/gzip_mem_reader.h"
#include "fetch/gzip_test_support.h"
#include "fetch/list_alloc.h"
#include "fetch/testing/list_alloc_faults.h"

namespace {

using kivtest::GzipMember;
using kivtest::ListText;
using kivtest::Member;
using kivtest::NoiseBytes;

constexpr uint32_t kMax = CGzipMemReader::kMaxOutput;

// What a decoding gave: no output at all, or these bytes.
struct Text {
  // Stays true for an output of length 0, so "no output" and "empty output" are one and the same
  // outcome in the comparisons.
  bool none = true;
  std::string bytes;
  bool operator==(const Text& o) const { return none == o.none && bytes == o.bytes; }
};

// Copies the output into a string because the reader is gone once this returns.
Text ByReader(const std::string& image, uint32_t maxOutput) {
  CGzipMemReader r(image.data(), static_cast<uint32_t>(image.size()), maxOutput);
  Text t;
  if (r.OutputLength() > 0) t = {false, std::string(r.Output(), r.OutputLength())};
  return t;
}

// The whole-buffer decoder's answer, or the reader's when it declines.
Text ByWholeDecoder(const std::string& image, uint32_t maxOutput, WholeGzip* how) {
  ListBuffer out;
  *how = DecodeWholeGzip(image.data(), static_cast<uint32_t>(image.size()), maxOutput, &out);
  Text t;
  if (*how == WholeGzip::kPassThrough) {
    // An empty image passes through as no text at all, which is what ByReader reports for an
    // output length of 0.
    if (!image.empty()) t = {false, image};
  } else if (*how == WholeGzip::kDecoded) {
    if (out) {
      // A decoding without output must leave the buffer empty (null), so a buffer that is set has
      // to hold at least one byte, followed by the NUL that ListBuffer promises beyond size().
      EXPECT_GT(out.size(), 0u);
      EXPECT_EQ(out.data()[out.size()], '\0');
      t = {false, std::string(out.data(), out.size())};
    }
  } else {
    t = ByReader(image, maxOutput);
  }
  return t;
}

// Replaces the last four bytes, the little-endian length field that ends a gzip member, so only
// the last member's claim changes. The image must have at least four bytes, or the subtraction
// wraps around.
std::string WithStoredLength(std::string image, uint32_t length) {
  image.resize(image.size() - 4);
  kivtest::PutLE32(&image, length);
  return image;
}

// Raw deflate written bit by bit, for streams that zlib refuses but that a
// more lenient inflater (libdeflate 1.14, for one) decodes: each ends with a
// gzip trailer that matches the lenient decoding, so only the inflater's
// strictness tells the outputs apart.
class Bits {
 public:
  // Appends the low n bits of v, least significant first, as deflate packs its header fields and
  // extra bits: Put(2, 2) writes 0 and then 1. Each full byte moves to out_ at once, so used_
  // stays below 8 between calls.
  void Put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      acc_ |= ((v >> i) & 1u) << used_;
      if (++used_ == 8) Flush();
    }
  }
  void Code(uint32_t code, int n) {  // Huffman codes go most significant bit first
    for (int i = n - 1; i >= 0; --i) Put((code >> i) & 1u, 1);
  }
  // Writes a stored block: the final flag, block type 0, padding to a byte boundary, then the
  // length and its complement (5 gives 0x0005 and 0xFFFA). The length field has 16 bits, so data
  // may hold at most 65535 bytes.
  void Stored(const std::string& data, bool last) {
    Put(last, 1);
    Put(0, 2);
    // Pads only a byte already begun; flushing at a boundary would insert a zero byte that the
    // format does not have. The two 16-bit fields keep the alignment, so the data can be appended
    // directly.
    if (used_ != 0) Flush();
    Put(static_cast<uint32_t>(data.size()), 16);
    Put(static_cast<uint16_t>(~data.size()), 16);
    out_ += data;
  }
  // A dynamic block header; the code lengths go through a code of 16
  // four-bit codes. Returns the canonical codes of both alphabets.
  void Dynamic(bool last, const std::vector<int>& lit, const std::vector<int>& dist,
               std::vector<uint32_t>* litCodes, std::vector<uint32_t>* distCodes) {
    Put(last, 1);
    Put(2, 2);
    // The header stores both alphabet sizes with an offset: 287 literal/length codes are written
    // as 30, and 32 distance codes as 31. Both values fit the 5-bit fields, so the header can
    // carry counts that zlib refuses.
    Put(static_cast<uint32_t>(lit.size() - 257), 5);
    Put(static_cast<uint32_t>(dist.size() - 1), 5);
    Put(19 - 4, 4);
    static const int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    // Symbols 0 to 15 each get a 4-bit code and the repeat symbols 16 to 18 get none. Sixteen
    // codes of four bits are complete, and their canonical codes equal the symbols, so each length
    // below can be written as its own code.
    for (int s : kOrder) Put(s < 16 ? 4 : 0, 3);
    for (int l : lit) Code(static_cast<uint32_t>(l), 4);
    for (int l : dist) Code(static_cast<uint32_t>(l), 4);
    *litCodes = Canonical(lit);
    *distCodes = Canonical(dist);
  }
  std::string Done() {
    // The last byte is filled up with zero bits, so that the gzip trailer starts on a byte
    // boundary.
    if (used_ != 0) Flush();
    return out_;
  }

 private:
  // Assigns codes by length first and by symbol within a length, the rule by which a decoder
  // rebuilds them from the lengths alone. With 'a', 'b', 256 and 257 all of length 2, they get 0,
  // 1, 2 and 3.
  static std::vector<uint32_t> Canonical(const std::vector<int>& lengths) {
    int count[17] = {};
    for (int l : lengths) count[l]++;
    // Symbols of length 0 have no code; counting them would shift the first code of every length.
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (int b = 1; b <= 16; ++b) next[b] = code = (code + count[b - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
      if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
    }
    return codes;
  }
  void Flush() {
    out_.push_back(static_cast<char>(acc_));
    acc_ = 0;
    used_ = 0;
  }
  std::string out_;
  uint32_t acc_ = 0;
  int used_ = 0;
};

// A member around raw deflate data whose trailer claims `claimed`.
std::string MemberAround(const std::string& deflate, const std::string& claimed) {
  // The ten header bytes contain NULs, so the length is passed explicitly; without it the string
  // would end after the third byte.
  std::string g("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  g += deflate;
  kivtest::PutLE32(&g, kivtest::Crc(claimed));
  kivtest::PutLE32(&g, static_cast<uint32_t>(claimed.size()));
  return g;
}

// Thirty-one literals and the end-of-block symbol 256 make 32 codes of five bits, exactly a
// complete code. The alphabet is thus sound whatever n is, and only its declared size can be the
// reason for a refusal. n must be at least 257.
std::vector<int> ThirtyOneLiterals(size_t n) {
  std::vector<int> lit(n, 0);
  for (int i = 0; i < 31; ++i) lit['a' + i] = 5;
  lit[256] = 5;
  return lit;
}

// Encodes each of the 31 literals once and then the end of the block. The distance codes are
// declared but not used: two codes of one bit form a complete set, and the rest have length 0.
std::string ThirtyOneLiteralsBlock(size_t litCount, size_t distCount) {
  Bits b;
  std::vector<uint32_t> lc, dc;
  std::vector<int> dist(distCount, 0);
  dist[0] = dist[1] = 1;
  b.Dynamic(true, ThirtyOneLiterals(litCount), dist, &lc, &dc);
  for (int i = 0; i < 31; ++i) b.Code(lc['a' + i], 5);
  b.Code(lc[256], 5);
  return b.Done();
}

std::string ThirtyOne() {
  std::string s;
  for (int i = 0; i < 31; ++i) s.push_back(static_cast<char>('a' + i));
  return s;
}

// Streams zlib refuses, each with a trailer for what a lenient inflater makes.
std::vector<std::pair<const char*, std::string>> LenientOnlyStreams() {
  std::vector<std::pair<const char*, std::string>> v;
  v.push_back(
      {"287 literal/length codes", MemberAround(ThirtyOneLiteralsBlock(287, 2), ThirtyOne())});
  v.push_back({"32 distance codes", MemberAround(ThirtyOneLiteralsBlock(257, 32), ThirtyOne())});
  {  // fixed block: 'a', then length code 286 (read as 258 by lenient inflaters)
    // In the fixed code, literals up to 143 start at 0x30 and symbols from 280 at 0xC0, both with
    // eight bits, so 286 becomes 0xC6. Distance code 0 means one byte back: one 'a' and 258 copies
    // of it make the 259 bytes claimed.
    Bits b;
    b.Put(1, 1);
    b.Put(1, 2);
    b.Code(0x30 + 'a', 8);
    b.Code(0xC0 + (286 - 280), 8);
    b.Code(0, 5);
    b.Code(0, 7);
    v.push_back({"fixed length code 286", MemberAround(b.Done(), std::string(259, 'a'))});
  }
  {  // fixed block: distance code 30 after 30000 stored bytes
    const std::string pad = ListText(30000, 9);
    // Code 30 read like code 29 has base 24577 and 13 extra bits, here all 0. The copy then starts
    // at 30000 - 24577 = 5423, and the stored bytes before it ensure that the distance stays
    // within the output.
    Bits b;
    b.Stored(pad, false);
    b.Put(1, 1);
    b.Put(1, 2);
    b.Code(1, 7);  // length 3
    b.Code(30, 5);
    b.Put(0, 13);
    b.Code(0, 7);
    v.push_back(
        {"fixed distance code 30", MemberAround(b.Done(), pad + pad.substr(30000 - 24577, 3))});
  }
  {  // a code of one end-of-block codeword, read through its unused codeword
    Bits b;
    b.Stored("hello", false);
    std::vector<int> lit(257, 0);
    // The only symbol, 256, gets the one-bit code 0, so the bit 1 written after the header belongs
    // to no symbol. The claimed text assumes that it is taken as the end of the block, after which
    // "world" follows.
    lit[256] = 1;
    std::vector<uint32_t> lc, dc;
    b.Dynamic(false, lit, {0}, &lc, &dc);
    b.Put(1, 1);
    b.Stored("world", true);
    v.push_back({"unused codeword of a one-code alphabet", MemberAround(b.Done(), "helloworld")});
  }
  {  // an empty distance code that a length still refers to
    Bits b;
    std::vector<int> lit(258, 0);
    // Symbol 257 stands for a copy of three bytes, while the only distance code has length 0.
    // Reading the next bit as distance 1 repeats the 'b' three times, hence "abbbb".
    lit['a'] = lit['b'] = lit[256] = lit[257] = 2;
    std::vector<uint32_t> lc, dc;
    b.Dynamic(true, lit, {0}, &lc, &dc);
    b.Code(lc['a'], 2);
    b.Code(lc['b'], 2);
    b.Code(lc[257], 2);
    b.Put(0, 1);
    b.Code(lc[256], 2);
    v.push_back({"empty distance code used", MemberAround(b.Done(), "abbbb")});
  }
  return v;
}

// maxOutput comes last and has a default, so that table rows name a limit only when they test one.
struct Case {
  const char* name;
  std::string image;
  WholeGzip how;  // what the whole-buffer decoder must do with it
  uint32_t maxOutput = kMax;
};

std::vector<Case> Cases() {
  // The long text and the limits of 10000 below are kept well apart from kMax, so a decline for
  // size occurs only in rows that set their own limit.
  const std::string text = ListText(300000);
  const std::string a = ListText(5000, 2), b = ListText(7000, 3), c = NoiseBytes(3000);
  const std::string full = GzipMember(text);
  const auto D = WholeGzip::kDecoded, P = WholeGzip::kPassThrough, X = WholeGzip::kDeclined;
  // The stored length only sizes the buffer: wrong values must still give kDecoded. After the
  // deflate data come 8 trailer bytes, so cutting up to 8 still decodes, while cutting 9 removes
  // deflate data and declines. A wrong CRC declines only if another member follows. "\x1f" and
  // "abc" are separate literals because a hex escape would swallow the letters a, b and c.
  std::vector<Case> v = {
      {"300000 bytes", full, D},
      {"level 1", GzipMember(text, Member().Level(1)), D},
      {"level 9", GzipMember(text, Member().Level(9)), D},
      {"stored blocks", GzipMember(text, Member().Level(0)), D},
      {"noise with NULs", GzipMember(c), D},
      {"one byte", GzipMember("x"), D},
      {"zlib's own gzip", kivtest::Gzip(text, 6), D},
      {"two members", GzipMember(a) + GzipMember(b), D},
      {"three members", GzipMember(a) + GzipMember(c) + GzipMember(b), D},
      {"empty member then one", GzipMember("") + GzipMember(a), D},
      {"one then an empty member", GzipMember(a) + GzipMember(""), D},
      {"empty member", GzipMember(""), D},
      {"two empty members", GzipMember("") + GzipMember(""), D},
      {"name, comment, extra field, header CRC",
       GzipMember(a, Member().Name("channels_fixed.xml").Comment("x").Extra("ab").HeaderCrc()), D},
      {"extra field of 9000", GzipMember(a, Member().Extra(std::string(9000, 'q'))), D},
      {"wrong CRC of the last member", GzipMember(text, Member().BadCrc()), D},
      {"wrong CRC after a good member", GzipMember(a) + GzipMember(b, Member().BadCrc()), D},
      {"wrong CRC before another member", GzipMember(a, Member().BadCrc()) + GzipMember(b), X},
      {"stored length 0", WithStoredLength(full, 0), D},
      {"stored length 1", WithStoredLength(full, 1), D},
      {"stored length one short", WithStoredLength(full, 299999), D},
      {"stored length one over", WithStoredLength(full, 300001), D},
      {"stored length 2^32-1", WithStoredLength(full, 0xFFFFFFFFu), D},
      {"stored length of 3 GiB claimed by a small file", WithStoredLength(GzipMember(a), 3u << 30),
       D},
      {"two members, the last one's stored length sizes nothing", GzipMember(text) + GzipMember(a),
       D},
      {"stray newline after the end", full + "\n", X},
      {"garbage after the end", full + "trailing garbage\x01", X},
      {"lone 0x1F after a member", GzipMember(a) + "\x1f", X},
      {"nine bytes after the deflate data", GzipMember(a) + "\x1f\x8b", X},
      {"trailer cut to 4 bytes", full.substr(0, full.size() - 4), D},
      {"trailer cut to 1 byte", full.substr(0, full.size() - 7), D},
      {"no trailer", full.substr(0, full.size() - 8), D},
      {"deflate data cut short", full.substr(0, full.size() / 2), X},
      {"deflate data cut by one byte", full.substr(0, full.size() - 9), X},
      {"plain XML", text, P},
      {"empty image", "", P},
      {"lone 0x1F", "\x1f", P},
      {"0x1F then no magic",
       "\x1f"
       "abc",
       P},
      {"magic only", "\x1f\x8b", X},
      {"method 7", GzipMember(text, Member().Method(7)), X},
      {"reserved flag 0x20", GzipMember(text, Member().Flags(0x20)), X},
      {"header cut short", full.substr(0, 7), X},
      {"name cut short", GzipMember(a, Member().Name("channels")).substr(0, 14), X},
      {"second member with method 7", GzipMember(a) + GzipMember(b, Member().Method(7)), X},
      {"second header cut short", GzipMember(a) + "\x1f\x8b\x08", X},
      {"exactly the output limit", GzipMember(ListText(10000)), D, 10000},
      {"one byte over the limit", GzipMember(ListText(10001)), X, 10000},
      {"far over the limit", GzipMember(std::string(50000, 'z')), X, 10000},
      {"two members over the limit together",
       GzipMember(ListText(6000)) + GzipMember(ListText(6000)), X, 10000},
      {"pass-through at the limit", ListText(10000), P, 10000},
      {"pass-through over the limit", ListText(10001), X, 10000},
  };
  // Sizes at or next to 1 KiB, 4 KiB and 64 KiB; n also seeds the noise, so each size has its own
  // content.
  for (size_t n : {1023u, 4095u, 4096u, 4097u, 65536u, 65537u}) {
    v.push_back(
        {"output size around a boundary", GzipMember(NoiseBytes(n, static_cast<uint32_t>(n))), D});
  }
  for (auto& [name, image] : LenientOnlyStreams()) v.push_back({name, image, X});
  return v;
}

TEST(GzipWholeDecoder, SameTextAsTheReader) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    WholeGzip how;
    const Text got = ByWholeDecoder(c.image, c.maxOutput, &how);
    const Text want = ByReader(c.image, c.maxOutput);
    // Flag and size are compared first, so that a mismatch is described by small values; the texts
    // themselves go through EXPECT_TRUE, which does not print up to 300000 bytes.
    EXPECT_EQ(got.none, want.none);
    EXPECT_EQ(got.bytes.size(), want.bytes.size());
    EXPECT_TRUE(got == want);
    // After a decline both texts come from the reader, so this is the check that tells whether the
    // whole-buffer path was taken at all.
    EXPECT_EQ(static_cast<int>(how), static_cast<int>(c.how));
  }
}

// Texts that fill the output window several times over, through growth and
// across members, and one cut short past the first window: the reader's text.
TEST(GzipWholeDecoder, LongTextsAcrossOutputWindows) {
  // Nine MiB, and four MiB plus one byte, so that the join between the two members falls just off
  // a round offset.
  const std::string a = ListText(9u << 20);
  const std::string b = ListText((4u << 20) + 1);
  const std::string whole = GzipMember(a);
  struct {
    const char* name;
    std::string image;
    WholeGzip how;
  } cases[] = {
      {"stored length exact", whole, WholeGzip::kDecoded},
      {"stored length too small", WithStoredLength(whole, 5000), WholeGzip::kDecoded},
      {"two members", GzipMember(b) + GzipMember(a), WholeGzip::kDecoded},
      {"cut short past the first window", whole.substr(0, whole.size() * 3 / 4),
       WholeGzip::kDeclined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WholeGzip how;
    const Text got = ByWholeDecoder(c.image, kMax, &how);
    EXPECT_EQ(static_cast<int>(how), static_cast<int>(c.how));
    EXPECT_TRUE(got == ByReader(c.image, kMax));
  }
}

// The streams above that zlib refuses: the reader keeps only what came before
// the fault, which is less than the trailer describes.
TEST(GzipWholeDecoder, StreamsZlibRefusesKeepTheReadersPrefix) {
  for (auto& [name, image] : LenientOnlyStreams()) {
    SCOPED_TRACE(name);
    const Text want = ByReader(image, kMax);
    // Rebuilds the little-endian length from the trailer; going through uint8_t keeps bytes of
    // 0x80 and above from being sign-extended. For the 259-byte claim, the bytes 03 01 00 00 give
    // 3 + 256.
    uint32_t claimed = 0;
    for (int i = 0; i < 4; ++i)
      claimed |= uint32_t{static_cast<uint8_t>(image[image.size() - 4 + i])} << (8 * i);
    EXPECT_LT(want.bytes.size(), claimed);
    WholeGzip how;
    EXPECT_TRUE(ByWholeDecoder(image, kMax, &how) == want);
  }
}

// Damage anywhere in small images (one to three members, with and without
// bytes after them): whatever the decoder does, the text is the reader's.
TEST(GzipWholeDecoder, DamagedImagesGiveTheReadersText) {
  const std::string a = ListText(3000, 4), b = NoiseBytes(700, 5);
  const std::vector<std::string> images = {
      GzipMember(a), GzipMember(a) + GzipMember(b),
      GzipMember(b, Member().Name("n").HeaderCrc()) + GzipMember(a) + GzipMember(""),
      GzipMember(a, Member().Level(1)) + "\n"};
  // A fixed seed makes every run damage the same bytes, so the image size and round in the trace
  // are enough to repeat a failure.
  uint32_t x = 99;
  int decoded = 0;
  for (const std::string& base : images) {
    for (int round = 0; round < 400; ++round) {
      std::string image = base;
      x = x * 1664525u + 1013904223u;
      const size_t at = (x >> 8) % image.size();
      switch (round % 4) {
        case 0:  // flip one byte
          // The mask lies between 1 and 255 and is never 0, so the byte really changes.
          image[at] = static_cast<char>(image[at] ^ static_cast<char>(1 + (x >> 24) % 255));
          break;
        case 1:  // cut short
          image.resize(at);
          break;
        case 2:  // cut out a piece
          // Removes 1 to 16 bytes; erase stops at the end of the string when fewer are left.
          image.erase(at, 1 + (x >> 20) % 16);
          break;
        default:  // two bytes flipped far apart
          image[at] = static_cast<char>(~image[at]);
          // Should both positions coincide, the byte is still damaged: inverting it and then
          // flipping 0x10 amounts to an XOR with 0xEF.
          image[(at * 7 + 13) % image.size()] ^= 0x10;
          break;
      }
      SCOPED_TRACE(testing::Message() << "image " << base.size() << " round " << round);
      WholeGzip how;
      const Text got = ByWholeDecoder(image, kMax, &how);
      ASSERT_TRUE(got == ByReader(image, kMax));
      // Counts the rounds that compared the decoder's own output; after a decline the reader is
      // merely compared with itself.
      decoded += how == WholeGzip::kDecoded;
    }
  }
  EXPECT_GT(decoded, 0);  // damage to a trailer, or in stored bytes, still decodes
}

TEST(GzipWholeDecoder, OneMemberIsDecodedIntoOneBlockOfTheStoredSize) {
  const std::string data = ListText(3u << 20);
  const std::string image = GzipMember(data);
  // The counter runs for the whole process and is not reset, so only the difference counts. One
  // call means that the stored length gave the final size and no growth followed.
  const int64_t before = ListAllocCallsForTesting();
  ListBuffer out;
  ASSERT_EQ(DecodeWholeGzip(image.data(), static_cast<uint32_t>(image.size()), kMax, &out),
            WholeGzip::kDecoded);
  EXPECT_EQ(ListAllocCallsForTesting() - before, 1);
  ASSERT_EQ(out.size(), data.size());
  EXPECT_TRUE(std::string(out.data(), out.size()) == data);
}

TEST(GzipWholeDecoder, OutputGrowsGeometricallyWithoutAStoredLength) {
  const std::string data(32u << 20, 'a');
  // A stored length of 0 gives no hint for 32 MiB of output. Growing in fixed steps of 1 MiB would
  // take about 32 allocations, so the bound of 16 demands steps that grow with the buffer.
  const std::string image = WithStoredLength(GzipMember(data, Member().Level(1)), 0);
  const int64_t before = ListAllocCallsForTesting();
  ListBuffer out;
  ASSERT_EQ(DecodeWholeGzip(image.data(), static_cast<uint32_t>(image.size()), kMax, &out),
            WholeGzip::kDecoded);
  EXPECT_EQ(out.size(), data.size());
  EXPECT_LE(ListAllocCallsForTesting() - before, 16);
}

TEST(GzipWholeDecoder, NoMemoryDeclines) {
  const std::string text = ListText(300000);
  const std::string two = GzipMember(text) + GzipMember(text);
  for (int failAt : {1, 2}) {  // the first block, then its growth for the second member
    SCOPED_TRACE(failAt);
    // The allocation with this number and all later ones fail until the setting is cleared. With
    // 2, the first block, sized for one text of 300000 bytes, is granted and the growth towards
    // 600000 is not.
    FailListAllocAfterForTesting(failAt);
    ListBuffer out;
    const WholeGzip how =
        DecodeWholeGzip(two.data(), static_cast<uint32_t>(two.size()), kMax, &out);
    // Cleared before the checks, so that the setting cannot reach later tests.
    FailListAllocAfterForTesting(0);
    EXPECT_EQ(how, WholeGzip::kDeclined);
    EXPECT_FALSE(out);
  }
}

TEST(GzipWholeDecoder, NoImageDeclines) {
  ListBuffer out;
  // A null image with a length is declined, unlike the empty image in the table, which passes
  // through.
  EXPECT_EQ(DecodeWholeGzip(nullptr, 10, kMax, &out), WholeGzip::kDeclined);
}

}  // namespace
