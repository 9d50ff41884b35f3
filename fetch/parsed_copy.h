// The last copy of each list file that parsed, kept beside the cached file as
// "<name>.parsed". A file service stores whatever it downloaded over the
// cached file, so a list cut short or replaced by something else would leave
// a host started afterwards with nothing; this copy is what a list task reads
// when the current copy does not parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "fetch/list_buffer.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

// The copy's path for a cached list file at `cachedPath`.
std::string ParsedCopyPath(const std::string& cachedPath);

// Writes `size` bytes to a new file beside `path` created exclusively under an
// unpredictable name (never through a link planted there) and renames it over
// `path`. False, with nothing left behind, when any step fails.
bool ReplaceFileWith(const std::string& path, const void* data, size_t size);

// Remembers what each copy holds, so that an unchanged list (the frequent case)
// is not written again.
class CParsedCopies {
 public:
  // Keeps `raw` (the cached file's bytes as read) as the copy for `cachedPath`,
  // unless the copy already holds these bytes. True when the copy holds them.
  bool Keep(const std::string& cachedPath, const ListBuffer& raw);

 private:
  plat::Mutex mu_;
  std::map<std::string, std::pair<size_t, uint32_t>> kept_
      GUARDED_BY(mu_);  // path -> (size, CRC-32)
};
