// The peer pipeline the library is measured against: zlib gunzips each file,
// pugixml parses it, the same fields are read into maps, the visible channels
// (current, named, safe level, area lists, one per group) are built into a
// pugixml document and saved into a string.
#pragma once

#include <cstddef>
#include <string>

namespace pipeline_bench {

struct PeerResult {
  bool ok = false;
  size_t channels = 0;  // published
  size_t bytes = 0;     // of the saved list
};

// Reads the three files of `dir` (pipeline_lists.h names).
PeerResult RunPeerPipeline(const std::string& dir);

}  // namespace pipeline_bench
