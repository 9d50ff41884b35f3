// Reading the child elements of one "Channel" element into a record.
#include <string>

#include "channels/channel_store.h"
#include "platform/crt.h"
#include "xml/xml_doc.h"

// Numbers are read as atol reads them (atoi is the same conversion), in place.
// The search only moves forward: each FindElement starts after the element
// found last, so an element placed before one already found is not seen.
void CChannelStore::ReadChannelElement(CXmlDoc& doc, ChannelRecord& r) {
  // Each element's attributes are read in one pass over its start tag.
  if (doc.FindElement("ID")) {
    const XmlTagValues v = doc.ReadAttributes({"ID", "DBID", "BKID"});
    r.channelId = static_cast<uint32_t>(v.Long(0));
    r.dbId = static_cast<uint32_t>(v.Long(1));
    r.backupId = static_cast<uint32_t>(v.Long(2));
  }
  if (doc.FindElement("Name")) r.name = doc.GetElementText();
  if (doc.FindElement("Genera")) {
    const XmlTagValues v = doc.ReadAttributes(
        {"Name", "ID", "ID2", "ID3", "ID4", "GeneraIDS", "SubName", "SubID", "ord"});
    r.genreName = v.String(0);
    r.genreId = static_cast<uint32_t>(v.Long(1));
    r.genreId2 = static_cast<uint32_t>(v.Long(2));
    r.genreId3 = static_cast<uint32_t>(v.Long(3));
    r.genreId4 = static_cast<uint32_t>(v.Long(4));
    r.genreIdList = v.String(5);
    r.subGenreName = v.String(6);
    r.subGenreId = v.String(7);
    r.sortKey = v.String(8);
  }
  if (doc.FindElement("Group")) r.groupId = static_cast<uint32_t>(doc.GetAttributeLong("ID"));
  if (doc.FindElement("Pub")) {
    const XmlTagValues v = doc.ReadAttributes({"Name", "Url"});
    r.publisherName = v.String(0);
    r.publisherHomepage = v.String(1);
  }
  if (doc.FindElement("Comment")) r.comment = doc.GetElementText();
  if (doc.FindElement("Index")) r.index = doc.GetElementText();
  if (doc.FindElement("URL")) r.url = doc.GetElementText();
  if (doc.FindElement("Media")) {
    const XmlTagValues v = doc.ReadAttributes({"Type", "Player", "Bit", "CT"});
    r.mediaType = v.String(0);
    r.playerType = v.String(1);
    r.bitRate = static_cast<uint16_t>(v.Long(2));
    r.contentTime = static_cast<uint32_t>(v.Long(3));
  }
  if (doc.FindElement("Pro")) {
    const XmlTagValues v = doc.ReadAttributes({"AutoFav", "DisLang", "Chat", "Ico"});
    r.autoFavourite = static_cast<uint16_t>(v.Long(0));
    r.displayLanguage = v.String(1);
    r.chat = v.String(2);
    r.icon = v.String(3);
  }
}
