// The local cache folder that holds the downloaded list files.
#pragma once

#include <string>

// The cache folder, without a trailing backslash, created (each level) when
// missing: the roaming application-data folder + "\Zelvo\CLCache", or, when that
// folder is unknown, the host executable's directory + "cache". Creation errors
// are ignored; reads and writes into a missing folder fail later instead.
std::string GetCacheFolder();
