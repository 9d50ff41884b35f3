#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/clock.h"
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

std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manualNow{0};
int g_timedWaiters = 0;  // guarded by K().mu

uint64_t RealNowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::atomic<uint32_t> g_nextThreadId{1};

std::map<uint32_t, std::shared_ptr<ThreadRecord>>& Registry() {
  static auto* m = Immortal(new std::map<uint32_t, std::shared_ptr<ThreadRecord>>);
  return *m;
}

// Owns the calling thread's record and removes it from the registry when the
// thread ends, so that posting to an ended thread fails.
struct ThreadSlot {
  std::shared_ptr<ThreadRecord> rec;
  ~ThreadSlot() {
    if (!rec) return;
    std::lock_guard<std::mutex> lk(K().mu);
    Registry().erase(rec->id);
  }
};
thread_local ThreadSlot t_slot;

}  // namespace

uint64_t NowMs() { return g_manual.load() ? g_manualNow.load() : RealNowMs(); }
bool ManualClockActive() { return g_manual.load(); }

ThreadRecord& CurrentThreadLocked() {
  if (!t_slot.rec) {
    auto rec = std::make_shared<ThreadRecord>();
    rec->id = g_nextThreadId.fetch_add(1);
    Registry()[rec->id] = rec;
    t_slot.rec = rec;
  }
  return *t_slot.rec;
}

void ParkIfTerminatedLocked(std::unique_lock<std::mutex>& lk) {
  ThreadRecord& me = CurrentThreadLocked();
  if (me.self && me.self->terminated) {
    for (;;) K().cv.wait(lk);
  }
}

