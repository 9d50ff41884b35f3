// Events, waits, threads, message queues and the clock on the system's own
// objects. The manual clock of the tests is layered on top: a timed wait under
// it is a loop of real waits, woken also by every move of the clock, that ends
// when the objects are signalled or the manual clock has passed the wait's
// deadline.
#include <process.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/immortal.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/win32_headers.h"

namespace plat {
namespace detail {

enum class Kind { kEvent, kThread };

struct KernelObject {
  KernelObject(Kind k, HANDLE handle) : kind(k), h(handle) {}
  ~KernelObject() {
    if (h != nullptr) ::CloseHandle(h);
  }
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  Kind kind;
  HANDLE h;
};

}  // namespace detail

namespace {

using detail::KernelObject;
using detail::Kind;

std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manualNow{0};

// Threads in a timed wait, by thread id. A thread terminated inside a wait
// never leaves it by itself; TerminateThread drops its entry.
// Each thread is in at most one wait at a time.
struct WaiterEntry {
  bool manual;        // the deadline is on the manual clock
  uint64_t deadline;  // ms of that clock
};
std::mutex g_waitersMu;
std::map<DWORD, WaiterEntry>& TimedWaiters() {
  static auto* m =
      Immortal(new std::map<DWORD, WaiterEntry>);  // never destroyed: threads outlive statics
  return *m;
}

// The platform's own thread messages: lParam carries a Message the poster gave
// up, which the receiving PeekMessage takes over.
constexpr UINT kPlatformMessage = WM_APP + 0x3A0;

uint64_t NowMs() { return g_manual.load() ? g_manualNow.load() : ::GetTickCount64(); }

// A thread has a message queue once it has called into the window system.
void EnsureMessageQueue() {
  thread_local bool made = false;
  if (made) return;
  MSG m;
  ::PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  made = true;
}

struct TimedWaiter {
  TimedWaiter(bool timed, bool manual, uint64_t deadline) : timed_(timed) {
    if (!timed_) return;
    std::lock_guard<std::mutex> lk(g_waitersMu);
    try {
      TimedWaiters()[::GetCurrentThreadId()] = WaiterEntry{manual, deadline};
    } catch (...) {
      timed_ = false;  // out of memory: the wait runs, uncounted
    }
  }
  ~TimedWaiter() {
    if (!timed_) return;
    std::lock_guard<std::mutex> lk(g_waitersMu);
    TimedWaiters().erase(::GetCurrentThreadId());
  }
  TimedWaiter(const TimedWaiter&) = delete;
  TimedWaiter& operator=(const TimedWaiter&) = delete;
  bool timed_;
};

// One real wait of at most `ms`.
DWORD WaitOnce(DWORD count, const HANDLE* hs, bool waitAll, DWORD ms, bool forMessages) {
  if (forMessages) {
    return ::MsgWaitForMultipleObjectsEx(count, hs, ms, QS_ALLINPUT, waitAll ? MWMO_WAITALL : 0);
  }
  if (count == 0) {
    ::Sleep(ms);
    return plat::WAIT_TIMEOUT;
  }
  return ::WaitForMultipleObjects(count, hs, waitAll ? TRUE : FALSE, ms);
}

// The manual clock's "it moved" signal: a manual-reset event per clock
// position. AdvanceManualClock signals the current one and puts a fresh one in
// its place, so a waiter that took the event before looking at the clock is
// woken by any later move.
std::mutex g_clockMu;
std::shared_ptr<KernelObject>& ClockMovedLocked() {
  static auto* ev = Immortal(new std::shared_ptr<KernelObject>);  // never destroyed
  if (!*ev) {
    *ev =
        std::make_shared<KernelObject>(Kind::kEvent, ::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  }
  return *ev;
}
std::shared_ptr<KernelObject> ClockMoved() {
  std::lock_guard<std::mutex> lk(g_clockMu);
  return ClockMovedLocked();
}

uint32_t Result(DWORD r) { return r == WAIT_FAILED ? plat::WAIT_FAILED : static_cast<uint32_t>(r); }

// A timed wait on the manual clock: real waits that also wake when the clock
// moves, until the objects are signalled or the clock has reached `deadline`.
uint32_t ManualClockWait(std::vector<HANDLE>& hs, bool waitAll, uint64_t deadline,
                         bool forMessages) {
  const DWORD count = static_cast<DWORD>(hs.size());
  const DWORD limit = forMessages ? MAXIMUM_WAIT_OBJECTS - 1 : MAXIMUM_WAIT_OBJECTS;
  for (;;) {
    auto moved = ClockMoved();
    DWORD r = WaitOnce(count, hs.data(), waitAll, 0, forMessages);
    if (r != static_cast<DWORD>(plat::WAIT_TIMEOUT)) return Result(r);
    if (NowMs() >= deadline) return plat::WAIT_TIMEOUT;
    if (!g_manual.load()) {
      // Back on the real clock: the rest of the wait runs on it.
      const uint64_t now = NowMs();
      return Result(WaitOnce(count, hs.data(), waitAll,
                             static_cast<DWORD>(deadline > now ? deadline - now : 0), forMessages));
    }
    if (waitAll || count + 1 > limit) {
      // The clock's event cannot join a wait-all (or a full set): wait for the
      // clock alone, briefly, and look at the objects again.
      if (::WaitForSingleObject(moved->h, 1) == WAIT_FAILED) ::Sleep(1);
      continue;
    }
    hs.push_back(moved->h);
    r = WaitOnce(count + 1, hs.data(), false, 50, forMessages);
    hs.pop_back();
    if (r == WAIT_OBJECT_0 + count) continue;  // the clock moved
    if (forMessages && r == WAIT_OBJECT_0 + count + 1) return WAIT_OBJECT_0 + count;  // input
    if (r == static_cast<DWORD>(plat::WAIT_TIMEOUT)) continue;
    return Result(r);
  }
}

// The one wait behind every wait, sleep and message wait.
uint32_t WaitImpl(uint32_t count, const Handle* handles, bool waitAll, uint32_t timeoutMs,
                  bool forMessages) {
  const uint32_t limit = forMessages ? plat::MAXIMUM_WAIT_OBJECTS - 1 : plat::MAXIMUM_WAIT_OBJECTS;
  if (count > limit) return plat::WAIT_FAILED;
  std::vector<std::shared_ptr<KernelObject>> objs;
  std::vector<HANDLE> hs;
  objs.reserve(count);
  hs.reserve(count + 1);
  for (uint32_t i = 0; i < count; ++i) {
    auto o = handles[i].Get();
    if (!o) return plat::WAIT_FAILED;
    hs.push_back(o->h);
    objs.push_back(std::move(o));
  }
  if (forMessages) EnsureMessageQueue();
  const bool timed = timeoutMs != plat::INFINITE;
  // The deadline is fixed before the wait is counted: a test that advances the
  // manual clock once it sees the waiter counted moves it past this start.
  const uint64_t deadline = NowMs() + timeoutMs;
  const bool manual = g_manual.load();
  TimedWaiter counted(timed, manual, deadline);
  if (!timed || !manual) {
    return Result(WaitOnce(count, hs.data(), waitAll, timeoutMs, forMessages));
  }
  return ManualClockWait(hs, waitAll, deadline, forMessages);
}

struct ThreadStart {
  ThreadProc proc;
  void* arg;
  HANDLE queueReady;  // set (and closed) once the thread has its message queue
};

unsigned __stdcall ThreadTrampoline(void* p) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(p));
  EnsureMessageQueue();  // others may post to this thread from its first moment
  ::SetEvent(start->queueReady);
  ::CloseHandle(start->queueReady);
  return start->proc(start->arg);
}

}  // namespace

