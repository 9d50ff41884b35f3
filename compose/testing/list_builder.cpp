// One channel as a "Channel" record, through a builder.
#include "compose/testing/list_builder.h"

#include "compose/channel_element.h"

namespace {

// Unsigned fields are published with "%d": 2^31 and more appear negative.
int D(uint32_t v) { return static_cast<int>(v); }

}  // namespace

// Call order is element order, since a builder only adds after what it already has; moving a line
// changes the bytes of the list.
void AddChannelElement(ListBuilder& list, const ChannelEntry& e) {
  list.AddRecord("Channel");
  // D keeps the low 32 bits: 4294967295 is written as -1 and 2147483648 as -2147483648.
  list.AddChild("ID", D(e.channelId));
  list.AddChild("DBID", D(e.dbId));
  list.AddChild("Name", e.name);
  list.AddChild("AdTag", e.adTag);
  list.AddChild("AutoFavor", static_cast<int>(e.autoFavourite));
  list.AddChild("Genera", e.genreName);
  list.AddChild("GeneraID", D(e.genreId));
  // A zero here drops the element, while GeneraID above is written even for 0. With ids 2, 0 and
  // 4, only GeneraID2 and GeneraID4 appear.
  if (e.genreId2 != 0) list.AddChild("GeneraID2", D(e.genreId2));
  if (e.genreId3 != 0) list.AddChild("GeneraID3", D(e.genreId3));
  if (e.genreId4 != 0) list.AddChild("GeneraID4", D(e.genreId4));
  // Tested here because AddChild would turn an empty string into "<GeneraIDS/>" rather than leave
  // it out.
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
  // Programmes come last, after every child element, in the order the entry holds them.
  for (const ProgrammeView& p : e.programmes) {
    list.AddProgramme(p.duration, p.time, p.name);
  }
}
