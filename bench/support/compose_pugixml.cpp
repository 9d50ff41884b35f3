/*
 * Builds the channel list as a pugixml tree and saves it into a string, so that its cost can be
 * set against the composer's. The store is walked under its lock, and grouped channels are
 * filtered by the selection already recorded in their group. The tree holds its own copies of the
 * texts, so the totals and the saving can follow after the lock is released.
 */
#include "bench/support/compose_pugixml.h"

#include <mutex>
#include <pugixml.hpp>

#include "compose/channel_element.h"

namespace {

// pugixml hands over its output in pieces, so each call appends to what came before.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

void Text(pugi::xml_node parent, const char* name, const std::string& value) {
  parent.append_child(name).text().set(value.c_str());
}

void Number(pugi::xml_node parent, const char* name, int value) {
  parent.append_child(name).text().set(value);
}

// Values above 2147483647 come out negative: 4294967295 is written as -1.
int D(uint32_t v) { return static_cast<int>(v); }

// Reads the entry in place, so the caller holds the store's lock.
void AddChannel(pugi::xml_node root, const ChannelEntry& e) {
  pugi::xml_node c = root.append_child("Channel");
  Number(c, "ID", D(e.channelId));
  Number(c, "DBID", D(e.dbId));
  Text(c, "Name", e.name);
  c.append_child("AdTag");
  Number(c, "AutoFavor", e.autoFavourite);
  Text(c, "Genera", e.genreName);
  Number(c, "GeneraID", D(e.genreId));
  // Extra genre IDs are left out when zero, while empty texts such as the chat still get their
  // element.
  if (e.genreId2) Number(c, "GeneraID2", D(e.genreId2));
  if (e.genreId3) Number(c, "GeneraID3", D(e.genreId3));
  if (e.genreId4) Number(c, "GeneraID4", D(e.genreId4));
  if (!e.genreIdList.empty()) Text(c, "GeneraIDS", e.genreIdList);
  Text(c, "SubGenera", e.subGenreName);
  Text(c, "SubGeneraID", e.subGenreId);
  Text(c, "Sort", e.sortKey);
  Number(c, "Bitrate", e.bitRate);
  Number(c, "ContentTime", D(e.contentTime));
  Text(c, "URL", e.url);
  Text(c, "Publisher", e.publisherName);
  Text(c, "Homepage", e.publisherHomepage);
  Text(c, "MediaType", e.mediaType);
  Text(c, "PlayerType", e.playerType);
  Text(c, "Comment", e.comment);
  Text(c, "Index", e.index);
  Text(c, "Chat", e.chat);
  Text(c, "Ico", e.icon);
  Text(c, "DisLang", e.displayLanguage);
  Number(c, "SourceQuality", e.sourceQuality);
  Number(c, "NetQuality", e.netQuality);
  Text(c, "OnlineNumber", OnlineNumberText(e.onlineNumber));
  for (const ProgrammeView& p : e.programmes) {
    pugi::xml_node pro = c.append_child("pro");
    pro.append_attribute("duration").set_value(p.duration);
    pro.append_attribute("time").set_value(p.time);
    pro.append_attribute("name").set_value(p.name.data());  // NUL-terminated in the list
  }
}

}  // namespace

std::string ComposeWithPugixml(CChannelStore& store) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version").set_value("1.0");
  decl.append_attribute("encoding").set_value("GB18030");
  pugi::xml_node root = doc.append_child("Channels");
  {
    std::lock_guard<plat::CriticalSection> g(store.Lock());
    for (const auto& [id, entry] : store.Channels()) {
      // The same channels as the composer: ungrouped ones and each group's
      // selection.
      if (entry->groupId != 0) {
        auto it = store.Groups().find(entry->groupId);
        // A channel whose group is not in the store is left out, like one its group has not
        // selected.
        if (it == store.Groups().end() || it->second->selected != id) continue;
      }
      AddChannel(root, *entry);
    }
  }
  pugi::xml_node base = root.append_child("BaseInfo");
  Number(base, "OnlineNumber", D(store.Figures().OnlineTotal()));
  Number(base, "ChannelNumber", D(store.Figures().ChannelCount()));
  StringWriter w;
  // One element per line, no indentation, as the composer writes it.
  doc.save(w, "", pugi::format_indent, pugi::encoding_utf8);
  // A member of a local is not moved implicitly on return; without the move the whole text would
  // be copied.
  return std::move(w.out);
}