// ---- Clock ----------------------------------------------------------------

uint32_t GetTickCount() { return static_cast<uint32_t>(NowMs()); }
uint64_t GetTickCount64() { return NowMs(); }

namespace {
// Wakes every manual-clock wait to look at the clock again.
void ClockHasMoved() {
  std::lock_guard<std::mutex> lk(g_clockMu);
  auto& ev = ClockMovedLocked();
  ::SetEvent(ev->h);
  ev = std::make_shared<KernelObject>(Kind::kEvent, ::CreateEventA(nullptr, TRUE, FALSE, nullptr));
}
}  // namespace

void UseManualClock(uint64_t startMs) {
  g_manualNow.store(startMs);
  g_manual.store(true);
  ClockHasMoved();
}

void AdvanceManualClock(uint64_t ms) {
  const uint64_t now = g_manualNow.fetch_add(ms) + ms;
  ClockHasMoved();
  // As with a condition variable, the waits the move ended have left by the
  // time the mover goes on: wait (bounded) until no manual-clock waiter is
  // still inside a wait whose deadline has passed.
  const ULONGLONG giveUp = ::GetTickCount64() + 1000;
  for (;;) {
    bool due = false;
    {
      std::lock_guard<std::mutex> lk(g_waitersMu);
      for (const auto& entry : TimedWaiters()) {
        if (entry.first != ::GetCurrentThreadId() && entry.second.manual &&
            entry.second.deadline <= now) {
          due = true;
          break;
        }
      }
    }
    if (!due || ::GetTickCount64() >= giveUp) break;
    ::Sleep(0);
  }
}

