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
namespace {

// The child elements read, in their order: one forward search after the
// other (made in one walk over the children).
enum { kId, kName, kGenera, kGroup, kPub, kComment, kIndex, kUrl, kMedia, kPro, kCount };
constexpr std::string_view kNames[kCount] = {"ID",      "Name",  "Genera", "Group", "Pub",
                                             "Comment", "Index", "URL",    "Media", "Pro"};

}  // namespace

void CChannelStore::ReadChannelElement(CXmlDoc& doc, ChannelRecordView& r, std::string* scratch) {
  scratch->clear();
  scratch->reserve(doc.ElementLength(doc.ParentPosition()));
  uint32_t at[kCount];
  doc.FindElementsInOrder(kNames, kCount, at);
  ReadChannelChildren(doc, at, r, scratch);
}

void CChannelStore::ReadChannelElementAt(const CXmlDoc& doc, uint32_t channel, ChannelRecordView& r,
                                         std::string* scratch) {
  uint32_t at[kCount];
  doc.FindChildrenInOrder(channel, kNames, kCount, at);
  ReadChannelChildren(doc, at, r, scratch);
}

void CChannelStore::ReadChannelChildren(const CXmlDoc& doc, const uint32_t* at,
                                        ChannelRecordView& r, std::string* scratch) {
  auto text = [&](uint32_t position) { return doc.ElementTextView(position, scratch); };
  auto value = [&](const XmlTagValues& v, size_t i) { return CXmlDoc::ValueView(v, i, scratch); };
  // Each element's attributes are read in one pass over its start tag.
  if (at[kId] != 0) {
    const XmlTagValues v = doc.ReadAttributesAt(at[kId], {"ID", "DBID", "BKID"});
    r.channelId = static_cast<uint32_t>(v.Long(0));
    r.dbId = static_cast<uint32_t>(v.Long(1));
    r.backupId = static_cast<uint32_t>(v.Long(2));
  }
  if (at[kName] != 0) r.name = text(at[kName]);
  if (at[kGenera] != 0) {
    const XmlTagValues v = doc.ReadAttributesAt(
        at[kGenera], {"Name", "ID", "ID2", "ID3", "ID4", "GeneraIDS", "SubName", "SubID", "ord"});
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
  if (at[kGroup] != 0) {
    r.groupId = static_cast<uint32_t>(doc.ReadAttributesAt(at[kGroup], {"ID"}).Long(0));
  }
  if (at[kPub] != 0) {
    const XmlTagValues v = doc.ReadAttributesAt(at[kPub], {"Name", "Url"});
    r.publisherName = value(v, 0);
    r.publisherHomepage = value(v, 1);
  }
  if (at[kComment] != 0) r.comment = text(at[kComment]);
  if (at[kIndex] != 0) r.index = text(at[kIndex]);
  if (at[kUrl] != 0) r.url = text(at[kUrl]);
  if (at[kMedia] != 0) {
    const XmlTagValues v = doc.ReadAttributesAt(at[kMedia], {"Type", "Player", "Bit", "CT"});
    r.mediaType = value(v, 0);
    r.playerType = value(v, 1);
    r.bitRate = static_cast<uint16_t>(v.Long(2));
    r.contentTime = static_cast<uint32_t>(v.Long(3));
  }
  if (at[kPro] != 0) {
    const XmlTagValues v = doc.ReadAttributesAt(at[kPro], {"AutoFav", "DisLang", "Chat", "Ico"});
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
