// The two ways a list task obtains a list file's text.
#pragma once

#include <cstdint>
#include <string>

#include "fetch/list_buffer.h"

class IListFetcher {
 public:
  virtual ~IListFetcher() = default;
  // The decompressed text of the list file, or an empty text. An owned text
  // is the caller's; a borrowed one stays valid until the caller's next Fetch.
  virtual ListBuffer Fetch(const char* fileName) = 0;
  // The status text of the calling thread's latest Fetch on this fetcher, so that
  // overlapping fetches on different workers each see their own outcome.
  virtual std::string StatusText() = 0;
  // Bit 0: from now on only read the cached copy (P2P fetcher). Other bits ignored.
  virtual bool SetMode(uint32_t flags) = 0;
  // The text of the calling thread's latest Fetch of `fileName` parsed: keep
  // that copy as the file's last parsed one. Nothing for a fetcher without a
  // cache.
  virtual void KeepParsed(const char* /*fileName*/) {}
  // The text of the file's last copy that parsed, for when the current one
  // does not; empty when there is none. *status (may be null) gets the read
  // part of that read.
  virtual ListBuffer FetchLastParsed(const char* /*fileName*/, std::string* /*status*/) {
    return {};
  }
};
