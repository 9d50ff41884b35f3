// The two ways a list task obtains a list file's text.
#pragma once

#include <cstdint>
#include <string>

class IListFetcher {
 public:
  virtual ~IListFetcher() = default;
  // Returns the NUL-terminated, decompressed text of the list file, or null.
  // *callerFrees is set by the fetcher: true = the caller owns the buffer and
  // releases it with std::free once parsed; false = the fetcher owns it and it
  // stays valid until the caller's next Fetch.
  virtual char* Fetch(const char* fileName, bool* callerFrees) = 0;
  // The status text of the calling thread's latest Fetch on this fetcher, so that
  // overlapping fetches on different workers each see their own outcome.
  virtual std::string StatusText() = 0;
  // Bit 0: from now on only read the cached copy (P2P fetcher). Other bits ignored.
  virtual bool SetMode(uint32_t flags) = 0;
};
