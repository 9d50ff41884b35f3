// The callback object the P2P fetcher hands to the file service with every
// "getfile" call. The file service calls it on its own thread(s) while the
// download runs. The two operations and their order are part of the binary
// contract with the file-service library, so the class has no other virtual
// members (and no virtual destructor: the file service never deletes it).
#pragma once

#include <cstdint>

class IFileServiceSink {
 public:
  // A download message. `ignored` is the file service's own value and is not
  // used. Result: true = go on, false = stop the download.
  virtual bool OnFetchMessage(uint32_t ignored, int stateCode, const char* info) = 0;
  // Bytes done of the file's total so far. Always answers true.
  virtual bool OnFetchProgress(const char* fileName, uint32_t total, uint32_t done) = 0;

 protected:
  ~IFileServiceSink() = default;
};
