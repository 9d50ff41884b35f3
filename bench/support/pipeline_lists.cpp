/*
 * Generates the three channel lists as XML text, compresses them and writes them to files. The
 * lists share one run of consecutive channel IDs, which is what lets records from one be matched
 * with those of another. Variety comes from index arithmetic and from generators with a constant
 * seed, so the output depends on the arguments alone. Groups are assigned first, because the fixed
 * list writes them into its channels; the other two texts do not depend on them.
 */
#include "bench/support/pipeline_lists.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "channels/test_support.h"

namespace pipeline_bench {
namespace {

// A small deterministic generator (xorshift32), so that every run and every
// machine sees the same lists.
struct Rng {
  // The state must not be zero: the shifts and XORs would then give zero for ever.
  uint32_t s = 2463534242u;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  // Gives 0 to n - 1; n must not be zero.
  uint32_t Below(uint32_t n) { return Next() % n; }
};

template <typename... A>
void Put(std::string& out, const char* fmt, A... a) {
  // A piece longer than 1,023 bytes is cut to that length, so long area lists are appended to the
  // string directly.
  char buf[1024];
  int n = std::snprintf(buf, sizeof buf, fmt, a...);
  if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

constexpr char kHeader[] = "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n";
constexpr uint32_t kFirstId = 10001;
constexpr unsigned kFixedStamp = 1703300000u;
constexpr unsigned kVaryStamp = 1703300600u;

// GBK texts. 中央电视台 新闻频道 体育 电影 综艺 少儿 地方 戏曲
const char* const kNames[] = {"\xd6\xd0\xd1\xeb\xb5\xe7\xca\xd3\xcc\xa8",
                              "\xd0\xc2\xce\xc5\xc6\xb5\xb5\xc0",
                              "\xcc\xe5\xd3\xfd",
                              "\xb5\xe7\xd3\xb0",
                              "\xd7\xdb\xd2\xd5",
                              "\xc9\xd9\xb6\xf9",
                              "\xb5\xd8\xb7\xbd",
                              "\xcf\xb7\xc7\xfa"};
// 早间新闻 午间剧场 晚间体育 深夜电影
const char* const kProgrammeNames[] = {
    "\xd4\xe7\xbc\xe4\xd0\xc2\xce\xc5", "\xce\xe7\xbc\xe4\xbe\xe7\xb3\xa1",
    "\xcd\xed\xbc\xe4\xcc\xe5\xd3\xfd", "\xc9\xee\xd2\xb9\xb5\xe7\xd3\xb0"};

// Group ID per channel index (0 = none). Realistic: about a quarter of the
// channels in groups of two to six neighbours (the same programme at several
// bit rates); one large: every fifth channel in group 1.
std::vector<uint32_t> AssignGroups(size_t channels, Groups groups) {
  std::vector<uint32_t> g(channels, 0);
  // Indices 0, 5, 10 and so on: 10,000 channels give a group of 2,000.
  if (groups == Groups::kOneLarge) {
    for (size_t i = 0; i < channels; i += 5) g[i] = 1;
    return g;
  }
  Rng rng;
  uint32_t next = 1;
  for (size_t i = 0; i < channels;) {
    // At each free position a group starts with a chance of 7 in 100 and takes four channels on
    // average. Per 100 draws that is about 28 grouped channels against 93 single ones, or 23
    // percent.
    if (rng.Below(100) < 7) {
      size_t size = 2 + rng.Below(5);
      // The inner loop advances the channel index itself. The end of the list can cut the last
      // group short, even to one member.
      for (size_t k = 0; k < size && i < channels; ++k, ++i) g[i] = next;
      ++next;
    } else {
      ++i;
    }
  }
  return g;
}

std::string FixedList(size_t channels, const std::vector<uint32_t>& groups) {
  std::string out = kHeader;
  out += "<Channels expCyc=\"3600\" minCyc=\"600\">\r\n";
  out.reserve(channels * 760);
  for (size_t i = 0; i < channels; ++i) {
    const uint32_t id = kFirstId + static_cast<uint32_t>(i);
    const char* name = kNames[i % 8];
    // The ID is appended to the name, so names differ although the eight base texts repeat.
    Put(out, "<Channel>\r\n<ID ID=\"%u\" DBID=\"%u\" BKID=\"0\"/>\r\n<Name>%s %u</Name>\r\n", id,
        id + 500000, name, id);
    Put(out,
        "<Genera Name=\"%s\" ID=\"%u\" ID2=\"%u\" GeneraIDS=\"%u,%u\" SubName=\"%s\" "
        "SubID=\"%u-%u\" ord=\"%03u\"/>\r\n",
        kNames[(i / 3) % 8], static_cast<unsigned>(1 + i % 12), i % 4 == 0 ? 100u : 0u,
        static_cast<unsigned>(1 + i % 12), 100u, kNames[6], static_cast<unsigned>(i % 12),
        static_cast<unsigned>(i % 40), static_cast<unsigned>(i % 1000));
    // Ungrouped channels get no Group element at all, so readers also meet the case where it is
    // absent.
    if (groups[i] != 0) Put(out, "<Group ID=\"%u\"/>\r\n", groups[i]);
    // 星河传媒
    Put(out,
        "<Pub Name=\"\xd0\xc7\xba\xd3\xb4\xab\xc3\xbd\" "
        "Url=\"http://www.xinghe.example.com/?c=%u&amp;l=zh\"/>\r\n"
        "<Comment>%s &lt;HD&gt; %u</Comment>\r\n<Index>idx%u</Index>\r\n",
        id, kProgrammeNames[i % 4], id, id);
    // The URL and the Media element carry the same bit rate, 300 to 1100 in steps of 100. Chat is
    // "room10001" for the first channel but just "10002" for the second. The escaped ampersand
    // makes the reader decode an entity.
    Put(out,
        "<URL>kiv://live/%u?bit=%u&amp;lang=zh</URL>\r\n"
        "<Media Type=\"wmv\" Player=\"kivplayer\" Bit=\"%u\" CT=\"%u\"/>\r\n"
        "<Pro AutoFav=\"%u\" DisLang=\"zh-CN\" Chat=\"%s%u\" Ico=\"ico/%u.png\"/>\r\n"
        "</Channel>\r\n",
        id, 300u + static_cast<unsigned>(i % 9) * 100, 300u + static_cast<unsigned>(i % 9) * 100,
        static_cast<unsigned>(i % 7200), i % 50 == 0 ? 1u : 0u, i % 5 == 0 ? "room" : "", id, id);
  }
  out += "</Channels>\r\n";
  return out;
}

std::string TimeVaryList(size_t channels) {
  std::string out = kHeader;
  out += "<Channels expCyc=\"1800\" minCyc=\"300\">\r\n";
  // Room for 24 programmes of 72 bytes and 40 bytes of channel tags, 1,768 per channel, to keep
  // regrowth down.
  out.reserve(channels * (kProgrammes * 72 + 40));
  for (size_t i = 0; i < channels; ++i) {
    Put(out, "<Channel ID=\"%u\">\r\n", kFirstId + static_cast<uint32_t>(i));
    // First starts are staggered by whole minutes: channel 61 begins 60 seconds after the base
    // time.
    int32_t t = 1703260800 + static_cast<int32_t>(i % 60) * 60;
    for (size_t p = 0; p < kProgrammes; ++p) {
      // Lengths cycle through 1800, 2700, 3600 and 4500 seconds. Since 24 is a multiple of four,
      // the schedules all span six cycles of 12,600 seconds, or 21 hours; the index only shifts
      // where the cycle starts.
      const int32_t duration = 1800 + static_cast<int32_t>((i + p) % 4) * 900;
      // "<name> 第N集": most names are longer than a short string's inline room.
      Put(out, "<pro duration=\"%d\" time=\"%d\" name=\"%s \xb5\xda%u\xbc\xaf\"/>\r\n", duration, t,
          kProgrammeNames[(i + p) % 4], static_cast<unsigned>(i % 900 + p + 1));
      t += duration;
    }
    out += "</Channel>\r\n";
  }
  out += "</Channels>\r\n";
  return out;
}

// 2,040 bytes: 1,020 one-letter parts, each followed by a comma but the last,
// and a closing one. The letters run through a to z, so the one rule needs
// an "x" in the region and never matches the viewer's.
std::string LongOneLetterParts() {
  std::string text;
  // Two bytes are added per round, so the text stops at exactly 2,040; its last letter is "f".
  for (size_t i = 0; text.size() < 2040; ++i) {
    text += static_cast<char>('a' + i % 26);
    text += ',';
  }
  return text;
}

std::string FrequentList(size_t channels, Areas areas) {
  std::string out = kHeader;
  Put(out,
      "<Channels expCyc=\"60\" minCyc=\"30\" idleCyc=\"900\" fixedTimeStamp=\"%u\" "
      "varyTimeStamp=\"%u\" ON=\"%u\" CN=\"%u\" TimeGen=\"2023-12-23 08:00:00\" "
      "TimeBJ=\"2023-12-23 16:00:00\">\r\n",
      kFixedStamp, kVaryStamp, static_cast<unsigned>(channels * 37),
      static_cast<unsigned>(channels));
  // Base64 turns 2,040 bytes into 2,720 characters, which leaves 120 for the rest of the element.
  out.reserve(channels * (areas == Areas::kLongOneLetterParts ? 2840 : 110));
  // Blacklist: hidden in Guangdong's Shenzhen or on Beijing's Unicom; whitelist:
  // shown only in Beijing or Shanghai.
  const std::string black = kivtest::Base64("Guangdong,Shenzhen;Beijing,Unicom");
  const std::string white = kivtest::Base64("Beijing;Shanghai");
  const std::string whiteElsewhere = kivtest::Base64("Shanghai;HongKong");
  // Encoded once before the loop, since the channels share the same text.
  const std::string longBlack =
      areas == Areas::kLongOneLetterParts ? kivtest::Base64(LongOneLetterParts()) : "";
  Rng rng;
  for (size_t i = 0; i < channels; ++i) {
    // One draw per channel supplies the figures below through different shifts. The area mode
    // draws nothing, so both modes give a channel the same levels and qualities.
    const uint32_t r = rng.Next();
    // Safe levels: most channels 0, some a little, a few more than the viewer's
    // use time (hidden).
    const long long safe = r % 10 < 6 ? 0 : r % 10 < 9 ? 1800LL * (r % 7) : 360000LL;
    Put(out, "<Channel ID=\"%u\" SQ=\"%u\" NQ=\"%u\" ON=\"%u.%u\" SafeLevel=\"%lld\"",
        kFirstId + static_cast<uint32_t>(i), (r >> 8) % 101, (r >> 12) % 101, (r >> 4) % 5000,
        (r >> 3) % 10, safe);
    if (areas == Areas::kLongOneLetterParts) {
      out += " Bl=\"" + longBlack + "\"";
    } else if (i % 10 == 3) {
      // Channels 3, 13 and 23 take the three kinds in turn, and 33 starts again. For a viewer in
      // Beijing on Telecom the first two stay visible and the third is hidden, so areas hide about
      // one channel in thirty.
      const uint32_t kind = (i / 10) % 3;
      out += kind == 0   ? " Bl=\"" + black + "\""
             : kind == 1 ? " Wl=\"" + white + "\""
                         : " Bl=\"\" Wl=\"" + whiteElsewhere + "\"";
    }
    out += "/>\r\n";
  }
  out += "</Channels>\r\n";
  return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the test lets a write error that was still buffered count as failure.
  return static_cast<bool>(f.flush());
}

}  // namespace

ListTexts MakeListTexts(size_t channels, Groups groups, Areas areas) {
  ListTexts t;
  t.fixed = FixedList(channels, AssignGroups(channels, groups));
  t.timeVary = TimeVaryList(channels);
  t.frequent = FrequentList(channels, areas);
  return t;
}

std::string Gzip(const std::string& text) {
  z_stream s{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own; 15 is
  // the largest window, 32 KB.
  deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Sized from zlib's worst case for this length, so the single finishing call below has room for
  // the whole output.
  std::string gz(deflateBound(&s, text.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(gz.data());
  s.avail_out = static_cast<uInt>(gz.size());
  deflate(&s, Z_FINISH);
  // Cuts the buffer from the worst case down to the bytes actually produced.
  gz.resize(s.total_out);
  deflateEnd(&s);
  return gz;
}

bool WriteListFiles(const std::string& dir, size_t channels, Groups groups, Areas areas) {
  ListTexts t = MakeListTexts(channels, groups, areas);
  // Stops at the first file that fails, so the later ones may then be missing or left from an
  // earlier run.
  return WriteFile(dir + "/" + kFixedName, Gzip(t.fixed)) &&
         WriteFile(dir + "/" + kTimeVaryName, Gzip(t.timeVary)) &&
         WriteFile(dir + "/" + kFrequentName, Gzip(t.frequent));
}

}  // namespace pipeline_bench
