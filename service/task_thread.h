// A worker of the task queue: takes due items off the queue and executes them
// until it is asked to stop.
#pragma once

#include <mutex>
#include <string>

#include "service/thread_base.h"

class CTaskQueue;

class CTaskThread : public CThreadBase {
 public:
  explicit CTaskThread(CTaskQueue* owner);

  // Asks the worker to stop and cuts its current 50 ms pause short, so that a
  // stop never waits for the next look.
  void RequestStopAndWake();
  // Cuts the current 50 ms pause short, so that an item due now runs at once.
  void Wake();

  // Name of the item this worker executed last.
  std::string CurrentTaskName();

 protected:
  uint32_t ThreadWorkFunc() override;

 private:
  CTaskQueue* const owner_;
  // Paces the look for due items (50 ms waits); signalled to wake the worker.
  const plat::Handle pace_;
  plat::Mutex nameLock_;
  std::string currentTaskName_ GUARDED_BY(nameLock_);
};
