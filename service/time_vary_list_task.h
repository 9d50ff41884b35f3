// The time-varying list's task (the programme items of each channel).
#pragma once

#include "service/fixed_list_task.h"

class CTimeVaryListTask : public CGuardedListTask {
 public:
  static constexpr uint32_t kGuardSeconds = 20;
  CTimeVaryListTask(std::string fileName, IListFetcher* fetcher, CChannelStore* store,
                    IListTaskHost* host)
      : CGuardedListTask(std::move(fileName), fetcher, store, host, kGuardSeconds) {}
  bool Parse(const char* text, size_t length) override;

 protected:
  void SignalReady() override;
};