void UseRealClock() {
  g_manual.store(false);
  ClockHasMoved();
}

bool IsManualClock() { return g_manual.load(); }

int TimedWaiterCount() {
  std::lock_guard<std::mutex> lk(g_waitersMu);
  return static_cast<int>(TimedWaiters().size());
}

// ---- Events and waits -----------------------------------------------------

Handle CreateEvent(bool manualReset, bool initialState, const char* /*name*/) {
  HANDLE h =
      ::CreateEventA(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
  if (h == nullptr) return Handle();
  return Handle(std::make_shared<KernelObject>(Kind::kEvent, h));
}

bool SetEvent(const Handle& event) {
  auto o = event.Get();
  return o && o->kind == Kind::kEvent && ::SetEvent(o->h) != 0;
}

bool ResetEvent(const Handle& event) {
  auto o = event.Get();
  return o && o->kind == Kind::kEvent && ::ResetEvent(o->h) != 0;
}

uint32_t WaitForSingleObject(const Handle& h, uint32_t timeoutMs) {
  return WaitImpl(1, &h, false, timeoutMs, false);
}

uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                uint32_t timeoutMs) {
  if (count == 0 || handles == nullptr) return WAIT_FAILED;
  return WaitImpl(count, handles, waitAll, timeoutMs, false);
}

uint32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                   uint32_t timeoutMs, uint32_t /*wakeMask*/) {
  if (count > 0 && handles == nullptr) return WAIT_FAILED;
  return WaitImpl(count, handles, waitAll, timeoutMs, true);
}

// ---- Threads --------------------------------------------------------------

Handle CreateThread(ThreadProc proc, void* arg, uint32_t* threadId) {
  if (proc == nullptr) return Handle();
  // The thread signals and closes its copy of the event; the creator waits on
  // its own.
  HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) return Handle();
  HANDLE threadsCopy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ready, ::GetCurrentProcess(), &threadsCopy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    ::CloseHandle(ready);
    return Handle();
  }
  // Everything the handle needs is allocated before the thread starts: nothing
  // may fail once it runs with the caller's argument.
  std::shared_ptr<KernelObject> obj;
  std::unique_ptr<ThreadStart> start;
  try {
    obj = std::make_shared<KernelObject>(Kind::kThread, nullptr);
    start = std::make_unique<ThreadStart>(ThreadStart{proc, arg, threadsCopy});
  } catch (...) {
    ::CloseHandle(threadsCopy);
    ::CloseHandle(ready);
    return Handle();
  }
  unsigned id = 0;
  // The runtime library's thread creation, so that the runtime is set up for
  // the new thread.
  uintptr_t h = ::_beginthreadex(nullptr, 0, ThreadTrampoline, start.get(), 0, &id);
  if (h == 0) {
    ::CloseHandle(threadsCopy);
    ::CloseHandle(ready);
    return Handle();
  }
  start.release();  // the thread owns it now
  // A message posted to the id as soon as this returns must find the queue.
  HANDLE both[2] = {ready, reinterpret_cast<HANDLE>(h)};
  ::WaitForMultipleObjects(2, both, FALSE, 5000);
  ::CloseHandle(ready);
  if (threadId) *threadId = id;
  obj->h = reinterpret_cast<HANDLE>(h);
  return Handle(std::move(obj));
}

