#include "service/thread_base.h"

#include <new>
#include <vector>

#include "platform/thread.h"

CThreadBase::CThreadBase() = default;

CThreadBase::~CThreadBase() = default;

uint32_t CThreadBase::StartRoutine(void* arg) {
  // The thread holds its own reference to the object for as long as it runs.
  std::shared_ptr<CThreadBase> self;
  {
    std::unique_ptr<std::shared_ptr<CThreadBase>> holder(
        static_cast<std::shared_ptr<CThreadBase>*>(arg));
    self = std::move(*holder);
  }
  uint32_t result = 0;
  if (self) {
    self->begun_.store(true, std::memory_order_relaxed);
    result = self->ThreadWorkFunc();
  }
  return result;
}

bool CThreadBase::StartThread(const char* name) {
  std::lock_guard<plat::CriticalSection> g(controlLock_);
  try {
    if (name != nullptr) {
      std::lock_guard<plat::Mutex> n(nameLock_);
      name_ = name;
    }
    if (IsRunningLocked()) return false;
    std::shared_ptr<CThreadBase> self = weak_from_this().lock();
    if (!self) return false;  // not owned through shared_ptr: refuse
    {
      std::lock_guard<plat::Mutex> f(flagLock_);
      stopRequested_ = false;
    }
    auto holder = std::make_unique<std::shared_ptr<CThreadBase>>(std::move(self));
    uint32_t id = 0;
    plat::Handle h = plat::CreateThread(&CThreadBase::StartRoutine, holder.get(), &id);
    if (!h.IsValid()) return false;
    holder.release();  // now owned by the new thread's start routine
    threadId_.store(id, std::memory_order_relaxed);
    thread_ = std::move(h);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CThreadBase::IsRunning() {
  std::lock_guard<plat::CriticalSection> g(controlLock_);
  return IsRunningLocked();
}

bool CThreadBase::IsRunningLocked() {
  if (!thread_.IsValid()) return false;
  if (!begun_.load(std::memory_order_relaxed)) return true;
  uint32_t code = 0;
  if (!plat::GetExitCodeThread(thread_, &code)) return false;
  return code == plat::STILL_ACTIVE;
}

void CThreadBase::CloseHandleLocked() { thread_.Close(); }

bool CThreadBase::StopThread(const plat::Handle* event, int32_t timeoutMs) {
  std::lock_guard<plat::CriticalSection> g(controlLock_);
  const bool hadThread = thread_.IsValid();
  int64_t budget = timeoutMs > 0 ? timeoutMs : 0x5FFFFFFF;
  bool result = true;
  for (;;) {
    if (!IsRunningLocked()) break;
    if (event != nullptr && event->IsValid()) plat::SetEvent(*event);
    budget -= 100;
    if (plat::WaitForSingleObject(thread_, 100) != plat::WAIT_TIMEOUT) break;
    if (budget > 0) continue;
    plat::TerminateThread(thread_, kTerminatedExitCode);
    result = false;
    break;
  }
  {
    // A thread that ended is asked nothing any more. A terminated one may
    // still be running on (inside a host's sink, or an item that has not
    // returned yet): its stop request is set for good, so that it ends at its
    // next look instead of going back to an owner that may be gone by then.
    // Only a call that saw the thread end by itself clears the request; one
    // that finds no thread (its handle was closed at the termination) leaves
    // it as it is.
    std::lock_guard<plat::Mutex> f(flagLock_);
    if (!result) {
      stopRequested_ = true;
    } else if (hadThread) {
      stopRequested_ = false;
    }
  }
  CloseHandleLocked();
  return result;
}

void CThreadBase::WaitThread(const plat::Handle* event) {
  std::lock_guard<plat::CriticalSection> g(controlLock_);
  const bool hadThread = thread_.IsValid();
  if (IsRunningLocked()) {
    // Window messages (and this layer's posted calls) are dispatched while
    // waiting; messages posted to the thread itself have no window to go to
    // and belong to the caller's own loop (WM_QUIT among them), so they are
    // kept and posted again, in their order, once the thread has ended.
    std::vector<plat::Message> kept;
    auto pump = [&kept] {
      plat::Message msg;
      while (plat::PeekMessage(&msg, true)) {
        if (msg.forThread) {
          try {
            kept.push_back(std::move(msg));
            continue;
          } catch (const std::bad_alloc&) {
            // Cannot be kept: it goes the way of the others.
          }
        }
        plat::DispatchMessage(msg);
      }
    };
    for (;;) {
      if (event != nullptr && event->IsValid()) plat::SetEvent(*event);
      pump();
      uint32_t r = plat::MsgWaitForMultipleObjects(1, &thread_, false, 100, plat::QS_ALLINPUT);
      if (r == plat::WAIT_OBJECT_0 + 1 || r == plat::WAIT_TIMEOUT) continue;
      break;
    }
    pump();  // what came meanwhile goes before the kept ones would
    for (const plat::Message& msg : kept) plat::RepostThreadMessage(msg);
    if (event != nullptr && event->IsValid()) plat::ResetEvent(*event);
  }
  CloseHandleLocked();
  // As in StopThread: no thread to wait for (a terminated one's handle is
  // closed) leaves its stop request set.
  std::lock_guard<plat::Mutex> f(flagLock_);
  if (hadThread) stopRequested_ = false;
}

void CThreadBase::RequestStop() {
  std::lock_guard<plat::Mutex> f(flagLock_);
  stopRequested_ = true;
}

bool CThreadBase::IsStopRequested() {
  std::lock_guard<plat::Mutex> f(flagLock_);
  return stopRequested_;
}

std::string CThreadBase::Name() {
  std::lock_guard<plat::Mutex> n(nameLock_);
  return name_;
}
