#include "service/task_queue.h"

#include <algorithm>
#include <new>

#include "platform/clock.h"
#include "service/service_texts.h"

namespace {

constexpr uint64_t kDueMask = (uint64_t{1} << 48) - 1;

// Cancels an item that will not run, and destroys it.
void Discard(std::unique_ptr<CQueueTask> item) {
  if (item) item->Cancel();
}

}  // namespace

CTaskQueue::~CTaskQueue() {
  // Normally the service has joined the workers already; make sure no worker
  // outlives the queue it points to.
  RequestStopAll();
  JoinWorkers(false);
  ClearTasks();
}

uint64_t CTaskQueue::AddTask(std::unique_ptr<CQueueTask> item) {
  if (!item) return 0;
  std::lock_guard<plat::CriticalSection> g(lock_);
  if (sequence_ > kMaxSequence) sequence_ = 1;
  const uint64_t due = item->DueTime64();
  const uint64_t key = ((due & kDueMask) << 16) | sequence_;
  ++sequence_;
  if (state_ != 0) {
    Discard(std::move(item));
    return key;
  }
  try {
    tasks_.emplace(key, std::move(item));
  } catch (const std::bad_alloc&) {
    Discard(std::move(item));
    return key;
  }
  const bool dueNow = plat::GetTickCount64() + 10 > due;
  if ((dueNow || running_.empty()) && !idle_.empty()) StartIdleWorkerLocked();
  // A running worker may be in its 50 ms pause: cut it short for an item due now.
  if (dueNow) {
    for (auto& w : running_) w->Wake();
  }
  return key;
}

void CTaskQueue::StartIdleWorkerLocked() {
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    if ((*it)->StartThread(svc_text::kWorkerThreadName)) {
      try {
        running_.push_back(*it);
      } catch (const std::bad_alloc&) {
        // Keep it in the idle set: it is joined from there all the same.
        return;
      }
      idle_.erase(it);
      return;
    }
  }
}

std::unique_ptr<CQueueTask> CTaskQueue::TakeDueTask() {
  std::lock_guard<plat::CriticalSection> g(lock_);
  if (tasks_.empty()) return nullptr;
  auto first = tasks_.begin();
  if ((first->first >> 16) > plat::GetTickCount64()) return nullptr;
  std::unique_ptr<CQueueTask> item = std::move(first->second);
  tasks_.erase(first);
  // More items waiting: wake another worker so they need not wait for this one.
  if (state_ == 0 && !tasks_.empty() && !idle_.empty()) StartIdleWorkerLocked();
  return item;
}

void CTaskQueue::SetWorkerCount(int32_t count) {
  std::lock_guard<plat::CriticalSection> g(lock_);
  state_ = 0;
  count = std::clamp(count, 1, 200);
  const int64_t surplus = static_cast<int64_t>(running_.size() + idle_.size()) - count;
  if (surplus > 0) {
    for (int64_t i = 0; i < surplus && !idle_.empty(); ++i) {
      std::shared_ptr<CTaskThread> w = std::move(idle_.back());
      idle_.pop_back();
      w->StopThread(nullptr, 100000);
    }
  } else if (surplus < 0) {
    // Grow the pool by the shortfall, so that it holds exactly `count`.
    for (int64_t i = 0; i < -surplus; ++i) {
      try {
        idle_.push_back(std::make_shared<CTaskThread>(this));
      } catch (const std::bad_alloc&) {
        break;
      }
    }
  }
  workerCount_ = count;
}

void CTaskQueue::RequestStopAll() {
  std::lock_guard<plat::CriticalSection> g(lock_);
  state_ |= kStopRequested;
  for (auto& w : running_) w->RequestStopAndWake();
}

void CTaskQueue::JoinWorkers(bool dispatchMessages) {
  std::vector<std::shared_ptr<CTaskThread>> running;
  std::vector<std::shared_ptr<CTaskThread>> idle;
  {
    std::lock_guard<plat::CriticalSection> g(lock_);
    state_ |= kJoining;
    running.swap(running_);
    idle.swap(idle_);
  }
  auto join = [dispatchMessages](std::vector<std::shared_ptr<CTaskThread>>& workers) {
    for (auto& w : workers) {
      w->RequestStopAndWake();  // a join without a prior stop request would never end
      if (dispatchMessages) {
        w->WaitThread(nullptr);
      } else {
        w->StopThread(nullptr, 100000);
      }
      w.reset();
    }
  };
  join(running);
  join(idle);
  ClearTasks();
  std::lock_guard<plat::CriticalSection> g(lock_);
  state_ &= ~kJoining;
}

void CTaskQueue::ClearTasks() {
  std::multimap<uint64_t, std::unique_ptr<CQueueTask>> waiting;
  {
    std::lock_guard<plat::CriticalSection> g(lock_);
    waiting.swap(tasks_);
  }
  for (auto& [key, item] : waiting) Discard(std::move(item));
}

size_t CTaskQueue::TaskCount() {
  std::lock_guard<plat::CriticalSection> g(lock_);
  return tasks_.size();
}

size_t CTaskQueue::RunningWorkerCount() {
  std::lock_guard<plat::CriticalSection> g(lock_);
  return running_.size();
}

size_t CTaskQueue::IdleWorkerCount() {
  std::lock_guard<plat::CriticalSection> g(lock_);
  return idle_.size();
}

uint32_t CTaskQueue::StateBits() {
  std::lock_guard<plat::CriticalSection> g(lock_);
  return state_;
}
