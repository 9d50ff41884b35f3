// Before Start: is the sibling library that the chosen fetch path needs where
// the channel list library will look for it? The library itself only falls back
// silently (file service) or shows a message box on every fetch (download
// module); kivhost says once what is missing and how to fix it.
#pragma once

#include <string>
#include <vector>

namespace kivhost {

// "" when the sibling is found, else one plain line.
std::string CheckFileService();
// `libraryPath`: the channel list library's file (the download module is
// searched beside it and in its parent folder).
std::string CheckDownloadModule(const std::string& libraryPath);

// The three list files the library fetches for these flags, in the order its
// monitor watches them (frequently-varying, time-varying, fixed).
std::vector<std::string> ListFiles(bool vod);

}  // namespace kivhost
