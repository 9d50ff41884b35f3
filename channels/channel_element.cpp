// Reading the child elements of one "Channel" element into a record.
#include <string>

#include "channels/channel_store.h"
#include "platform/crt.h"
#include "xml/xml_doc.h"

// Numbers are read as atol reads them (atoi is the same conversion), in place.
// The search only moves forward: each FindElement starts after the element
// found last, so an element placed before one already found is not seen.
void CChannelStore::ReadChannelElement(CXmlDoc& doc, ChannelRecord& r) {
  if (doc.FindElement("ID")) {
    r.channelId = static_cast<uint32_t>(doc.GetAttributeLong("ID"));
    r.dbId = static_cast<uint32_t>(doc.GetAttributeLong("DBID"));
    r.backupId = static_cast<uint32_t>(doc.GetAttributeLong("BKID"));
  }
  if (doc.FindElement("Name")) r.name = doc.GetElementText();
  if (doc.FindElement("Genera")) {
    r.genreName = doc.GetAttribute("Name");
    r.genreId = static_cast<uint32_t>(doc.GetAttributeLong("ID"));
    r.genreId2 = static_cast<uint32_t>(doc.GetAttributeLong("ID2"));
    r.genreId3 = static_cast<uint32_t>(doc.GetAttributeLong("ID3"));
    r.genreId4 = static_cast<uint32_t>(doc.GetAttributeLong("ID4"));
    r.genreIdList = doc.GetAttribute("GeneraIDS");
    r.subGenreName = doc.GetAttribute("SubName");
    r.subGenreId = doc.GetAttribute("SubID");
    r.sortKey = doc.GetAttribute("ord");
  }
  if (doc.FindElement("Group")) r.groupId = static_cast<uint32_t>(doc.GetAttributeLong("ID"));
  if (doc.FindElement("Pub")) {
    r.publisherName = doc.GetAttribute("Name");
    r.publisherHomepage = doc.GetAttribute("Url");
  }
  if (doc.FindElement("Comment")) r.comment = doc.GetElementText();
  if (doc.FindElement("Index")) r.index = doc.GetElementText();
  if (doc.FindElement("URL")) r.url = doc.GetElementText();
  if (doc.FindElement("Media")) {
    r.mediaType = doc.GetAttribute("Type");
    r.playerType = doc.GetAttribute("Player");
    r.bitRate = static_cast<uint16_t>(doc.GetAttributeLong("Bit"));
    r.contentTime = static_cast<uint32_t>(doc.GetAttributeLong("CT"));
  }
  if (doc.FindElement("Pro")) {
    r.autoFavourite = static_cast<uint16_t>(doc.GetAttributeLong("AutoFav"));
    r.displayLanguage = doc.GetAttribute("DisLang");
    r.chat = doc.GetAttribute("Chat");
    r.icon = doc.GetAttribute("Ico");
  }
}
