#include "service/task_thread.h"

#include <cstdint>

#include "platform/crt.h"
#include "platform/thread.h"
#include "service/task_queue.h"

namespace {
plat::Handle MakePaceEvent(const void* self) {
  char name[64];
  plat::Format(name, sizeof name, "CTaskThread::ThreadWorkFunc():%x",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(self)));
  return plat::CreateEvent(true, false, name);
}
}  // namespace

CTaskThread::CTaskThread(CTaskQueue* owner) : owner_(owner), pace_(MakePaceEvent(this)) {}

void CTaskThread::RequestStopAndWake() {
  RequestStop();
  Wake();
}

void CTaskThread::Wake() {
  if (pace_.IsValid()) plat::SetEvent(pace_);
}

std::string CTaskThread::CurrentTaskName() {
  std::lock_guard<plat::Mutex> g(nameLock_);
  return currentTaskName_;
}

uint32_t CTaskThread::ThreadWorkFunc() {
  // A new run starts unsignalled (a previous run may have been woken to stop).
  if (pace_.IsValid()) plat::ResetEvent(pace_);
  for (;;) {
    std::unique_ptr<CQueueTask> item = owner_->TakeDueTask();
    if (!item) {
      // Checked before the pause too: a stop requested before this thread
      // reset its pace event must not wait for a look that never comes.
      if (IsStopRequested()) break;
      if (pace_.IsValid()) {
        plat::WaitForSingleObject(pace_, 50);
      } else {
        plat::Sleep(50);
      }
      if (IsStopRequested()) break;
      // Woken (or timed out): look again. A stop request is set before its
      // wake, so resetting here never loses one.
      if (pace_.IsValid()) plat::ResetEvent(pace_);
      continue;
    }
    item->SetRunner(this);
    try {
      {
        std::lock_guard<plat::Mutex> g(nameLock_);
        currentTaskName_ = item->Name();
      }
      item->Execute();
    } catch (...) {
      // An item must not take its worker down with it.
    }
    item.reset();
    // Terminated while the item ran: the queue may be gone; never look at it
    // again (the stop request StopThread leaves set says the same).
    if (IsStopRequested() || plat::CheckTerminated(false)) break;
  }
  return 0;
}
