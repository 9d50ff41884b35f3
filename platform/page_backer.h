// Backing pages ahead: a thread of its own backs the pages of a range
// (PrefaultPages) while its asker fills the memory before it, so that the
// system clears those pages on another processor instead of in the asker's
// page faults.
#pragma once

#include <cstddef>

#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace plat {

class PageBacker {
 public:
  PageBacker() = default;
  // Stops: no range is touched after the destructor.
  ~PageBacker() { Stop(); }
  PageBacker(const PageBacker&) = delete;
  PageBacker& operator=(const PageBacker&) = delete;

  // Starts the thread; false (Ask then does nothing) when none can be had.
  // For systems where PrefaultPages works: the askers find out from their own
  // first call.
  bool Start();
  // Backs [block, block + bytes) from now on instead of what was asked before
  // (a piece begun on that is finished). A range asked for must stay mapped
  // until the next Ask, Stop or the destructor.
  void Ask(void* block, size_t bytes);
  // Ends the thread and waits for it. Ask does nothing afterwards.
  void Stop();
  bool Running() const { return thread_.IsValid(); }

 private:
  static uint32_t Run(void* self);

  Mutex mu_;
  char* from_ GUARDED_BY(mu_) = nullptr;
  char* to_ GUARDED_BY(mu_) = nullptr;
  bool stop_ GUARDED_BY(mu_) = false;
  Handle wake_;
  Handle thread_;
};

}  // namespace plat
