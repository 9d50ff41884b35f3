#include "standins/gzip_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fetch/gzip_test_support.h"
#include "standins/gunzip.h"

namespace {

using kivtest::GzipMember;
using kivtest::Member;

bool WholeVerdict(const std::string& data, size_t limit) {
  std::string out;
  return sib::Gunzip(data, &out, limit);
}

bool StreamVerdict(const std::string& data, size_t limit, size_t piece) {
  sib::GzipCheck check(limit);
  for (size_t at = 0; at < data.size(); at += piece) {
    check.Feed(data.data() + at, std::min(piece, data.size() - at));
  }
  return check.Complete();
}

std::string WithByte(std::string s, size_t at, unsigned char x) {
  s[at] = static_cast<char>(static_cast<unsigned char>(s[at]) ^ x);
  return s;
}

// Every header field the gzip format has, sound and damaged, cut at every
// byte of its header and of its trailer and with each header byte altered:
// the check made as the bytes arrive refuses exactly what zlib refuses.
TEST(GzipCheck, AgreesWithZlibOnEveryHeaderFieldAndTrailer) {
  const std::string text = kivtest::ListText(3000);
  const std::string second = GzipMember("second member");
  std::vector<std::pair<const char*, std::string>> members = {
      {"plain", GzipMember(text)},
      {"name", GzipMember(text, Member().Name("channels_fixed.xml"))},
      {"comment", GzipMember(text, Member().Comment("a comment"))},
      {"extra", GzipMember(text, Member().Extra(std::string("ab\0cd", 5)))},
      {"empty extra", GzipMember(text, Member().Flags(0x04))},
      {"header crc", GzipMember(text, Member().HeaderCrc())},
      {"every field", GzipMember(text, Member().Name("n").Comment("c").Extra("x").HeaderCrc())},
      {"text flag", GzipMember(text, Member().Flags(0x01))},
      {"reserved 0x20", GzipMember(text, Member().Flags(0x20))},
      {"reserved 0x80", GzipMember(text, Member().Flags(0x80))},
      {"method 7", GzipMember(text, Member().Method(7))},
      {"bad crc", GzipMember(text, Member().BadCrc())},
      {"stored blocks", GzipMember(text, Member().Level(0))},
      {"noise", GzipMember(kivtest::NoiseBytes(5000))},
      {"empty member", GzipMember("")},
  };
  std::string badLength = GzipMember(text);
  badLength[badLength.size() - 2] ^= 0x01;
  members.emplace_back("bad length", badLength);
  std::string badHeaderCrc = GzipMember(text, Member().Name("n").HeaderCrc());
  badHeaderCrc[13] ^= 0x40;  // the stored header CRC (after 10 bytes and "n\0")
  members.emplace_back("bad header crc", badHeaderCrc);
  members.emplace_back("two members", GzipMember(text) + second);
  members.emplace_back("second member damaged", GzipMember(text) + WithByte(second, 2, 0x01));
  members.emplace_back("junk after", GzipMember(text) + "junk");

  for (const auto& [what, data] : members) {
    std::vector<std::string> inputs = {data};
    for (size_t cut = 0; cut < std::min<size_t>(data.size(), 40); ++cut) {
      inputs.push_back(data.substr(0, cut));
    }
    for (size_t back = 1; back <= 12 && back < data.size(); ++back) {
      inputs.push_back(data.substr(0, data.size() - back));
    }
    for (size_t at = 0; at < std::min<size_t>(data.size(), 24); ++at) {
      inputs.push_back(WithByte(data, at, 0x01));
      inputs.push_back(WithByte(data, at, 0xFF));
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      const bool whole = WholeVerdict(inputs[i], sib::kMaxText);
      for (size_t piece : {size_t{1}, size_t{5}, inputs[i].size() + 1}) {
        EXPECT_EQ(StreamVerdict(inputs[i], sib::kMaxText, piece), whole)
            << what << ", input " << i << ", pieces of " << piece;
      }
    }
  }
}

// Damage anywhere in the deflate data of a list-sized body, and the limit on
// the output: the same verdicts as zlib's.
TEST(GzipCheck, AgreesWithZlibOnDamagedDeflateData) {
  const std::string text = kivtest::ListText(400000);
  const std::string gz = GzipMember(text, Member().Level(6)) + GzipMember(text.substr(0, 9000));
  std::mt19937 rng(15);
  int refused = 0;
  for (int k = 0; k < 300; ++k) {
    std::string bad = gz;
    const size_t at = 10 + rng() % (bad.size() - 10);
    bad[at] = static_cast<char>(bad[at] ^ static_cast<char>(1 + rng() % 255));
    const bool whole = WholeVerdict(bad, sib::kMaxText);
    refused += whole ? 0 : 1;
    EXPECT_EQ(StreamVerdict(bad, sib::kMaxText, 4096 + rng() % 70000), whole) << "byte " << at;
  }
  EXPECT_GT(refused, 250);  // the damage was real
  const size_t all = text.size() + 9000;
  for (size_t limit : {all, all - 1, text.size(), size_t{1}}) {
    EXPECT_EQ(StreamVerdict(gz, limit, 16384), WholeVerdict(gz, limit)) << limit;
  }
}

// The verdict is on the bytes fed so far, asked as often as the caller likes:
// it turns true exactly where a prefix of the data is a whole set of members.
TEST(GzipCheck, VerdictFollowsTheBytesFedSoFar) {
  const std::string data = GzipMember("first") + GzipMember(kivtest::ListText(700)) + "\n";
  sib::GzipCheck check(sib::kMaxText);
  for (size_t n = 0; n <= data.size(); ++n) {
    if (n > 0) check.Feed(data.data() + n - 1, 1);
    ASSERT_EQ(check.Complete(), WholeVerdict(data.substr(0, n), sib::kMaxText)) << n;
  }
  check.Feed("more text after the members is not looked at", 44);
  EXPECT_TRUE(check.Complete());

  sib::GzipCheck refused(sib::kMaxText);
  refused.Feed("PK\x03\x04", 4);
  EXPECT_FALSE(refused.Complete());
  refused.Feed(data.data(), data.size());  // too late: the data was refused
  EXPECT_FALSE(refused.Complete());
}

// Runs `body` on a thread of its own and says whether it ended within the bound.
bool EndsWithin(std::chrono::seconds bound, std::function<void()> body) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([done, body = std::move(body)] {
    body();
    done->set_value();
  }).detach();
  return ended.wait_for(bound) == std::future_status::ready;
}

// A check given up before its data is whole ends its thread at once: when it
// waits for bytes that never come, and when plenty are still queued.
TEST(GzipCheck, EndsPromptlyWhateverItIsDoing) {
  const std::string gz = GzipMember(kivtest::ListText(2000000), Member().Level(1));
  EXPECT_TRUE(EndsWithin(std::chrono::seconds(20), [gz] {
    sib::GzipCheck check(sib::kMaxText);
    check.Feed(gz.data(), gz.size() / 2);
    EXPECT_FALSE(check.Complete());
  }));
  EXPECT_TRUE(EndsWithin(std::chrono::seconds(20), [gz] {
    for (int i = 0; i < 20; ++i) {
      sib::GzipCheck check(sib::kMaxText);
      for (size_t at = 0; at < gz.size(); at += 1000) {
        check.Feed(gz.data() + at, std::min<size_t>(1000, gz.size() - at));
      }
    }
  }));
  EXPECT_TRUE(EndsWithin(std::chrono::seconds(20), [] { sib::GzipCheck never(sib::kMaxText); }));
}

}  // namespace
