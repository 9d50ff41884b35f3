/*
 * Implements events, threads, thread messages, waits and the tick clock on one process-wide lock
 * and condition variable, reached through K(). Setting an event, ending a thread or posting a
 * message changes state under that lock and then wakes the waiters, which recheck their own
 * conditions in WaitLoop. Tick reads and waits with a finite timeout go to the installed ClockHook
 * when there is one, while infinite waits go straight to SystemWait. Termination is cooperative:
 * the thread object counts as ended at once, but the thread itself stops only at its next call
 * that parks.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/clock_hook.h"
#include "platform/immortal.h"
#include "platform/posix/kernel_internal.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace plat {
namespace detail {

Kernel& K() {
  static Kernel* k = Immortal(new Kernel);  // never destroyed: threads may outlive statics
  return *k;
}

namespace {

uint64_t RealNowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::atomic<uint32_t> g_nextThreadId{1};

std::map<uint32_t, std::shared_ptr<ThreadRecord>>& Registry() REQUIRES(K().mu) {
  static auto* m = Immortal(new std::map<uint32_t, std::shared_ptr<ThreadRecord>>);
  return *m;
}

// Owns the calling thread's record and removes it from the registry when the
// thread ends, so that posting to an ended thread fails.
struct ThreadSlot {
  std::shared_ptr<ThreadRecord> rec;
  ~ThreadSlot() {
    if (!rec) return;
    KernelLock lk;
    Registry().erase(rec->id);
  }
};
thread_local ThreadSlot t_slot;

}  // namespace

// The caller holds the kernel lock, since the registry may change here. Threads from CreateThread
// arrive with their slot filled; others, such as the main thread, get a record and an id on first
// use.
ThreadRecord& CurrentThreadLocked() {
  if (!t_slot.rec) {
    auto rec = std::make_shared<ThreadRecord>();
    rec->id = g_nextThreadId.fetch_add(1);
    Registry()[rec->id] = rec;
    t_slot.rec = rec;
  }
  return *t_slot.rec;
}

void ParkIfTerminatedLocked(KernelLock& lk) {
  ThreadRecord& me = CurrentThreadLocked();
  if (me.self && me.self->terminated) {
    // Never returns: each notification wakes the thread only to wait again. Its stack is not
    // unwound, so its callers' destructors do not run.
    for (;;) lk.Wait();
  }
}

namespace {

bool IsSignaled(const KernelObject& o) REQUIRES(K().mu) { return o.signaled; }

// An auto-reset event is used up by the wait it satisfies. Manual-reset events and ended threads
// stay signaled for later waits.
void Consume(KernelObject& o) REQUIRES(K().mu) {
  if (o.kind == Kind::kEvent && !o.manualReset) o.signaled = false;
}

// The system's wait: every wait, sleep and message wait is this loop on the
// layer's one lock and condition variable.
uint32_t WaitLoop(const std::vector<std::shared_ptr<KernelObject>>& objs, bool waitAll,
                  bool forMessages, const KernelObject* wake, uint32_t ms) {
  const uint32_t count = static_cast<uint32_t>(objs.size());
  KernelLock lk;
  ParkIfTerminatedLocked(lk);
  ThreadRecord& me = CurrentThreadLocked();
  const bool timed = ms != INFINITE;
  // Fixed once before the loop, so wakeups meant for other threads do not lengthen the wait.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timed ? ms : 0);
  for (;;) {
    ParkIfTerminatedLocked(lk);
    // Tests for input posted since the last peek or message wait, not for a non-empty queue. With
    // two handles it returns WAIT_OBJECT_0 + 2, ahead of any signaled object.
    if (forMessages && me.newInput) {
      me.newInput = false;
      return WAIT_OBJECT_0 + count;
    }
    if (count > 0) {
      if (waitAll) {
        // Nothing is consumed until all objects are signaled in the same pass, so a thread waiting
        // for two auto-reset events never takes one while still lacking the other.
        if (std::all_of(objs.begin(), objs.end(),
                        [](auto& o) REQUIRES(K().mu) { return IsSignaled(*o); })) {
          for (auto& o : objs) Consume(*o);
          return WAIT_OBJECT_0;
        }
      } else {
        for (uint32_t i = 0; i < count; ++i) {
          if (IsSignaled(*objs[i])) {
            Consume(*objs[i]);
            return WAIT_OBJECT_0 + i;
          }
        }
      }
    }
    // Checked after the objects, so a satisfied wait wins over a wake, and the wake object is not
    // consumed. The deadline comes last, which lets a timeout of 0 still test everything once.
    if (wake != nullptr && IsSignaled(*wake)) return WAIT_WOKEN;
    if (!timed) {
      lk.Wait();
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return WAIT_TIMEOUT;
    } else {
      lk.WaitUntil(deadline);
    }
  }
}

uint32_t WaitImpl(uint32_t count, const Handle* handles, bool waitAll, uint32_t timeoutMs,
                  bool forMessages) {
  const TimedWait w{count, handles, waitAll, forMessages, timeoutMs, 0};
  if (timeoutMs != INFINITE) {
    if (ClockHook* hook = GetClockHook()) {
      // A terminated thread is parked before the hook counts its wait.
      CheckTerminated(true);
      TimedWait hooked = w;
      hooked.threadId = GetCurrentThreadId();
      return hook->Wait(hooked);
    }
  }
  return SystemWait(w, Handle(), timeoutMs);
}

struct ThreadStart {
  ThreadProc proc;
  void* arg;
  std::shared_ptr<KernelObject> obj;
  uint32_t id;
};

}  // namespace
}  // namespace detail

using detail::K;
using detail::KernelObject;

// ---- Clock ----------------------------------------------------------------

uint64_t GetTickCount64() {
  if (ClockHook* hook = GetClockHook()) return hook->NowMs();
  return detail::RealNowMs();
}
// Keeps the low 32 bits, so the count wraps to 0 after 4294967296 ms, about 49.7 days.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

// ---- Events and waits -----------------------------------------------------

Handle CreateEvent(bool manualReset, bool initialState, const char* /*name*/) {
  return Handle(std::make_shared<KernelObject>(detail::Kind::kEvent, manualReset, initialState));
}

