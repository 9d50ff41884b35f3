// The base of the items the task queue runs at their due time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class CTaskThread;

class CQueueTask {
 public:
  // Due `delayMs` from now. The queue orders items by the 64-bit due time, so
  // the wrap of the 32-bit tick counter delays nothing.
  CQueueTask(const char* name, uint32_t delayMs);
  virtual ~CQueueTask() = default;
  CQueueTask(const CQueueTask&) = delete;
  CQueueTask& operator=(const CQueueTask&) = delete;

  virtual void Execute() {}
  // Called instead of Execute when the item is refused or discarded.
  virtual void Cancel() {}

  uint32_t DueTick() const { return static_cast<uint32_t>(due_); }
  uint64_t DueTime64() const { return due_; }
  const std::string& Name() const { return name_; }
  CTaskThread* Runner() const { return runner_.load(std::memory_order_relaxed); }
  void SetRunner(CTaskThread* t) { runner_.store(t, std::memory_order_relaxed); }

 private:
  uint64_t due_;
  std::string name_;
  std::atomic<CTaskThread*> runner_{nullptr};
};
