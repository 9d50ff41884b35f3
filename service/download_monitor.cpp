/*
 * Each look copies the live tasks out under the watch lock and judges them after releasing it, so
 * a slow sink never blocks Watch. The wait between looks doubles as the stop check. A stop signal,
 * an overdue task or success of all live tasks ends the thread.
 */
#include "service/download_monitor.h"

#include <new>

#include "platform/thread.h"

CDownloadMonitor::CDownloadMonitor(std::shared_ptr<IHostEvents> events)
    : events_(std::move(events)), stopEvent_(plat::CreateEvent(false, false)) {}

void CDownloadMonitor::Watch(const std::shared_ptr<CListTask>& task) {
  std::lock_guard<plat::Mutex> g(watchLock_);
  if (!task) {
    watch_.clear();
    return;
  }
  try {
    watch_.push_back(task);
  } catch (const std::bad_alloc&) {
    // Unwatched: its items still report it.
  }
}

size_t CDownloadMonitor::WatchCount() {
  std::lock_guard<plat::Mutex> g(watchLock_);
  return watch_.size();
}

uint32_t CDownloadMonitor::ThreadWorkFunc() {
  for (;;) {
    uint32_t r;
    if (stopEvent_.IsValid()) {
      r = plat::WaitForSingleObject(stopEvent_, kLookIntervalMs);
    } else {
      // No stop event: pace the looks all the same instead of spinning.
      plat::Sleep(kLookIntervalMs);
      r = plat::WAIT_TIMEOUT;
    }
    if (r == plat::WAIT_OBJECT_0) return 0;
    if (r != plat::WAIT_TIMEOUT) continue;
    if (Look()) return 0;
  }
}

bool CDownloadMonitor::Look() {
  std::vector<std::shared_ptr<CListTask>> tasks;
  {
    std::lock_guard<plat::Mutex> g(watchLock_);
    try {
      tasks.reserve(watch_.size());
      for (auto& w : watch_) {
        if (auto t = w.lock()) tasks.push_back(std::move(t));
      }
    } catch (const std::bad_alloc&) {
      return false;  // look again next time
    }
  }
  size_t succeeded = 0;
  for (auto& t : tasks) {
    if (t->everSucceeded.load(std::memory_order_relaxed)) {
      ++succeeded;
      continue;
    }
    // IsOverdue claims the report as it tests: a task already reported elsewhere gives false and
    // the pass goes on.
    if (t->IsOverdue()) {
      if (events_) events_->Fire_OnFail();
      return true;
    }
  }
  // 1 success of 2 live tasks keeps the thread running; none live gives 0 == 0 and ends it.
  return succeeded == tasks.size();
}
