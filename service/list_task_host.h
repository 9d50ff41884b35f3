// What the list tasks and their queue items need from the service object:
// the host events, the current-label flag, the task queue, the runs of the
// fixed and time-varying tasks and the composer. The service object
// implements it and hands it to every task it makes; tests implement it with
// a recording fake.
#pragma once

#include <memory>

#include "channels/host_events.h"
#include "service/queue_task.h"

class CChannelStore;

class IListTaskHost {
 public:
  virtual ~IListTaskHost() = default;
  // The host events (never null).
  virtual IHostEvents* Events() = 0;
  // The host's channel-list label is the current one (SetCurLabel).
  virtual bool IsCurLabel() const = 0;
  // Queues an item on the service's task queue (refused while stopping).
  virtual void AddQueueTask(std::unique_ptr<CQueueTask> item) = 0;
  // Queue one run of the fixed / time-varying list task, due at once.
  virtual void QueueFixedRun() = 0;
  virtual void QueueTimeVaryRun() = 0;
  // Composes the channel list from the store and raises OnGet.
  virtual void ComposeList(CChannelStore& store) = 0;
};
