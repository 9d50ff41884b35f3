/*
 * Builds the input of the XML benchmarks from channel and programme indexes alone, without random
 * numbers, so equal arguments give equal data. Two functions return finished XML text, in which
 * special characters are already escaped. MakeComposedChannels instead returns names and raw
 * values, leaving the escaping to the code that builds a document from them. Channel numbers start
 * at 1 in all three.
 */
#include "bench/support/xml_lists.h"

#include <cstdio>

namespace xml_bench {
namespace {

// "频道" (channel), "节目" (programme), "新闻" (news), "体育" (sport)
constexpr char kChannelWord[] = "\xc6\xb5\xb5\xc0";
constexpr char kProgrammeWord[] = "\xbd\xda\xc4\xbf";
constexpr char kNews[] = "\xd0\xc2\xce\xc5";
constexpr char kSport[] = "\xcc\xe5\xd3\xfd";

std::string Num(size_t v) { return std::to_string(v); }

}  // namespace

std::string MakeFixedList(size_t channels) {
  std::string s = "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n";
  s += "<Channels expCyc=\"3600\" minCyc=\"600\">\r\n";
  for (size_t i = 1; i <= channels; ++i) {
    const std::string n = Num(i);
    s += "<Channel>\r\n";
    s += "<ID ID=\"" + n + "\" DBID=\"" + Num(i * 7) + "\" BKID=\"" + Num(i + 100000) + "\"/>\r\n";
    // The std::string wrapper is needed because two character pointers cannot be joined with +.
    s += "<Name>" + std::string(kChannelWord) + n + " &amp; " + kNews + "</Name>\r\n";
    s += "<Genera Name=\"" + std::string(i % 2 ? kNews : kSport) + "\" ID=\"" + Num(i % 17) +
         "\" ID2=\"" + Num(i % 5) + "\" ID3=\"0\" ID4=\"0\" GeneraIDS=\"1,2," + Num(i % 9) +
         "\" SubName=\"" + kSport + "\" SubID=\"" + Num(i % 31) + "\" ord=\"" + Num(i % 1000) +
         "\"/>\r\n";
    // Every fourth channel is alone in a group of its own, the others carry 0: channel 8 gets
    // group 2, channel 9 gets 0.
    s += "<Group ID=\"" + Num(i % 4 == 0 ? i / 4 : 0) + "\"/>\r\n";
    s += "<Pub Name=\"" + std::string(kNews) + "\" Url=\"http://example.com/p/" + n + "\"/>\r\n";
    s += "<Comment>" + std::string(kProgrammeWord) + " " + n + "</Comment>\r\n";
    s += "<Index>" + Num(i % 100) + "</Index>\r\n";
    s += "<URL>p2p://live/" + n + "?q=1&amp;r=2</URL>\r\n";
    s += "<Media Type=\"wmv\" Player=\"1\" Bit=\"" + Num(300 + i % 500) + "\" CT=\"" +
         Num(i % 86400) + "\"/>\r\n";
    s += "<Pro AutoFav=\"" + Num(i % 2) + "\" DisLang=\"zh\" Chat=\"1\" Ico=\"i" + n +
         ".png\"/>\r\n";
    s += "</Channel>\r\n";
  }
  s += "</Channels>\r\n";
  return s;
}

std::string MakeTimeVaryList(size_t channels, size_t programmes) {
  std::string s = "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n";
  s += "<Channels expCyc=\"1800\" minCyc=\"300\">\r\n";
  for (size_t i = 1; i <= channels; ++i) {
    s += "<Channel ID=\"" + Num(i) + "\">\r\n";
    for (size_t p = 0; p < programmes; ++p) {
      // Start times depend on the programme alone, so all channels share one timetable: p = 2
      // gives time 1700007200 and duration 32.
      s += "<pro time=\"" + Num(1700000000 + p * 3600) + "\" duration=\"" + Num(30 + p % 90) +
           "\" name=\"" + std::string(kProgrammeWord) + Num(p) + " " + kNews + "\"/>\r\n";
    }
    s += "</Channel>\r\n";
  }
  s += "</Channels>\r\n";
  return s;
}

std::vector<ComposedChannel> MakeComposedChannels(size_t channels, size_t programmes) {
  static const char* const kNames[] = {
      "ID",          "DBID",         "Name",      "AdTag",       "AutoFavor",
      "Genera",      "GeneraID",     "GeneraID2", "GeneraIDS",   "SubGenera",
      "SubGeneraID", "Sort",         "Bitrate",   "ContentTime", "URL",
      "Publisher",   "Homepage",     "MediaType", "PlayerType",  "Comment",
      "Index",       "Chat",         "Ico",       "DisLang",     "SourceQuality",
      "NetQuality",  "OnlineNumber", "Safe",      "Area",        "Group"};
  std::vector<ComposedChannel> out(channels);
  for (size_t i = 0; i < channels; ++i) {
    ComposedChannel& c = out[i];
    const std::string n = Num(i + 1);
    // The leading letters of a field's name choose its kind of value, so adding or renaming a
    // field can change what it holds.
    for (const char* name : kNames) {
      std::string v;
      // The second letter keeps NetQuality out of this branch.
      if (name[0] == 'N' && name[1] == 'a') {
        v = std::string(kChannelWord) + n + " & " + kNews;
      } else if (name[0] == 'U' || name[0] == 'H') {
        v = "http://example.com/" + n + "?a=1&b=2";
      } else if (name[0] == 'C' && name[1] == 'o' && name[2] == 'm') {
        // Three letters are compared because ContentTime also starts with "Co" and should get a
        // number.
        v = std::string(kProgrammeWord) + " <" + n + ">";
      } else if (name[0] == 'A' && name[1] == 'd') {
        // Gives the builders one empty value per channel to handle.
        v = "";
      } else {
        // The first letter's character code is mixed in: for i = 2, "ID" gives 62 + 73 = 135.
        // Names sharing a first letter get equal numbers within a channel.
        v = Num((i * 31 + name[0]) % 100000);
      }
      // The pair stores the bare pointer, which stays valid because the names are string literals.
      c.fields.emplace_back(name, v);
    }
    for (size_t p = 0; p < programmes; ++p) {
      // The order follows Programme's members, duration before time. The casts are required, as
      // braces reject narrowing from size_t. The quotes in the name make the builders escape an
      // attribute value.
      c.programmes.push_back({static_cast<int32_t>(30 + p % 90),
                              static_cast<int32_t>(1700000000 + p * 3600),
                              std::string(kProgrammeWord) + Num(p) + " \"" + kSport + "\""});
    }
  }
  return out;
}

}  // namespace xml_bench
