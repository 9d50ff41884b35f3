// Before Start: is the sibling library that the chosen fetch path needs where
// the channel list library will look for it, are its settings ones the readers
// can hold, and which list files will the library ask for, and why? The
// library itself only falls back silently (file service) or shows a message
// box on every fetch (download module); kivhost says once what is missing and
// how to fix it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivhost {

// The longest values the readers take: the library reads a sibling's path
// into a buffer of 260 bytes (so 259 and the terminating zero), the stand-ins
// read their source into one of 2,048.
constexpr size_t kMaxSiblingPath = 259;
constexpr size_t kMaxSourceUrl = 2047;

// The prefix (POSIX: the folder that holds the registry file, system.ini and
// the Windows folder) when the platform refuses it: "" when it is usable, else
// one line with the platform's reason and what to do. With a refused prefix the
// registry reads empty and every write fails, so nothing else can be checked.
// Always "" on Windows.
std::string CheckPrefix();
// The registry file's lines that could not be read (the rest is read, but no
// change is written until the file is mended): "" when it was read whole, else
// a warning naming each and what to do. Always "" on Windows.
std::string CheckRegistryFile();

// "" when the sibling is found, else one plain line.
std::string CheckFileService();
// `libraryPath`: the channel list library's file (the download module is
// searched beside it and in its parent folder).
std::string CheckDownloadModule(const std::string& libraryPath);
// Settings of the sibling's key (HKEY_CLASSES_ROOT\`key`) that register but
// that the readers cannot hold: a library path of 260 bytes or more, a source
// URL over 2,047 bytes. "" when none, else one line naming each.
std::string CheckSettingLengths(const char* key, const char* what);

// Which list files the library asks for, and why.
struct ListChoice {
  std::vector<std::string> files;  // frequently-varying, time-varying, fixed; empty: no family
  bool vod = false;
  bool chinese = true;
  uint32_t codePage = 0;
  std::string why;  // where the code page comes from
  // "asks for the live lists channels_... : the Chinese names, because ..."
  std::string Describe() const;
  // For repeated 404s: the other set of names and the rule.
  std::string NotFoundHint() const;
};
// `startFlags` as Start reads them (bit 2 live, else bit 3 on demand).
ListChoice ChooseLists(long startFlags);

// The three list files for a family and language.
std::vector<std::string> ListFiles(bool vod, bool chinese);

}  // namespace kivhost
