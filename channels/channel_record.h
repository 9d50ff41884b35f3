// The descriptive fields of one channel as one list file states them. Texts
// are byte strings in the list file's own code page, held unconverted.
#pragma once

#include <cstdint>
#include <string>

struct ChannelRecord {
  uint32_t channelId = 0;  // "ID" of the "ID" element
  uint32_t dbId = 0;       // "DBID"
  uint32_t backupId = 0;   // "BKID", never published
  int64_t safeLevel = 0;   // use time (seconds) needed before the channel is shown
  std::string name;        // text of "Name"
  std::string genreName;   // "Genera" Name
  uint32_t genreId = 0;    // "Genera" ID
  uint32_t genreId2 = 0;
  uint32_t genreId3 = 0;
  uint32_t genreId4 = 0;
  std::string genreIdList;        // "Genera" GeneraIDS
  std::string subGenreName;       // "Genera" SubName
  std::string subGenreId;         // "Genera" SubID
  std::string sortKey;            // "Genera" ord
  uint32_t groupId = 0;           // "Group" ID, 0 = no group
  std::string publisherName;      // "Pub" Name
  std::string publisherHomepage;  // "Pub" Url
  std::string comment;            // text of "Comment"
  std::string index;              // text of "Index"
  std::string url;                // text of "URL"
  std::string mediaType;          // "Media" Type
  std::string playerType;         // "Media" Player
  uint16_t bitRate = 0;           // "Media" Bit
  uint32_t contentTime = 0;       // "Media" CT
  uint16_t autoFavourite = 0;     // "Pro" AutoFav
  std::string displayLanguage;    // "Pro" DisLang
  std::string chat;               // "Pro" Chat
  std::string icon;               // "Pro" Ico
  std::string adTag;              // no list element fills it; published empty
};
