/*
 * Publishes one ChannelEntry by handing a ListBuilder a record, its children in a fixed order and
 * then its programmes. The online number is passed as finished text, because its format depends on
 * its value. OnlineNumberChars also serves compose/channel_text.cpp, whose Emit produces the same
 * element as bytes, so a change of order or condition here must be made there too.
 */
#include "compose/channel_element.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compose/decimal_text.h"
#include "compose/list_builder.h"
#include "platform/crt.h"

namespace {

// Unsigned fields are published with "%d": 2^31 and more appear negative.
int D(uint32_t v) { return static_cast<int>(v); }

}  // namespace

// As a float, -2147483649 rounds to -2147483648, so exactly -2^31 also takes the early return,
// with the same result. The negated test catches NaN, for which both comparisons are false.
int32_t TruncateToInt32(float value) {
  // The x86 conversion yields the "integer indefinite" value for NaN and for
  // anything outside the 32-bit range.
  if (!(value > -2147483649.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

size_t OnlineNumberChars(float online, char* buf) {
  // NaN needs its own test because it fails the comparison. 1234.7 becomes "1234", while the
  // largest float below 1.0 goes to "%f" and rounds to "1.000000".
  if (online >= 1.0f || std::isnan(online)) {
    return static_cast<size_t>(WriteDecimal(buf, TruncateToInt32(online)) - buf);
  }
  // Negative zero is kept out of the shortcut because "%f" gives it a sign: "-0.000000".
  if (online == 0.0f && !std::signbit(online)) {
    // The most common value, without the formatting machinery.
    std::memcpy(buf, "0.000000", 8);
    return 8;
  }
  // Below 1.0 the text is at most a sign, 39 digits, the point and six more.
  const int n = plat::Format(buf, kOnlineNumberChars, "%f", static_cast<double>(online));
  // A formatting failure yields an empty text, not a huge length from the cast.
  if (n < 0) return 0;
  return std::min(static_cast<size_t>(n), kOnlineNumberChars - 1);
}

std::string OnlineNumberText(float online) {
  char buf[kOnlineNumberChars];
  // The explicit length is required: the integer and zero branches leave no terminating zero in
  // the buffer.
  return std::string(buf, OnlineNumberChars(online, buf));
}

void AddChannelElement(ListBuilder& list, const ChannelEntry& e) {
  list.AddRecord("Channel");
  list.AddChild("ID", D(e.channelId));
  list.AddChild("DBID", D(e.dbId));
  list.AddChild("Name", e.name);
  list.AddChild("AdTag", e.adTag);
  list.AddChild("AutoFavor", static_cast<int>(e.autoFavourite));
  list.AddChild("Genera", e.genreName);
  list.AddChild("GeneraID", D(e.genreId));
  // Zero means no further genre here, so the child is left out; the first GeneraID is written even
  // when it is zero.
  if (e.genreId2 != 0) list.AddChild("GeneraID2", D(e.genreId2));
  if (e.genreId3 != 0) list.AddChild("GeneraID3", D(e.genreId3));
  if (e.genreId4 != 0) list.AddChild("GeneraID4", D(e.genreId4));
  if (!e.genreIdList.empty()) list.AddChild("GeneraIDS", e.genreIdList);
  list.AddChild("SubGenera", e.subGenreName);
  list.AddChild("SubGeneraID", e.subGenreId);
  list.AddChild("Sort", e.sortKey);
  list.AddChild("Bitrate", static_cast<int>(e.bitRate));
  list.AddChild("ContentTime", D(e.contentTime));
  list.AddChild("URL", e.url);
  list.AddChild("Publisher", e.publisherName);
  list.AddChild("Homepage", e.publisherHomepage);
  list.AddChild("MediaType", e.mediaType);
  list.AddChild("PlayerType", e.playerType);
  list.AddChild("Comment", e.comment);
  list.AddChild("Index", e.index);
  list.AddChild("Chat", e.chat);
  list.AddChild("Ico", e.icon);
  list.AddChild("DisLang", e.displayLanguage);
  list.AddChild("SourceQuality", static_cast<int>(e.sourceQuality));
  list.AddChild("NetQuality", static_cast<int>(e.netQuality));
  list.AddChild("OnlineNumber", OnlineNumberText(e.onlineNumber));
  for (const ProgrammeView& p : e.programmes) {
    list.AddProgramme(p.duration, p.time, p.name);
  }
}
