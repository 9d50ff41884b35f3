/*
 * Writes the three channel lists as XML text for the benchmarks. Channel ids run from 1 to the
 * requested count in each list, so lists made with the same count describe the same channels.
 * Other values are constants or computed from the id or programme index, so equal arguments give
 * equal text. Names are raw GB18030 bytes, matching the encoding each header declares.
 */
#include "bench/support/channels_lists.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "channels/test_support.h"

namespace channels_bench {
namespace {

using kivtest::Base64;

// Takes formats with up to three %lu; printf ignores the values a format does not use.
void Append(std::string& out, const char* fmt, unsigned long a, unsigned long b = 0,
            unsigned long c = 0) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, fmt, a, b, c);
  // snprintf returns the uncut length, so the minimum keeps the append within the 511 characters
  // the buffer can hold.
  if (n > 0) out.append(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

}  // namespace

std::string MakeFixedList(size_t channels) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n<Channels expCyc=\"3600\" "
      "minCyc=\"600\">\r\n";
  // Only an estimate that saves regrowth; longer text still comes out right.
  out.reserve(channels * 520);
  for (size_t i = 1; i <= channels; ++i) {
    Append(out,
           "<Channel>\r\n<ID ID=\"%lu\" DBID=\"%lu\" BKID=\"0\"/>\r\n"
           "<Name>\xb2\xe2\xca\xd4\xc6\xb5\xb5\xc0 %lu</Name>\r\n",  // 测试频道
           i, i + 100000, i);
    Append(out,
           "<Genera Name=\"\xd0\xc2\xce\xc5\" ID=\"%lu\" ID2=\"0\" GeneraIDS=\"%lu,7\" "
           "SubName=\"sub\" SubID=\"%lu\" ord=\"001\"/>\r\n",  // 新闻
           i % 20, i % 20, i % 50);
    // Every fourth channel is grouped: ids 4, 8 and 12 go to group 1, ids 16, 20, 24 and 28 to
    // group 2.
    if (i % 4 == 0) Append(out, "<Group ID=\"%lu\"/>\r\n", i / 16 + 1);
    Append(out,
           "<Pub Name=\"publisher\" Url=\"http://example.invalid/p?id=%lu&amp;x=1\"/>\r\n"
           "<Comment>comment %lu</Comment>\r\n<Index>%lu</Index>\r\n",
           i, i, i);
    Append(out,
           "<URL>pplive://channel/%lu</URL>\r\n<Media Type=\"wmv\" Player=\"1\" Bit=\"%lu\" "
           "CT=\"%lu\"/>\r\n<Pro AutoFav=\"0\" DisLang=\"zh\" Chat=\"1\" Ico=\"ico.png\"/>\r\n"
           "</Channel>\r\n",
           i, 300 + i % 500, i % 7200);
  }
  out += "</Channels>\r\n";
  return out;
}

std::string MakeTimeVaryList(size_t channels, size_t programmes) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n<Channels expCyc=\"1800\" "
      "minCyc=\"300\">\r\n";
  out.reserve(channels * (programmes * 64 + 40));
  for (size_t i = 1; i <= channels; ++i) {
    Append(out, "<Channel ID=\"%lu\">\r\n", i);
    for (size_t p = 0; p < programmes; ++p) {
      Append(out,
             "<pro duration=\"3600\" time=\"%lu\" name=\"\xbd\xda\xc4\xbf %lu\"/>\r\n",  // 节目
             p * 3600, p);
    }
    out += "</Channel>\r\n";
  }
  out += "</Channels>\r\n";
  return out;
}

std::string MakeFrequentList(size_t channels, unsigned fixedStamp, unsigned varyStamp) {
  std::string out = "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n";
  // The header is written in two calls because it has four values and Append takes three.
  Append(out,
         "<Channels expCyc=\"60\" minCyc=\"30\" idleCyc=\"900\" fixedTimeStamp=\"%lu\" "
         "varyTimeStamp=\"%lu\" ON=\"%lu\"",
         fixedStamp, varyStamp, channels * 10);
  Append(out, " CN=\"%lu\" TimeGen=\"0\" TimeBJ=\"0\">\r\n", channels);
  out.reserve(channels * 120);
  // Encoded once before the loop, since every listed channel repeats one of these two texts.
  const std::string black = Base64("guangdong,shenzhen;CN/North,Beijing;Telecom");
  const std::string white = Base64("CN;HK,Kowloon");
  for (size_t i = 1; i <= channels; ++i) {
    Append(out, "<Channel ID=\"%lu\" SQ=\"%lu\" NQ=\"%lu\"", i, i % 100, (i * 7) % 100);
    Append(out, " ON=\"%lu.5\" SafeLevel=\"%lu\"", i % 1000, (i % 3) * 1800);
    // Id 10 gets the Wl text, id 20 the Bl text, and ids 11 to 19 neither.
    if (i % 10 == 0) {
      out += (i % 20 == 0) ? " Bl=\"" + black + "\"" : " Wl=\"" + white + "\"";
    }
    out += "/>\r\n";
  }
  out += "</Channels>\r\n";
  return out;
}

}  // namespace channels_bench