bool SetEvent(const Handle& event) {
  auto o = event.Get();
  if (!o || o->kind != detail::Kind::kEvent) return false;
  detail::KernelLock lk;
  o->signaled = true;
  // All waiters share one condition variable, so waking just one could pick a thread waiting for
  // something else. An auto-reset event still releases a single waiter, the first to retake the
  // lock and consume it.
  K().cv.notify_all();
  return true;
}

bool ResetEvent(const Handle& event) {
  auto o = event.Get();
  if (!o || o->kind != detail::Kind::kEvent) return false;
  detail::KernelLock lk;
  o->signaled = false;
  return true;
}

// The limit is ms, not w.timeoutMs. The shared pointers gathered here keep the objects alive for
// the whole wait, and one empty handle fails the call before it blocks.
uint32_t SystemWait(const TimedWait& w, const Handle& wake, uint32_t ms) {
  if (w.count > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
  std::vector<std::shared_ptr<KernelObject>> objs;
  objs.reserve(w.count);
  for (uint32_t i = 0; i < w.count; ++i) {
    auto o = w.handles[i].Get();
    if (!o) return WAIT_FAILED;
    objs.push_back(std::move(o));
  }
  const auto wakeObj = wake.Get();
  return detail::WaitLoop(objs, w.waitAll, w.forMessages, wakeObj.get(), ms);
}

uint32_t WaitForSingleObject(const Handle& h, uint32_t timeoutMs) {
  return detail::WaitImpl(1, &h, false, timeoutMs, false);
}

uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                uint32_t timeoutMs) {
  if (count == 0 || handles == nullptr) return WAIT_FAILED;
  return detail::WaitImpl(count, handles, waitAll, timeoutMs, false);
}

uint32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                   uint32_t timeoutMs, uint32_t /*wakeMask*/) {
  if (count > 0 && handles == nullptr) return WAIT_FAILED;
  return detail::WaitImpl(count, handles, waitAll, timeoutMs, true);
}

// ---- Threads --------------------------------------------------------------

