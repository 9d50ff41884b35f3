// Threads, the per-thread message queue, and sleeping.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/sync.h"

namespace plat {

constexpr uint32_t STILL_ACTIVE = 259;

using ThreadProc = uint32_t (*)(void* arg);

// Starts `proc(arg)` on a new thread at once (default stack size). Returns the
// thread's handle (invalid when the thread cannot be created) and stores its id.
// The handle is signalled when proc returns; its exit code is proc's result.
Handle CreateThread(ThreadProc proc, void* arg, uint32_t* threadId);

// STILL_ACTIVE while the thread runs, then its exit code. False for an invalid
// or non-thread handle.
bool GetExitCodeThread(const Handle& thread, uint32_t* exitCode);

// Ends a thread as far as this OS allows. On Windows the system ends it at once
// (TerminateThread; this returns when it has ended). Elsewhere a running thread
// cannot be stopped safely from outside, so termination is cooperative at the
// platform's edge:
//  - at once: the handle becomes signalled and the exit code becomes `exitCode`;
//    waiters are released and GetExitCodeThread reports the code;
//  - the thread itself is parked for good the next time it enters a wait, a
//    sleep or a message call of this layer (or CheckTerminated), and whatever its
//    procedure returns later is discarded.
// Code between that point and the thread's next platform call still runs, so a
// thread body that may be terminated must keep what it touches alive (shared
// ownership) rather than rely on its owner's lifetime.
bool TerminateThread(const Handle& thread, uint32_t exitCode);

// True when the calling thread has been terminated; it is parked for good when
// `park` is true.
bool CheckTerminated(bool park = true);

// Platform id of the calling thread (stable, nonzero, unique in the process).
uint32_t GetCurrentThreadId();

// Sleeps on the active clock.
void Sleep(uint32_t ms);

// ---- Message queue -------------------------------------------------------
// Every thread has a queue of messages, created on first use. Any thread may
// post; only the owning thread peeks and dispatches.
struct Message {
  uint32_t id = 0;             // caller's message number
  std::function<void()> call;  // run by DispatchMessage (may be empty)
  // A message for the thread itself rather than for a window or a call of this
  // layer: on Windows one posted with no window (WM_QUIT included), here one
  // posted without a call. Its parameters travel with it, so that it can be
  // posted again as it was (RepostThreadMessage).
  bool forThread = false;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  bool fromLayer = false;  // posted with PostThreadMessage below (set by PeekMessage)
};

// The id of the quit message (WM_QUIT); its wParam is the exit code.
constexpr uint32_t kQuitMessageId = 0x0012;

// False when the thread id names no live thread.
bool PostThreadMessage(uint32_t threadId, Message msg);
// Removes (remove=true) or copies the oldest message of the calling thread.
bool PeekMessage(Message* out, bool remove);
// Runs the message's call, if any, on the calling thread.
void DispatchMessage(const Message& msg);
// Posts a thread message that PeekMessage took off the calling thread's queue
// back onto it, after the messages there now; a quit message as
// PostQuitMessage does, with its code.
bool RepostThreadMessage(const Message& msg);
// Posts the quit message with `exitCode` to the calling thread.
void PostQuitMessage(int exitCode);

constexpr uint32_t QS_ALLINPUT = 0xFF;
// Like WaitForMultipleObjects (wait-any or wait-all), but also returns
// WAIT_OBJECT_0 + count as soon as a message arrives for the calling thread that
// was not there at its last PeekMessage or MsgWait call. `count` may be 0.
uint32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                   uint32_t timeoutMs, uint32_t wakeMask);

}  // namespace plat
