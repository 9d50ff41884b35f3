// The three list-ready events (fixed, time-varying, frequently-varying),
// auto-reset: each list's task signals its own once the list is in the store
// (or the frequently-varying task for a list whose stamp did not change), and
// the composing item waits for all three at once.
#pragma once

#include "platform/sync.h"

class ListReadyEvents {
 public:
  // Fresh non-signalled events. False when one could not be created.
  bool Make();
  // Wakes every waiter and closes the events.
  void SignalAndClose();
  void Close();

  // Copies of the handles (invalid once closed).
  plat::Handle Fixed() const { return fixed_; }
  plat::Handle TimeVary() const { return timeVary_; }
  plat::Handle Frequent() const { return frequent_; }
  void SignalFixed() { plat::SetEvent(fixed_); }
  void SignalTimeVary() { plat::SetEvent(timeVary_); }
  void SignalFrequent() { plat::SetEvent(frequent_); }

 private:
  plat::Handle fixed_;
  plat::Handle timeVary_;
  plat::Handle frequent_;
};