bool GetExitCodeThread(const Handle& thread, uint32_t* exitCode) {
  auto o = thread.Get();
  if (!o || o->kind != Kind::kThread || exitCode == nullptr) return false;
  DWORD code = 0;
  if (!::GetExitCodeThread(o->h, &code)) return false;
  *exitCode = code;
  return true;
}

bool TerminateThread(const Handle& thread, uint32_t exitCode) {
  auto o = thread.Get();
  if (!o || o->kind != Kind::kThread) return false;
  if (::WaitForSingleObject(o->h, 0) == WAIT_OBJECT_0) return true;  // already ended
  const DWORD id = ::GetThreadId(o->h);
  if (!::TerminateThread(o->h, exitCode)) return false;
  // The system ends the thread asynchronously; wait (bounded) until it has,
  // so that the handle is signalled and the exit code is the given one when
  // this returns, as callers expect.
  ::WaitForSingleObject(o->h, 5000);
  std::lock_guard<std::mutex> lk(g_waitersMu);
  TimedWaiters().erase(id);
  return true;
}

// A terminated thread never runs again here, so a running thread is never a
// terminated one.
bool CheckTerminated(bool /*park*/) { return false; }

uint32_t GetCurrentThreadId() {
  EnsureMessageQueue();  // the id is what others post to
  return ::GetCurrentThreadId();
}

void Sleep(uint32_t ms) {
  if (ms == 0) {
    ::Sleep(0);
    return;
  }
  WaitImpl(0, nullptr, false, ms, false);
}

// ---- Messages -------------------------------------------------------------

bool PostThreadMessage(uint32_t threadId, Message msg) {
  auto owned = std::make_unique<Message>(std::move(msg));
  if (!::PostThreadMessageA(threadId, kPlatformMessage, owned->id,
                            reinterpret_cast<LPARAM>(owned.get()))) {
    return false;
  }
  owned.release();  // the receiving PeekMessage takes it over
  return true;
}

bool PeekMessage(Message* out, bool remove) {
  EnsureMessageQueue();
  MSG m;
  if (!::PeekMessageA(&m, nullptr, 0, 0, remove ? PM_REMOVE : PM_NOREMOVE)) return false;
  if (m.message == kPlatformMessage && m.hwnd == nullptr && m.lParam != 0) {
    auto* posted = reinterpret_cast<Message*>(m.lParam);
    if (remove) {
      std::unique_ptr<Message> own(posted);
      if (out) *out = std::move(*own);
    } else if (out) {
      *out = *posted;
    }
    if (out) {
      out->forThread = !out->call;
      out->fromLayer = true;
    }
    return true;
  }
  // A message of the window system: dispatching it is the system's dispatch.
  // One posted to the thread (no window) has no window procedure to go to.
  if (out) {
    out->id = m.message;
    out->forThread = m.hwnd == nullptr;
    out->fromLayer = false;
    out->wParam = static_cast<uintptr_t>(m.wParam);
    out->lParam = static_cast<intptr_t>(m.lParam);
    out->call = [m]() {
      ::TranslateMessage(&m);
      ::DispatchMessageA(&m);
    };
  }
  return true;
}

void DispatchMessage(const Message& msg) {
  if (msg.call) msg.call();
}

bool RepostThreadMessage(const Message& msg) {
  if (msg.fromLayer) return PostThreadMessage(::GetCurrentThreadId(), msg);
  if (msg.id == WM_QUIT) {
    ::PostQuitMessage(static_cast<int>(static_cast<intptr_t>(msg.wParam)));
    return true;
  }
  return ::PostThreadMessageA(::GetCurrentThreadId(), msg.id, static_cast<WPARAM>(msg.wParam),
                              static_cast<LPARAM>(msg.lParam)) != FALSE;
}

void PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

}  // namespace plat
