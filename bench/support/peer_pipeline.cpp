/*
 * Does the pipeline's job with zlib, pugixml and standard containers, as a comparison.
 * RunPeerPipeline loads the three files in turn and merges their fields into one map keyed by
 * channel ID, then picks a visible member for each group and writes the surviving channels to a
 * new document. Every load must succeed, otherwise the result returns with ok false. The area
 * limits arrive as Base64 text, which is decoded, split into rules and matched against the
 * viewer's region.
 */
#include "bench/support/peer_pipeline.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

#include "bench/support/pipeline_lists.h"

namespace pipeline_bench {
namespace {

// A file that cannot be opened gives an empty string, which Gunzip then rejects.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The usual way: inflate with the gzip wrapper into a growing string.
bool Gunzip(const std::string& gz, std::string* out) {
  z_stream s{};
  if (inflateInit2(&s, 15 + 16) != Z_OK) return false;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  s.avail_in = static_cast<uInt>(gz.size());
  char buf[1 << 16];
  int rc;
  do {
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    // With input that is cut short, inflate reports Z_BUF_ERROR once it can make no progress,
    // which ends the loop here instead of repeating it forever.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    // avail_out is what remains of the 65536 bytes: with 65000 left, 536 are appended.
    out->append(buf, sizeof buf - s.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&s);
  return rc == Z_STREAM_END;
}

struct Programme {
  int duration, time;
  std::string name;
};

// The outer list holds alternatives, the inner one the parts that must all be found. black tells
// whether a match hides the channel or admits it.
struct Rules {
  bool black = true;
  std::vector<std::vector<std::string>> rules;
};

// Merged from all three files. Only the frequently-varying list sets current, so a channel missing
// there is never published.
struct Channel {
  uint32_t id = 0, dbId = 0, genreId = 0, genreId2 = 0, groupId = 0, contentTime = 0;
  int bitRate = 0, autoFav = 0, sq = 0, nq = 0;
  float online = 0;
  long long safeLevel = 0;
  std::string name, genre, genreIds, subName, subId, ord, pubName, pubUrl, comment, index, url,
      mediaType, player, dislang, chat, ico;
  std::vector<Programme> programmes;
  Rules area;
  bool current = false;
};

// Collects 6 bits per character and emits a byte whenever 8 are available. "QmE=" has the values
// 16, 38 and 4: after two characters 12 bits hold 1062, and 1062 >> 4 is 66, "B"; the third leads
// to 97, "a", and the 2 bits left over are dropped. Characters outside the alphabet, "=" included,
// are skipped. acc may overflow, since only its low bits are used.
std::string Base64Decode(const char* s) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (; *s; ++s) {
    const char c = *s;
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

// Splits on ";" into rules and on "," into parts: "a,b;c" gives {a, b} and {c}. Empty pieces and
// empty parts are dropped.
Rules ParseRules(const std::string& text, bool black) {
  Rules r;
  r.black = black;
  std::stringstream rules(text);
  for (std::string piece; std::getline(rules, piece, ';');) {
    if (piece.empty()) continue;
    std::vector<std::string> parts;
    std::stringstream ps(piece);
    for (std::string part; std::getline(ps, part, ',');) {
      if (!part.empty()) parts.push_back(part);
    }
    r.rules.push_back(std::move(parts));
  }
  return r;
}

// Without rules nothing is blocked, for either kind of list. Otherwise one rule with all its parts
// somewhere in the region is a match: for the region "ABCD" the rule {A, C} matches, which blocks
// under a black list and admits under a white one.
bool Blocked(const Rules& r, const std::string& region) {
  if (r.rules.empty()) return false;
  bool matched = false;
  for (const auto& rule : r.rules) {
    bool all = true;
    for (const auto& p : rule) all = all && region.find(p) != std::string::npos;
    if (all) {
      matched = true;
      break;
    }
  }
  return r.black ? matched : !matched;
}

// The document is parsed inside *text and keeps pointing into it, so the string must stay
// unchanged and outlive the document. Callers therefore declare the string first.
bool Load(const std::string& path, std::string* text, pugi::xml_document* doc) {
  if (!Gunzip(ReadFile(path), text)) return false;
  return doc->load_buffer_inplace(text->data(), text->size());
}

void Text(pugi::xml_node parent, const char* name, const std::string& value) {
  parent.append_child(name).text().set(value.c_str());
}

// long long holds both the signed fields and the full range of the uint32_t ones without a change
// of sign.
void Number(pugi::xml_node parent, const char* name, long long value) {
  parent.append_child(name).text().set(value);
}

void AddChannel(pugi::xml_node root, const Channel& e) {
  pugi::xml_node c = root.append_child("Channel");
  Number(c, "ID", e.id);
  Number(c, "DBID", e.dbId);
  Text(c, "Name", e.name);
  c.append_child("AdTag");
  Number(c, "AutoFavor", e.autoFav);
  Text(c, "Genera", e.genre);
  Number(c, "GeneraID", e.genreId);
  if (e.genreId2) Number(c, "GeneraID2", e.genreId2);
  if (!e.genreIds.empty()) Text(c, "GeneraIDS", e.genreIds);
  Text(c, "SubGenera", e.subName);
  Text(c, "SubGeneraID", e.subId);
  Text(c, "Sort", e.ord);
  Number(c, "Bitrate", e.bitRate);
  Number(c, "ContentTime", e.contentTime);
  Text(c, "URL", e.url);
  Text(c, "Publisher", e.pubName);
  Text(c, "Homepage", e.pubUrl);
  Text(c, "MediaType", e.mediaType);
  Text(c, "PlayerType", e.player);
  Text(c, "Comment", e.comment);
  Text(c, "Index", e.index);
  Text(c, "Chat", e.chat);
  Text(c, "Ico", e.ico);
  Text(c, "DisLang", e.dislang);
  Number(c, "SourceQuality", e.sq);
  Number(c, "NetQuality", e.nq);
  // Formatted by pugixml itself, so the digits need not match those the composer writes.
  c.append_child("OnlineNumber").text().set(e.online);
  for (const Programme& p : e.programmes) {
    pugi::xml_node pro = c.append_child("pro");
    pro.append_attribute("duration").set_value(p.duration);
    pro.append_attribute("time").set_value(p.time);
    pro.append_attribute("name").set_value(p.name.c_str());
  }
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

}  // namespace

PeerResult RunPeerPipeline(const std::string& dir) {
  PeerResult result;
  // The ordered map makes the output ascend by channel ID. Indexing creates missing entries, so a
  // channel known only from a later file exists too, but without a name and thus never visible.
  std::map<uint32_t, Channel> channels;
  // Members stay in the order of the fixed list, which decides who is chosen when several are
  // visible.
  std::map<uint32_t, std::vector<uint32_t>> groups;
  unsigned onlineTotal = 0, channelCount = 0;
  {
    std::string text;
    pugi::xml_document doc;
    if (!Load(dir + "/" + kFixedName, &text, &doc)) return result;
    for (pugi::xml_node c : doc.child("Channels").children("Channel")) {
      // Absent children are null nodes in pugixml, and their attributes read as empty text or 0,
      // so optional elements need no checks.
      pugi::xml_node id = c.child("ID"), genre = c.child("Genera"), pub = c.child("Pub"),
                     media = c.child("Media"), pro = c.child("Pro");
      Channel& e = channels[static_cast<uint32_t>(id.attribute("ID").as_uint())];
      e.id = id.attribute("ID").as_uint();
      e.dbId = id.attribute("DBID").as_uint();
      e.name = c.child_value("Name");
      e.genre = genre.attribute("Name").value();
      e.genreId = genre.attribute("ID").as_uint();
      e.genreId2 = genre.attribute("ID2").as_uint();
      e.genreIds = genre.attribute("GeneraIDS").value();
      e.subName = genre.attribute("SubName").value();
      e.subId = genre.attribute("SubID").value();
      e.ord = genre.attribute("ord").value();
      e.groupId = c.child("Group").attribute("ID").as_uint();
      e.pubName = pub.attribute("Name").value();
      e.pubUrl = pub.attribute("Url").value();
      e.comment = c.child_value("Comment");
      e.index = c.child_value("Index");
      e.url = c.child_value("URL");
      e.mediaType = media.attribute("Type").value();
      e.player = media.attribute("Player").value();
      e.bitRate = media.attribute("Bit").as_int();
      e.contentTime = media.attribute("CT").as_uint();
      e.autoFav = pro.attribute("AutoFav").as_int();
      e.dislang = pro.attribute("DisLang").value();
      e.chat = pro.attribute("Chat").value();
      e.ico = pro.attribute("Ico").value();
      if (e.groupId != 0) groups[e.groupId].push_back(e.id);
    }
  }
  {
    std::string text;
    pugi::xml_document doc;
    if (!Load(dir + "/" + kTimeVaryName, &text, &doc)) return result;
    for (pugi::xml_node c : doc.child("Channels").children("Channel")) {
      Channel& e = channels[c.attribute("ID").as_uint()];
      // If a channel occurs twice, the later schedule replaces the earlier one instead of
      // extending it.
      e.programmes.clear();
      for (pugi::xml_node p : c.children("pro")) {
        const char* name = p.attribute("name").value();
        if (*name == '\0') continue;
        e.programmes.push_back(
            {p.attribute("duration").as_int(), p.attribute("time").as_int(), name});
      }
    }
  }
  {
    std::string text;
    pugi::xml_document doc;
    if (!Load(dir + "/" + kFrequentName, &text, &doc)) return result;
    pugi::xml_node root = doc.child("Channels");
    onlineTotal = root.attribute("ON").as_uint();
    channelCount = root.attribute("CN").as_uint();
    for (pugi::xml_node c : root.children("Channel")) {
      Channel& e = channels[c.attribute("ID").as_uint()];
      e.current = true;
      // Keeps the low 16 bits: 65616 becomes 80, and -1 becomes 65535.
      e.sq = c.attribute("SQ").as_int() & 0xffff;
      e.nq = c.attribute("NQ").as_int() & 0xffff;
      e.online = c.attribute("ON").as_float();
      e.safeLevel = c.attribute("SafeLevel").as_llong();
      const char* bl = c.attribute("Bl").value();
      // A "Bl" list takes precedence, and "Wl" is looked at only when it is empty. With neither,
      // the rules stay empty and block nothing.
      if (*bl != '\0') {
        e.area = ParseRules(Base64Decode(bl), true);
      } else if (const char* wl = c.attribute("Wl").value(); *wl != '\0') {
        e.area = ParseRules(Base64Decode(wl), false);
      }
    }
  }
  // Joined into one string because rule parts are searched as substrings, so a part may name the
  // country, province, city or network.
  const std::string region = std::string(kCountry) + kProvince + kCity + kNet;
  auto visible = [&](const Channel& e) {
    // The use time has to reach the channel's safe level; being equal is enough.
    return e.current && !e.name.empty() && kUsedSeconds >= e.safeLevel && !Blocked(e.area, region);
  };
  // One channel per group: the first visible member.
  std::map<uint32_t, uint32_t> selected;
  for (const auto& [gid, members] : groups) {
    for (uint32_t m : members) {
      // Indexing adds nothing here, since each member was entered into the map when its group was
      // recorded.
      if (visible(channels[m])) {
        selected[gid] = m;
        break;
      }
    }
  }
  pugi::xml_document out;
  pugi::xml_node decl = out.append_child(pugi::node_declaration);
  decl.append_attribute("version").set_value("1.0");
  decl.append_attribute("encoding").set_value("GB18030");
  pugi::xml_node root = out.append_child("Channels");
  for (const auto& [id, e] : channels) {
    if (!visible(e)) continue;
    if (e.groupId != 0) {
      auto it = selected.find(e.groupId);
      // A group without a visible member has no entry in selected. For the others, only the chosen
      // ID passes.
      if (it == selected.end() || it->second != id) continue;
    }
    AddChannel(root, e);
    ++result.channels;
  }
  pugi::xml_node base = root.append_child("BaseInfo");
  // Both totals are the ones stated in the frequently-varying list, not counts of what was
  // published; result.channels holds that count.
  Number(base, "OnlineNumber", onlineTotal);
  Number(base, "ChannelNumber", channelCount);
  StringWriter w;
  // Saving as UTF-8, pugixml's native form, leaves the text bytes unconverted, so the size is that
  // of the original encoding.
  out.save(w, "", pugi::format_indent, pugi::encoding_utf8);
  result.bytes = w.out.size();
  result.ok = true;
  return result;
}

}  // namespace pipeline_bench
