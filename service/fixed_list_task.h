// The fixed list's task (full channel descriptions and groups) and the
// time-varying list's task (programme items): one run makes up to three
// attempts and is dropped when it comes within its guard (30 s / 20 s) of the
// previous attempt.
#pragma once

#include "service/list_task.h"

// Shared run of the fixed and time-varying tasks.
class CGuardedListTask : public CListTask {
 public:
  CGuardedListTask(std::string fileName, IListFetcher* fetcher, CChannelStore* store,
                   IListTaskHost* host, uint32_t guardSeconds)
      : CListTask(std::move(fileName), fetcher, store, host), guardSeconds_(guardSeconds) {}
  bool Run() override;

 protected:
  // Fixed task: forget the previous fixed channel set before refetching.
  virtual void BeforeAttempts() {}

 private:
  const uint32_t guardSeconds_;
};

class CFixedListTask : public CGuardedListTask {
 public:
  static constexpr uint32_t kGuardSeconds = 30;
  CFixedListTask(std::string fileName, IListFetcher* fetcher, CChannelStore* store,
                 IListTaskHost* host)
      : CGuardedListTask(std::move(fileName), fetcher, store, host, kGuardSeconds) {}
  bool Parse(const char* text, size_t length) override;

 protected:
  void BeforeAttempts() override;
  void SignalReady() override;
};
