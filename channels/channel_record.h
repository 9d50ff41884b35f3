// The descriptive fields of one channel as one list file states them. Texts
// are byte strings in the list file's own code page, held unconverted.
//
// The same fields serve the record a parser fills (ChannelRecordView, views
// into the list text; ChannelRecord, ordinary strings) and the entry the
// store keeps (whose texts live in the store's memory, see channel_entry.h):
// ChannelFields is written once for all of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

template <typename Text>
struct ChannelFields {
  ChannelFields() = default;
  // Every text with the given allocator.
  template <typename Alloc>
  explicit ChannelFields(const Alloc& a)
      : name(a),
        genreName(a),
        genreIdList(a),
        subGenreName(a),
        subGenreId(a),
        sortKey(a),
        publisherName(a),
        publisherHomepage(a),
        comment(a),
        index(a),
        url(a),
        mediaType(a),
        playerType(a),
        displayLanguage(a),
        chat(a),
        icon(a),
        adTag(a) {}

  // The numbers first, side by side, then the texts: no padding between.
  uint32_t channelId = 0;      // "ID" of the "ID" element
  uint32_t dbId = 0;           // "DBID"
  uint32_t backupId = 0;       // "BKID", never published
  uint32_t genreId = 0;        // "Genera" ID
  uint32_t genreId2 = 0;       // "Genera" ID2
  uint32_t genreId3 = 0;       // "Genera" ID3
  uint32_t genreId4 = 0;       // "Genera" ID4
  uint32_t groupId = 0;        // "Group" ID, 0 = no group
  uint32_t contentTime = 0;    // "Media" CT
  uint16_t bitRate = 0;        // "Media" Bit
  uint16_t autoFavourite = 0;  // "Pro" AutoFav
  int64_t safeLevel = 0;       // use time (seconds) needed before the channel is shown
  Text name;                   // text of "Name"
  Text genreName;              // "Genera" Name
  Text genreIdList;            // "Genera" GeneraIDS
  Text subGenreName;           // "Genera" SubName
  Text subGenreId;             // "Genera" SubID
  Text sortKey;                // "Genera" ord
  Text publisherName;          // "Pub" Name
  Text publisherHomepage;      // "Pub" Url
  Text comment;                // text of "Comment"
  Text index;                  // text of "Index"
  Text url;                    // text of "URL"
  Text mediaType;              // "Media" Type
  Text playerType;             // "Media" Player
  Text displayLanguage;        // "Pro" DisLang
  Text chat;                   // "Pro" Chat
  Text icon;                   // "Pro" Ico
  Text adTag;                  // no list element fills it; published empty

  // Every text field, in declaration order, for the merges that treat them
  // alike.
  static constexpr std::array<Text ChannelFields::*, 17> kTexts = {
      &ChannelFields::name,          &ChannelFields::genreName,
      &ChannelFields::genreIdList,   &ChannelFields::subGenreName,
      &ChannelFields::subGenreId,    &ChannelFields::sortKey,
      &ChannelFields::publisherName, &ChannelFields::publisherHomepage,
      &ChannelFields::comment,       &ChannelFields::index,
      &ChannelFields::url,           &ChannelFields::mediaType,
      &ChannelFields::playerType,    &ChannelFields::displayLanguage,
      &ChannelFields::chat,          &ChannelFields::icon,
      &ChannelFields::adTag,
  };
};

struct ChannelRecord : ChannelFields<std::string> {};

// A record whose texts are views: into the document being read, or into the
// scratch its reader decoded them into. Valid while both are.
struct ChannelRecordView : ChannelFields<std::string_view> {
  ChannelRecordView() = default;
  // The record's texts as views into it.
  explicit ChannelRecordView(const ChannelRecord& r);
};

// The texts of any of them, in the order of kTexts.
template <typename Text>
void TextsOf(const ChannelFields<Text>& r,
             std::string_view (&out)[ChannelFields<Text>::kTexts.size()]) {
  for (size_t i = 0; i < ChannelFields<Text>::kTexts.size(); ++i)
    out[i] = std::string_view(r.*ChannelFields<Text>::kTexts[i]);
}

// Every field but the texts, from one kind of record to another.
template <typename To, typename From>
void CopyNumbers(ChannelFields<To>& to, const ChannelFields<From>& from) {
  to.channelId = from.channelId;
  to.dbId = from.dbId;
  to.backupId = from.backupId;
  to.safeLevel = from.safeLevel;
  to.genreId = from.genreId;
  to.genreId2 = from.genreId2;
  to.genreId3 = from.genreId3;
  to.genreId4 = from.genreId4;
  to.groupId = from.groupId;
  to.bitRate = from.bitRate;
  to.contentTime = from.contentTime;
  to.autoFavourite = from.autoFavourite;
}

inline ChannelRecordView::ChannelRecordView(const ChannelRecord& r) {
  CopyNumbers(*this, r);
  for (size_t i = 0; i < kTexts.size(); ++i) this->*kTexts[i] = r.*ChannelRecord::kTexts[i];
}
