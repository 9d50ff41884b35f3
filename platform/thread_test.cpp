/*
 * Tests a thread's life as seen through its handle, and the delivery of messages to a thread's
 * queue. Events held by the test decide when a body may finish, so its state can be checked before
 * and after. A body reaches its data through the void pointer, borrowed from the test's stack or,
 * where the thread gets terminated, through shared ownership.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sync.h"

namespace plat {
namespace {

struct Gate {
  Handle go = CreateEvent(true, false);
  std::atomic<int> ran{0};
};

// Borrows the Gate from the test's stack, so the test must see the thread end before the Gate goes
// out of scope.
uint32_t WaitForGate(void* arg) {
  auto* g = static_cast<Gate*>(arg);
  WaitForSingleObject(g->go, INFINITE);
  g->ran++;
  return 42;
}

TEST(Threads, ExitCodeIsStillActiveThenTheResult) {
  Gate g;
  uint32_t id = 0;
  Handle t = CreateThread(WaitForGate, &g, &id);
  ASSERT_TRUE(t.IsValid());
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  SetEvent(g.go);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(g.ran.load(), 1);
}

TEST(Threads, ClosingOneCopyOfTheHandleLeavesOthersUsable) {
  Gate g;
  Handle t = CreateThread(WaitForGate, &g, nullptr);
  Handle other = t;
  t.Close();
  SetEvent(g.go);
  EXPECT_EQ(WaitForSingleObject(other, INFINITE), WAIT_OBJECT_0);
}

struct Stuck {
  Handle never = CreateEvent(true, false);
  std::atomic<bool> returned{false};
};

// Takes over the heap-allocated shared_ptr: it copies the pointer, then deletes the carrier, so
// Stuck outlives the test if this body never returns.
uint32_t StuckBody(void* arg) {
  auto s = static_cast<std::shared_ptr<Stuck>*>(arg);
  std::shared_ptr<Stuck> keep = *s;  // the body keeps what it touches alive
  delete s;
  WaitForSingleObject(keep->never, 10);  // a wait it leaves
  for (;;) {
    WaitForSingleObject(keep->never, 10);  // parked here once terminated
    if (keep->returned) break;
  }
  return 0;
}

TEST(Threads, TerminateSignalsAtOnceAndParksTheThread) {
  auto s = std::make_shared<Stuck>();
  Handle t = CreateThread(StuckBody, new std::shared_ptr<Stuck>(s), nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 30), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateThread(t, 0xFFFFFFF4u));
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 0xFFFFFFF4u);
}

TEST(Messages, MsgWaitWakesForNewInputAndDispatchRunsOnOwner) {
  uint32_t me = GetCurrentThreadId();
  Message drain;
  // Empties the queue first, so that the posted message counts as new input whether it lands
  // before or during the wait.
  while (PeekMessage(&drain, true)) {
  }
  std::atomic<uint32_t> ranOn{0};
  std::thread poster([&]() {
    Message m;
    m.id = 7;
    m.call = [&]() { ranOn = GetCurrentThreadId(); };
    EXPECT_TRUE(PostThreadMessage(me, m));
  });
  Handle never = CreateEvent(true, false);
  uint32_t r = MsgWaitForMultipleObjects(1, &never, false, INFINITE, QS_ALLINPUT);
  // One handle was passed, so index 0 would mean the event and index 1 means a message.
  EXPECT_EQ(r, WAIT_OBJECT_0 + 1);
  poster.join();
  Message m;
  ASSERT_TRUE(PeekMessage(&m, true));
  EXPECT_EQ(m.id, 7u);
  DispatchMessage(m);
  EXPECT_EQ(ranOn.load(), me);
  EXPECT_FALSE(PeekMessage(&m, true));
  // Input already seen does not wake the next wait.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 10, QS_ALLINPUT), WAIT_TIMEOUT);
}

uint32_t Quick(void*) { return 0; }

TEST(Messages, PostingToAnEndedThreadFails) {
  uint32_t id = 0;
  Handle t = CreateThread(Quick, nullptr, &id);
  WaitForSingleObject(t, INFINITE);
  // The record goes when the OS thread has unwound; allow it a moment.
  bool refused = false;
  // Up to 200 tries, 5 ms apart, give the thread about one second to go.
  for (int i = 0; i < 200 && !refused; ++i) {
    refused = !PostThreadMessage(id, Message{});
    if (!refused) Sleep(5);
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(PostThreadMessage(0xFFFFFFF0u, Message{}));
}

}  // namespace
}  // namespace plat
