// The queue item that runs a list task once: gives up on a task that keeps
// failing, reports an overdue download, composes the channel list when all
// three lists are ready, and queues itself again for a repeating task.
#pragma once

#include "service/list_task.h"
#include "service/queue_task.h"

class CListTaskItem : public CQueueTask {
 public:
  static constexpr uint32_t kRepeatDelayMs = 2000;
  static constexpr uint32_t kReadyWaitMs = 100;
  static constexpr uint32_t kReadySliceMs = 10;
  static constexpr int32_t kGiveUpFailures = 10;

  // `task` is not owned and may be null (the item then does nothing).
  CListTaskItem(CListTask* task, uint32_t delayMs);
  void Execute() override;

  CListTask* Task() const { return task_; }

 private:
  CListTask* const task_;
};
