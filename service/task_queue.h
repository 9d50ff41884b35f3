// The service's queue of timed work items, run by a small pool of workers.
//
// Items wait in due-time order (key: 64-bit due time << 16 | sequence number),
// so items with the same due time run in the order they were added. While the
// queue is stopping (RequestStopAll) or joining its workers, added items are
// cancelled and destroyed at once.
//
// Pool size: SetWorkerCount(n) (clamped to 1..200) adds idle workers until the
// pool (running plus idle) holds n; a surplus removes idle workers only, so a
// pool whose running workers alone exceed n keeps them until JoinWorkers.
//
// Lock order: the queue lock may be held while a worker's control or flag lock
// is taken, never the other way round.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/sync.h"
#include "service/queue_task.h"
#include "service/task_thread.h"

class CTaskQueue {
 public:
  static constexpr uint32_t kJoining = 1u;        // state bit 0
  static constexpr uint32_t kStopRequested = 2u;  // state bit 1
  static constexpr uint32_t kMaxSequence = 0xFF00u;

  CTaskQueue() = default;
  ~CTaskQueue();
  CTaskQueue(const CTaskQueue&) = delete;
  CTaskQueue& operator=(const CTaskQueue&) = delete;

  // Takes ownership; returns the item's key, 0 for a null item.
  uint64_t AddTask(std::unique_ptr<CQueueTask> item);
  void SetWorkerCount(int32_t count);
  void RequestStopAll();
  // Waits for every worker (dispatching the calling thread's messages, or
  // with StopThread's 100 s budget), destroys them and discards the items.
  void JoinWorkers(bool dispatchMessages);
  void ClearTasks();

  // Introspection for the service and its tests.
  size_t TaskCount();
  size_t RunningWorkerCount();
  size_t IdleWorkerCount();
  uint32_t StateBits();

 private:
  friend class CTaskThread;

  // One look of a worker: the next due item (taken off the queue), or null.
  // Wakes another idle worker when more items remain.
  std::unique_ptr<CQueueTask> TakeDueTask();
  // Under lock_: starts the first idle worker that can be started.
  void StartIdleWorkerLocked() REQUIRES(lock_);

  plat::CriticalSection lock_;
  std::multimap<uint64_t, std::unique_ptr<CQueueTask>> tasks_ GUARDED_BY(lock_);
  std::vector<std::shared_ptr<CTaskThread>> idle_ GUARDED_BY(lock_);
  std::vector<std::shared_ptr<CTaskThread>> running_ GUARDED_BY(lock_);
  int32_t workerCount_ GUARDED_BY(lock_) = 0;
  uint32_t sequence_ GUARDED_BY(lock_) = 0;
  uint32_t state_ GUARDED_BY(lock_) = 0;
};