Handle CreateThread(ThreadProc proc, void* arg, uint32_t* threadId) {
  if (proc == nullptr) return Handle();
  auto obj = std::make_shared<KernelObject>(detail::Kind::kThread);
  auto start = std::make_shared<detail::ThreadStart>();
  start->proc = proc;
  start->arg = arg;
  start->obj = obj;
  start->id = 0;
  // Reserve the id now so that the creator knows it before the thread runs.
  auto rec = std::make_shared<detail::ThreadRecord>();
  rec->id = detail::g_nextThreadId.fetch_add(1);
  rec->self = obj;
  obj->threadId = rec->id;
  {
    detail::KernelLock lk;
    // Registered before the thread starts, so the creator can post to the id at once; messages
    // queue in the record until the thread reads them.
    detail::Registry()[rec->id] = rec;
  }
  try {
    std::thread t([start, rec]() {
      // Without this the thread would get a second record and id on first use. The slot is
      // destroyed after this function returns, so the handle can be signaled briefly before posts
      // to the id begin to fail.
      detail::t_slot.rec = rec;
      uint32_t code = start->proc(start->arg);
      detail::KernelLock lk;
      // If TerminateThread came first, its exit code stands and the proc's result is dropped.
      if (!start->obj->terminated) {
        start->obj->exitCode = code;
        start->obj->signaled = true;
        K().cv.notify_all();
      }
    });
    t.detach();
  } catch (...) {
    detail::KernelLock lk;
    detail::Registry().erase(rec->id);
    return Handle();
  }
  if (threadId) *threadId = rec->id;
  return Handle(std::move(obj));
}

bool GetExitCodeThread(const Handle& thread, uint32_t* exitCode) {
  auto o = thread.Get();
  if (!o || o->kind != detail::Kind::kThread || exitCode == nullptr) return false;
  detail::KernelLock lk;
  *exitCode = o->signaled ? o->exitCode : STILL_ACTIVE;
  return true;
}

// Waiters on the handle are released immediately, though the thread may run on until it next
// waits, sleeps or peeks. A second call succeeds and keeps the first exit code.
bool TerminateThread(const Handle& thread, uint32_t exitCode) {
  auto o = thread.Get();
  if (!o || o->kind != detail::Kind::kThread) return false;
  {
    detail::KernelLock lk;
    if (o->signaled) return true;  // already ended
    o->terminated = true;
    o->exitCode = exitCode;
    o->signaled = true;
    K().cv.notify_all();
  }
  // Outside the kernel lock: the hook's own lock is taken before it.
  if (ClockHook* hook = GetClockHook()) hook->ThreadTerminated(o->threadId);
  return true;
}

// With park set, this returns only for a thread that is not terminated; without it, the state is
// just reported.
bool CheckTerminated(bool park) {
  detail::KernelLock lk;
  detail::ThreadRecord& me = detail::CurrentThreadLocked();
  bool terminated = me.self && me.self->terminated;
  if (terminated && park) detail::ParkIfTerminatedLocked(lk);
  return terminated;
}

uint32_t GetCurrentThreadId() {
  detail::KernelLock lk;
  return detail::CurrentThreadLocked().id;
}

void Sleep(uint32_t ms) {
  if (ms == 0) {
    CheckTerminated(true);
    std::this_thread::yield();
    return;
  }
  // A wait on no objects can end only by its timeout.
  detail::WaitImpl(0, nullptr, false, ms, false);
}

// ---- Messages -------------------------------------------------------------

bool PostThreadMessage(uint32_t threadId, Message msg) {
  detail::KernelLock lk;
  auto it = detail::Registry().find(threadId);
  if (it == detail::Registry().end()) return false;
  it->second->queue.push_back(std::move(msg));
  it->second->newInput = true;
  K().cv.notify_all();
  return true;
}

bool PeekMessage(Message* out, bool remove) {
  detail::KernelLock lk;
  detail::ParkIfTerminatedLocked(lk);
  detail::ThreadRecord& me = detail::CurrentThreadLocked();
  // Cleared even when messages remain. If two are queued and one is removed, a following message
  // wait blocks until a new post, so drain the queue before waiting.
  me.newInput = false;
  if (me.queue.empty()) return false;
  if (out) {
    *out = me.queue.front();
    out->forThread = !out->call;
  }
  if (remove) me.queue.pop_front();
  return true;
}

void DispatchMessage(const Message& msg) {
  if (msg.call) msg.call();
}

// The message goes behind those already queued and marks new input, so the next message wait
// returns at once.
bool RepostThreadMessage(const Message& msg) {
  return PostThreadMessage(GetCurrentThreadId(), msg);
}

void PostQuitMessage(int exitCode) {
  Message quit;
  quit.id = kQuitMessageId;
  quit.forThread = true;
  // Widening through intptr_t keeps the sign: -1 becomes all one bits and converts back to -1.
  quit.wParam = static_cast<uintptr_t>(static_cast<intptr_t>(exitCode));
  PostThreadMessage(GetCurrentThreadId(), std::move(quit));
}

}  // namespace plat
