// The frequently-varying list's task: the clock of the service. Its item comes
// back every 2000 ms; the task refetches whenever the file-given cycle has
// elapsed, one attempt per run.
#pragma once

#include "service/list_task.h"

class CFrequentVaryListTask : public CListTask {
 public:
  CFrequentVaryListTask(std::string fileName, IListFetcher* fetcher, CChannelStore* store,
                        IListTaskHost* host)
      : CListTask(std::move(fileName), fetcher, store, host) {}

  bool Run() override;
  bool Repeats() const override { return true; }
  // Parses the list and, once its root is read, follows its stamps of the two
  // other lists: a changed stamp queues a run of that list's task (through
  // the host), an unchanged one lets the composition go ahead with what the
  // store holds (that list's ready event).
  bool Parse(const char* text, size_t length) override;

  // The cycle in force: the cycle (label current) or the idle cycle, at least
  // the minimum cycle, and at least 10 s once the task has ever succeeded.
  uint32_t EffectiveCycle() const;

 protected:
  void SignalReady() override;

 private:
  void FollowStamps(uint32_t oldFixed, uint32_t oldVary);
};
