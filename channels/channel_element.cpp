// Reading the child elements of one "Channel" element into a record.
#include <string>
#include <string_view>

#include "channels/channel_store.h"
#include "platform/crt.h"
#include "xml/xml_doc.h"

// Numbers are read as atol reads them (atoi is the same conversion), in place.
// The search only moves forward: each FindElement starts after the element
// found last, so an element placed before one already found is not seen.
// Texts are views into the document, or into *scratch where they needed
// decoding: reserved first with room for everything the "Channel" element
// could decode to, so that no view into it moves.
void CChannelStore::ReadChannelElement(CXmlDoc& doc, ChannelRecordView& r, std::string* scratch) {
  scratch->clear();
  scratch->reserve(doc.ElementLength(doc.ParentPosition()));
  auto text = [&] { return doc.ElementTextView(scratch); };
  auto value = [&](const XmlTagValues& v, size_t i) { return CXmlDoc::ValueView(v, i, scratch); };
  // Each element's attributes are read in one pass over its start tag.
  if (doc.FindElement("ID")) {
    const XmlTagValues v = doc.ReadAttributes({"ID", "DBID", "BKID"});
    r.channelId = static_cast<uint32_t>(v.Long(0));
    r.dbId = static_cast<uint32_t>(v.Long(1));
    r.backupId = static_cast<uint32_t>(v.Long(2));
  }
  if (doc.FindElement("Name")) r.name = text();
  if (doc.FindElement("Genera")) {
    const XmlTagValues v = doc.ReadAttributes(
        {"Name", "ID", "ID2", "ID3", "ID4", "GeneraIDS", "SubName", "SubID", "ord"});
    r.genreName = value(v, 0);
    r.genreId = static_cast<uint32_t>(v.Long(1));
    r.genreId2 = static_cast<uint32_t>(v.Long(2));
    r.genreId3 = static_cast<uint32_t>(v.Long(3));
    r.genreId4 = static_cast<uint32_t>(v.Long(4));
    r.genreIdList = value(v, 5);
    r.subGenreName = value(v, 6);
    r.subGenreId = value(v, 7);
    r.sortKey = value(v, 8);
  }
  if (doc.FindElement("Group")) r.groupId = static_cast<uint32_t>(doc.GetAttributeLong("ID"));
  if (doc.FindElement("Pub")) {
    const XmlTagValues v = doc.ReadAttributes({"Name", "Url"});
    r.publisherName = value(v, 0);
    r.publisherHomepage = value(v, 1);
  }
  if (doc.FindElement("Comment")) r.comment = text();
  if (doc.FindElement("Index")) r.index = text();
  if (doc.FindElement("URL")) r.url = text();
  if (doc.FindElement("Media")) {
    const XmlTagValues v = doc.ReadAttributes({"Type", "Player", "Bit", "CT"});
    r.mediaType = value(v, 0);
    r.playerType = value(v, 1);
    r.bitRate = static_cast<uint16_t>(v.Long(2));
    r.contentTime = static_cast<uint32_t>(v.Long(3));
  }
  if (doc.FindElement("Pro")) {
    const XmlTagValues v = doc.ReadAttributes({"AutoFav", "DisLang", "Chat", "Ico"});
    r.autoFavourite = static_cast<uint16_t>(v.Long(0));
    r.displayLanguage = value(v, 1);
    r.chat = value(v, 2);
    r.icon = value(v, 3);
  }
}

void CChannelStore::ReadChannelElement(CXmlDoc& doc, ChannelRecord& r) {
  std::string scratch;
  ChannelRecordView v;
  ReadChannelElement(doc, v, &scratch);
  CopyNumbers(r, v);
  for (size_t i = 0; i < ChannelRecord::kTexts.size(); ++i) {
    r.*ChannelRecord::kTexts[i] = v.*ChannelRecordView::kTexts[i];
  }
}