namespace {

bool IsSignaled(const KernelObject& o) { return o.signaled; }

void Consume(KernelObject& o) {
  if (o.kind == Kind::kEvent && !o.manualReset) o.signaled = false;
}

// The one wait loop behind every wait, sleep and message wait.
uint32_t WaitImpl(uint32_t count, const Handle* handles, bool waitAll, uint32_t timeoutMs,
                  bool forMessages) {
  if (count > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
  std::vector<std::shared_ptr<KernelObject>> objs;
  objs.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto o = handles[i].Get();
    if (!o) return WAIT_FAILED;
    objs.push_back(std::move(o));
  }
  std::unique_lock<std::mutex> lk(K().mu);
  ParkIfTerminatedLocked(lk);
  ThreadRecord& me = CurrentThreadLocked();
  const bool timed = timeoutMs != INFINITE;
  const uint64_t deadline = NowMs() + (timed ? timeoutMs : 0);
  const auto realDeadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timed ? timeoutMs : 0);
  if (timed) ++g_timedWaiters;
  uint32_t result = WAIT_TIMEOUT;
  for (;;) {
    ParkIfTerminatedLocked(lk);
    if (forMessages && me.newInput) {
      me.newInput = false;
      result = WAIT_OBJECT_0 + count;
      break;
    }
    if (count > 0) {
      if (waitAll) {
        if (std::all_of(objs.begin(), objs.end(), [](auto& o) { return IsSignaled(*o); })) {
          for (auto& o : objs) Consume(*o);
          result = WAIT_OBJECT_0;
          break;
        }
      } else {
        bool done = false;
        for (uint32_t i = 0; i < count; ++i) {
          if (IsSignaled(*objs[i])) {
            Consume(*objs[i]);
            result = WAIT_OBJECT_0 + i;
            done = true;
            break;
          }
        }
        if (done) break;
      }
    }
    if (timed && NowMs() >= deadline) {
      result = WAIT_TIMEOUT;
      break;
    }
    if (!timed || ManualClockActive()) {
      K().cv.wait(lk);
    } else {
      K().cv.wait_until(lk, realDeadline);
    }
  }
  if (timed) --g_timedWaiters;
  return result;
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

uint32_t GetTickCount() { return static_cast<uint32_t>(detail::NowMs()); }
uint64_t GetTickCount64() { return detail::NowMs(); }

void UseManualClock(uint64_t startMs) {
  std::lock_guard<std::mutex> lk(K().mu);
  detail::g_manualNow.store(startMs);
  detail::g_manual.store(true);
  K().cv.notify_all();
}

void AdvanceManualClock(uint64_t ms) {
  std::lock_guard<std::mutex> lk(K().mu);
  detail::g_manualNow.fetch_add(ms);
  K().cv.notify_all();
}

void UseRealClock() {
  std::lock_guard<std::mutex> lk(K().mu);
  detail::g_manual.store(false);
  K().cv.notify_all();
}

bool IsManualClock() { return detail::g_manual.load(); }

int TimedWaiterCount() {
  std::lock_guard<std::mutex> lk(K().mu);
  return detail::g_timedWaiters;
}

// ---- Events and waits -----------------------------------------------------

Handle CreateEvent(bool manualReset, bool initialState, const char* /*name*/) {
  auto o = std::make_shared<KernelObject>();
  o->kind = detail::Kind::kEvent;
  o->manualReset = manualReset;
  o->signaled = initialState;
  return Handle(std::move(o));
}

bool SetEvent(const Handle& event) {
  auto o = event.Get();
  if (!o || o->kind != detail::Kind::kEvent) return false;
  std::lock_guard<std::mutex> lk(K().mu);
  o->signaled = true;
  K().cv.notify_all();
  return true;
}

bool ResetEvent(const Handle& event) {
  auto o = event.Get();
  if (!o || o->kind != detail::Kind::kEvent) return false;
  std::lock_guard<std::mutex> lk(K().mu);
  o->signaled = false;
  return true;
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
  auto obj = std::make_shared<KernelObject>();
  obj->kind = detail::Kind::kThread;
  auto start = std::make_shared<detail::ThreadStart>();
  start->proc = proc;
  start->arg = arg;
  start->obj = obj;
  start->id = 0;
  // Reserve the id now so that the creator knows it before the thread runs.
  auto rec = std::make_shared<detail::ThreadRecord>();
  rec->id = detail::g_nextThreadId.fetch_add(1);
  rec->self = obj;
  {
    std::lock_guard<std::mutex> lk(K().mu);
    detail::Registry()[rec->id] = rec;
  }
  try {
    std::thread t([start, rec]() {
      detail::t_slot.rec = rec;
      uint32_t code = start->proc(start->arg);
      std::unique_lock<std::mutex> lk(K().mu);
      if (!start->obj->terminated) {
        start->obj->exitCode = code;
        start->obj->signaled = true;
        K().cv.notify_all();
      }
    });
    t.detach();
  } catch (...) {
    std::lock_guard<std::mutex> lk(K().mu);
    detail::Registry().erase(rec->id);
    return Handle();
  }
  if (threadId) *threadId = rec->id;
  return Handle(std::move(obj));
}

bool GetExitCodeThread(const Handle& thread, uint32_t* exitCode) {
  auto o = thread.Get();
  if (!o || o->kind != detail::Kind::kThread || exitCode == nullptr) return false;
  std::lock_guard<std::mutex> lk(K().mu);
  *exitCode = o->signaled ? o->exitCode : STILL_ACTIVE;
  return true;
}

bool TerminateThread(const Handle& thread, uint32_t exitCode) {
  auto o = thread.Get();
  if (!o || o->kind != detail::Kind::kThread) return false;
  std::lock_guard<std::mutex> lk(K().mu);
  if (o->signaled) return true;  // already ended
  o->terminated = true;
  o->exitCode = exitCode;
  o->signaled = true;
  K().cv.notify_all();
  return true;
}

bool CheckTerminated(bool park) {
  std::unique_lock<std::mutex> lk(K().mu);
  detail::ThreadRecord& me = detail::CurrentThreadLocked();
  bool terminated = me.self && me.self->terminated;
  if (terminated && park) detail::ParkIfTerminatedLocked(lk);
  return terminated;
}

uint32_t GetCurrentThreadId() {
  std::lock_guard<std::mutex> lk(K().mu);
  return detail::CurrentThreadLocked().id;
}

void Sleep(uint32_t ms) {
  if (ms == 0) {
    CheckTerminated(true);
    std::this_thread::yield();
    return;
  }
  detail::WaitImpl(0, nullptr, false, ms, false);
}

// ---- Messages -------------------------------------------------------------

bool PostThreadMessage(uint32_t threadId, Message msg) {
  std::lock_guard<std::mutex> lk(K().mu);
  auto it = detail::Registry().find(threadId);
  if (it == detail::Registry().end()) return false;
  it->second->queue.push_back(std::move(msg));
  it->second->newInput = true;
  K().cv.notify_all();
  return true;
}

bool PeekMessage(Message* out, bool remove) {
  std::unique_lock<std::mutex> lk(K().mu);
  detail::ParkIfTerminatedLocked(lk);
  detail::ThreadRecord& me = detail::CurrentThreadLocked();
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

bool RepostThreadMessage(const Message& msg) {
  return PostThreadMessage(GetCurrentThreadId(), msg);
}

void PostQuitMessage(int exitCode) {
  Message quit;
  quit.id = kQuitMessageId;
  quit.forThread = true;
  quit.wParam = static_cast<uintptr_t>(static_cast<intptr_t>(exitCode));
  PostThreadMessage(GetCurrentThreadId(), std::move(quit));
}

}  // namespace plat
