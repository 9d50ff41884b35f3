// Reading the child elements of one "Channel" element into a record.
#include <string>

#include "channels/channel_store.h"
#include "platform/crt.h"
#include "xml/xml_doc.h"

namespace {

uint32_t AsLong(const std::string& s) { return static_cast<uint32_t>(plat::Atol(s.c_str())); }
uint16_t AsShort(const std::string& s) { return static_cast<uint16_t>(plat::Atoi(s.c_str())); }

}  // namespace

// The search only moves forward: each FindElement starts after the element
// found last, so an element placed before one already found is not seen.
void CChannelStore::ReadChannelElement(CXmlDoc& doc, ChannelRecord& r) {
  if (doc.FindElement("ID")) {
    r.channelId = AsLong(doc.GetAttribute("ID"));
    r.dbId = AsLong(doc.GetAttribute("DBID"));
    r.backupId = AsLong(doc.GetAttribute("BKID"));
  }
  if (doc.FindElement("Name")) r.name = doc.GetElementText();
  if (doc.FindElement("Genera")) {
    r.genreName = doc.GetAttribute("Name");
    r.genreId = AsLong(doc.GetAttribute("ID"));
    r.genreId2 = AsLong(doc.GetAttribute("ID2"));
    r.genreId3 = AsLong(doc.GetAttribute("ID3"));
    r.genreId4 = AsLong(doc.GetAttribute("ID4"));
    r.genreIdList = doc.GetAttribute("GeneraIDS");
    r.subGenreName = doc.GetAttribute("SubName");
    r.subGenreId = doc.GetAttribute("SubID");
    r.sortKey = doc.GetAttribute("ord");
  }
  if (doc.FindElement("Group")) r.groupId = AsLong(doc.GetAttribute("ID"));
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
    r.bitRate = AsShort(doc.GetAttribute("Bit"));
    r.contentTime = AsLong(doc.GetAttribute("CT"));
  }
  if (doc.FindElement("Pro")) {
    r.autoFavourite = AsShort(doc.GetAttribute("AutoFav"));
    r.displayLanguage = doc.GetAttribute("DisLang");
    r.chat = doc.GetAttribute("Chat");
    r.icon = doc.GetAttribute("Ico");
  }
}
