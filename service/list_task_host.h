// What the list tasks and their queue items need from the service object
// beyond the store's service link: the current-label flag, the task queue and
// the composer. The service object implements it; tests implement it with a
// recording fake. Tasks find it through their store's service reference.
#pragma once

#include <memory>

#include "channels/service_link.h"
#include "service/queue_task.h"

class CChannelStore;

class IListTaskHost : public IChannelService {
 public:
  // The host's channel-list label is the current one (SetCurLabel).
  virtual bool IsCurLabel() const = 0;
  // Queues an item on the service's task queue (refused while stopping).
  virtual void AddQueueTask(std::unique_ptr<CQueueTask> item) = 0;
  // Composes the channel list from the store and raises OnGet.
  virtual void ComposeList(CChannelStore& store) = 0;
};
