// A thread that looks at the list tasks every 2000 ms until all of them have
// succeeded once, and raises OnFail once when one of them is overdue.
//
// The watch list holds weak references: the monitor only ever sees live tasks,
// even after Stop has destroyed them, and a pass holds the tasks it looks at.
// The event target is shared for the same reason: Stop terminates a monitor
// that is still inside a sink's OnFail after 2 s and the host may then release
// the object, but the thread goes on once the sink returns; everything it may
// still touch (this object, the tasks of its pass, the event target) lives as
// long as the thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "channels/host_events.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"
#include "service/list_task.h"
#include "service/thread_base.h"

class CDownloadMonitor : public CThreadBase {
 public:
  static constexpr uint32_t kLookIntervalMs = 2000;

  // `events` receives OnFail; may be null.
  explicit CDownloadMonitor(std::shared_ptr<IHostEvents> events);

  // Appends a non-null task; a null one empties the list.
  void Watch(const std::shared_ptr<CListTask>& task);
  size_t WatchCount();
  // Auto-reset, signalled by Stop through StopThread.
  const plat::Handle& StopEvent() const { return stopEvent_; }

 protected:
  uint32_t ThreadWorkFunc() override;

 private:
  // One look at the watched tasks. True when the thread should end.
  bool Look();

  const std::shared_ptr<IHostEvents> events_;
  const plat::Handle stopEvent_;
  plat::Mutex watchLock_;
  std::vector<std::weak_ptr<CListTask>> watch_ GUARDED_BY(watchLock_);
};
