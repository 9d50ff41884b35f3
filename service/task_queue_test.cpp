/*
 * Drives a CTaskQueue with real worker threads, mostly under a manual clock, and checks which
 * items run, when, in what order and how the rest are discarded. Items write to a Journal from the
 * threads that run, cancel or destroy them, and the test thread polls it through WaitFor before
 * asserting. Journals, gates and flags are declared ahead of the queue, so they outlive it even
 * when an ASSERT returns early. Tests that have started workers normally finish through Shutdown,
 * which requests the stop before joining.
 */
#include "service/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread.h"
#include "service/service_test_support.h"

namespace {

using kivtest::ManualClock;
using kivtest::Settle;
using kivtest::WaitFor;

struct Journal {
  std::mutex mu;
  std::vector<int> executed;
  std::vector<uint64_t> ticks;
  std::atomic<int> cancelled{0};
  std::atomic<int> destroyed{0};
  // Both vectors grow under one lock, so ticks[i] belongs to executed[i], and a reader that has
  // seen n ids through Executed() can rely on n ticks.
  void Ran(int id) {
    std::lock_guard<std::mutex> g(mu);
    executed.push_back(id);
    ticks.push_back(plat::GetTickCount64());
  }
  // Returns a copy made under the lock, so a test can poll while a worker is still appending.
  std::vector<int> Executed() {
    std::lock_guard<std::mutex> g(mu);
    return executed;
  }
};

// The destructor writes to the journal as well, so the journal must outlive any item still waiting
// in a queue.
class RecordingTask : public CQueueTask {
 public:
  RecordingTask(Journal* j, int id, uint32_t delay) : CQueueTask("rec", delay), j_(j), id_(id) {}
  ~RecordingTask() override { j_->destroyed++; }
  void Execute() override { j_->Ran(id_); }
  void Cancel() override { j_->cancelled++; }

 private:
  Journal* j_;
  int id_;
};

std::unique_ptr<CQueueTask> Item(Journal* j, int id, uint32_t delay = 0) {
  return std::make_unique<RecordingTask>(j, id, delay);
}

// The stop request goes first because a worker leaves its loop only once it sees one.
void Shutdown(CTaskQueue& q) {
  q.RequestStopAll();
  q.JoinWorkers(true);
}

TEST(TaskQueue, ItemsWithTheSameDueTickRunInInsertionOrder) {
  ManualClock clock;
  Journal j;
  CTaskQueue q;
  q.SetWorkerCount(1);
  // The manual clock stands still, so all eight share one due tick.
  for (int i = 0; i < 8; ++i) q.AddTask(Item(&j, i, 1000));
  // All eight fall due together and there is a single worker, so the order of execution is the
  // order in which the queue hands them out.
  clock.Advance(1000);
  ASSERT_TRUE(WaitFor([&] { return j.Executed().size() == 8; }));
  EXPECT_EQ(j.Executed(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  Shutdown(q);
  EXPECT_EQ(j.destroyed.load(), 8);
  EXPECT_EQ(j.cancelled.load(), 0);
}

TEST(TaskQueue, ItemsRunInDueOrderWhateverTheOrderAdded) {
  ManualClock clock;
  Journal j;
  CTaskQueue q;
  q.SetWorkerCount(1);
  q.AddTask(Item(&j, 3, 3000));
  q.AddTask(Item(&j, 1, 1000));
  q.AddTask(Item(&j, 2, 2000));
  // This reaches the last due tick, so the order seen has to come from the due ticks 1000, 2000
  // and 3000, not from the order 3, 1, 2 of the calls.
  clock.Advance(3000);
  ASSERT_TRUE(WaitFor([&] { return j.Executed().size() == 3; }));
  EXPECT_EQ(j.Executed(), (std::vector<int>{1, 2, 3}));
  Shutdown(q);
}

TEST(TaskQueue, AnItemRunsNoEarlierThanItsDueTick) {
  ManualClock clock;
  Journal j;
  CTaskQueue q;
  q.SetWorkerCount(3);
  q.AddTask(Item(&j, 0, 0));  // starts a worker
  ASSERT_TRUE(WaitFor([&] { return j.Executed().size() == 1; }));
  const uint64_t due = clock.Now() + 5000;
  q.AddTask(Item(&j, 1, 5000));
  // Stops 50 ms short of the due tick, where item 1 must still be waiting.
  clock.Advance(4950);
  EXPECT_EQ(j.Executed().size(), 1u);
  ASSERT_TRUE(clock.AdvanceUntil([&] { return j.Executed().size() == 2; }, 1000));
  EXPECT_GE(j.ticks[1], due);
  EXPECT_LE(j.ticks[1], due + 100 + (kivtest::Sanitized() ? 500 : 0));  // looks every 50 ms
  Shutdown(q);
}

// Starting at 2^32 - 1000, item 1 is due at 2^32 - 500 and item 2 at 2^32 + 500. Cut to 32 bits,
// item 2's due tick would be 500 and sort first, so the expected order {1, 2} holds only if the
// wrap is taken into account.
TEST(TaskQueue, TheTickWrapDelaysNothingAndKeepsDueOrder) {
  ManualClock clock((uint64_t{1} << 32) - 1000);  // 1 s before the 32-bit wrap
  Journal j;
  CTaskQueue q;
  q.SetWorkerCount(1);
  q.AddTask(Item(&j, 2, 1500));  // due after the wrap
  q.AddTask(Item(&j, 1, 500));   // due before it
  ASSERT_TRUE(clock.AdvanceUntil([&] { return j.Executed().size() == 2; }, 2000));
  EXPECT_EQ(j.Executed(), (std::vector<int>{1, 2}));
  EXPECT_LT(static_cast<uint32_t>(j.ticks[1]), 1000u);  // the 32-bit counter has wrapped
  Shutdown(q);
}

TEST(TaskQueue, ItemsAreRefusedWhileStoppingAndAfterJoiningUntilReopened) {
  ManualClock clock;
  Journal j;
  CTaskQueue q;
  q.SetWorkerCount(2);
  q.RequestStopAll();
  EXPECT_NE(q.AddTask(Item(&j, 1)), 0u);  // a key all the same
  // A refused item is cancelled and destroyed inside AddTask, so the counters can be read without
  // waiting.
  EXPECT_EQ(j.cancelled.load(), 1);
  EXPECT_EQ(j.destroyed.load(), 1);
  q.JoinWorkers(true);
  q.AddTask(Item(&j, 2));
  EXPECT_EQ(j.cancelled.load(), 2);
  EXPECT_EQ(q.TaskCount(), 0u);
  EXPECT_EQ(q.RunningWorkerCount() + q.IdleWorkerCount(), 0u);

  // Setting a worker count after the join reopens the queue: the state bits are clear and item 3
  // runs.
  q.SetWorkerCount(1);
  EXPECT_EQ(q.StateBits(), 0u);
  q.AddTask(Item(&j, 3));
  ASSERT_TRUE(WaitFor([&] { return j.Executed().size() == 1; }));
  EXPECT_EQ(j.Executed()[0], 3);
  Shutdown(q);
  // The queue is stopped again, but a refused item would still get a nonzero key, so the 0 comes
  // from the null pointer.
  EXPECT_EQ(q.AddTask(nullptr), 0u);
}

TEST(TaskQueue, JoinDiscardsWaitingItemsWithCancel) {
  ManualClock clock;
  Journal j;
  CTaskQueue q;
  q.SetWorkerCount(3);
  // The clock never moves, so none of these falls due and the join finds all five waiting.
  for (int i = 0; i < 5; ++i) q.AddTask(Item(&j, i, 60000));
  EXPECT_EQ(q.TaskCount(), 5u);
  Shutdown(q);
  EXPECT_EQ(j.cancelled.load(), 5);
  EXPECT_EQ(j.destroyed.load(), 5);
  EXPECT_TRUE(j.Executed().empty());
}

TEST(TaskQueue, WorkerCountIsClampedAndGrowingGivesTheRequestedCount) {
  struct Case {
    std::vector<int32_t> calls;
    size_t pool;
  };
  // Counts are clamped to 1 through 200, and the last call sets the total: {3, 5} gives 5 workers,
  // not 8.
  const Case cases[] = {
      {{0}, 1}, {{500}, 200}, {{3}, 3}, {{-7}, 1}, {{3, 5}, 5}, {{5, 2}, 2}, {{2, 2}, 2},
  };
  for (const auto& c : cases) {
    CTaskQueue q;
    for (int32_t n : c.calls) q.SetWorkerCount(n);
    EXPECT_EQ(q.IdleWorkerCount(), c.pool) << c.calls.back();
    EXPECT_EQ(q.RunningWorkerCount(), 0u);
    q.JoinWorkers(false);
  }
}

// A worker counts as running from its start until its thread ends, even while it pauses between
// items. Growing to 4 therefore adds to the one running worker instead of giving 4 idle ones
// beside it.
TEST(TaskQueue, GrowingAPoolWithRunningWorkersCountsThem) {
  ManualClock clock;
  Journal j;
  CTaskQueue q;
  q.SetWorkerCount(2);
  q.AddTask(Item(&j, 1));  // starts one worker
  ASSERT_TRUE(WaitFor([&] { return j.Executed().size() == 1; }));
  EXPECT_EQ(q.RunningWorkerCount(), 1u);
  q.SetWorkerCount(4);
  EXPECT_EQ(q.RunningWorkerCount() + q.IdleWorkerCount(), 4u);
  q.SetWorkerCount(1);  // surplus: only idle workers go
  EXPECT_EQ(q.RunningWorkerCount(), 1u);
  EXPECT_EQ(q.IdleWorkerCount(), 0u);
  Shutdown(q);
}

TEST(TaskQueue, DueItemsWakeIdleWorkersSoThreeRunTogether) {
  ManualClock clock;
  std::atomic<int> inside{0};
  std::atomic<int> peak{0};
  std::atomic<bool> release{false};
  class Blocking : public CQueueTask {
   public:
    Blocking(std::atomic<int>* in, std::atomic<int>* pk, std::atomic<bool>* rel)
        : CQueueTask("b", 0), in_(in), pk_(pk), rel_(rel) {}
    void Execute() override {
      int n = ++*in_;
      int p = pk_->load();
      // Raises the peak without ever lowering it: a failed exchange reloads p, so a thread that
      // counted 2 gives up once another has stored 3.
      while (n > p && !pk_->compare_exchange_weak(p, n)) {
      }
      while (!rel_->load()) std::this_thread::yield();
      --*in_;
    }

   private:
    std::atomic<int>*in_, *pk_;
    std::atomic<bool>* rel_;
  };
  CTaskQueue q;
  q.SetWorkerCount(3);
  for (int i = 0; i < 3; ++i) q.AddTask(std::make_unique<Blocking>(&inside, &peak, &release));
  // EXPECT, not ASSERT: returning here would skip the release below and leave the items spinning.
  EXPECT_TRUE(WaitFor([&] { return peak.load() == 3; }));
  EXPECT_EQ(q.RunningWorkerCount(), 3u);
  release = true;
  Shutdown(q);
}

// An item that asks the host thread to run something and waits for it: the
// join must keep dispatching the host's messages or it would never end.
TEST(TaskQueue, JoinWithDispatchingServesAnItemWaitingOnTheHostThread) {
  ManualClock clock;
  const uint32_t host = plat::GetCurrentThreadId();
  std::atomic<bool> started{false};
  std::atomic<bool> served{false};
  class AsksHost : public CQueueTask {
   public:
    AsksHost(uint32_t h, std::atomic<bool>* st, std::atomic<bool>* sv)
        : CQueueTask("ask", 0), h_(h), st_(st), sv_(sv) {}
    void Execute() override {
      plat::Handle done = plat::CreateEvent(true, false);
      plat::Message m;
      // The callback runs on the host thread, so it captures copies of the pointer and the handle
      // rather than the item.
      std::atomic<bool>* sv = sv_;
      m.call = [sv, done] {
        *sv = true;
        plat::SetEvent(done);
      };
      *st_ = true;
      plat::PostThreadMessage(h_, m);
      plat::WaitForSingleObject(done, plat::INFINITE);
    }

   private:
    uint32_t h_;
    std::atomic<bool>*st_, *sv_;
  };
  CTaskQueue q;
  q.SetWorkerCount(3);
  q.AddTask(std::make_unique<AsksHost>(host, &started, &served));
  // Once started is set the item is already executing, so the stop in Shutdown can't discard it
  // unrun.
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  Shutdown(q);
  EXPECT_TRUE(served.load());
  EXPECT_EQ(q.RunningWorkerCount(), 0u);
}

// A key holds the due tick above a 16-bit sequence number. The first item gets 0; after
// kMaxSequence more, the next gets 1, with no carry into the due tick. The clock stands still, so
// the upper parts must be equal.
TEST(TaskQueue, SequenceNumberWrapsBelowTheDueTickPart) {
  ManualClock clock;
  Journal j;
  CTaskQueue q;
  q.SetWorkerCount(1);
  // Refusing the items also keeps the long loop from filling the queue.
  q.RequestStopAll();  // refused items still take a key
  uint64_t first = q.AddTask(Item(&j, 0, 100));
  for (uint32_t i = 1; i <= CTaskQueue::kMaxSequence; ++i) q.AddTask(Item(&j, 0, 100));
  uint64_t wrapped = q.AddTask(Item(&j, 0, 100));
  EXPECT_EQ(first & 0xFFFF, 0u);
  EXPECT_EQ(wrapped & 0xFFFF, 1u);
  EXPECT_EQ(first >> 16, wrapped >> 16);
  q.JoinWorkers(false);
}

}  // namespace

namespace {

TEST(TaskQueue, AnItemDueNowWakesAPausingWorkerWithoutWaitingForItsNextLook) {
  ManualClock clock;  // the clock stands still: the worker's 50 ms pause never ends by itself
  Journal j;
  CTaskQueue q;
  q.SetWorkerCount(1);
  q.AddTask(Item(&j, 1));
  ASSERT_TRUE(WaitFor([&] { return j.Executed().size() == 1; }));
  // Without this wait, item 2 could be found by the look that follows item 1, and the wake would
  // go untested.
  ASSERT_TRUE(WaitFor([] { return plat::TimedWaiterCount() == 1; }));  // pausing
  q.AddTask(Item(&j, 2));
  EXPECT_TRUE(WaitFor([&] { return j.Executed().size() == 2; }));
  Shutdown(q);
}

// There is no Shutdown here: leaving the inner scope must itself stop the workers, cancel item 2
// and destroy both items.
TEST(TaskQueue, DestroyingAQueueWithRunningWorkersStopsThemFirst) {
  ManualClock clock;
  Journal j;
  {
    CTaskQueue q;
    q.SetWorkerCount(3);
    q.AddTask(Item(&j, 1));
    q.AddTask(Item(&j, 2, 60000));
    ASSERT_TRUE(WaitFor([&] { return j.Executed().size() == 1; }));
  }
  EXPECT_EQ(j.cancelled.load(), 1);
  EXPECT_EQ(j.destroyed.load(), 2);
}

}  // namespace

namespace {

// Lets an item block without a platform call (as one inside a host's sink
// does) until the test releases it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
  void EnterAndWait() {
    std::unique_lock<std::mutex> lk(mu);
    entered = true;
    cv.notify_all();
    // The predicate lets the wait return at once if the gate was opened before the item got here.
    cv.wait(lk, [&] { return open; });
  }
  bool Entered() {
    std::lock_guard<std::mutex> lk(mu);
    return entered;
  }
  void Open() {
    std::lock_guard<std::mutex> lk(mu);
    open = true;
    cv.notify_all();
  }
};

class GatedTask : public CQueueTask {
 public:
  GatedTask(Journal* j, Gate* gate) : CQueueTask("gated", 0), j_(j), gate_(gate) {}
  ~GatedTask() override { j_->destroyed++; }
  void Execute() override {
    // Stored before the gate is entered, so a test that has seen Entered() reads a valid worker.
    runner.store(Runner());
    j_->Ran(1);
    gate_->EnterAndWait();
  }
  static inline std::atomic<CTaskThread*> runner{nullptr};

 private:
  Journal* j_;
  Gate* gate_;
};

// Termination takes effect only at a thread's next platform call, and the gate makes none, so the
// worker is still inside its item when StopThread gives up. There is no manual clock, because the
// 100 ms wait has to time out by itself.
TEST(TaskQueue, AWorkerTerminatedInsideAnItemNeverLooksAtItsQueueAgain) {
  Journal j;
  Gate gate;
  CTaskQueue q;
  q.SetWorkerCount(1);
  q.AddTask(std::make_unique<GatedTask>(&j, &gate));
  ASSERT_TRUE(WaitFor([&] { return gate.Entered(); }));
  CTaskThread* worker = GatedTask::runner.load();
  ASSERT_NE(worker, nullptr);
  std::weak_ptr<CThreadBase> alive = worker->weak_from_this();
  // The budget of 100 is used up by the first 100 ms step, so one time-out leads to termination
  // and a false result.
  EXPECT_FALSE(worker->StopThread(nullptr, 100));  // terminated inside the item
  EXPECT_TRUE(worker->IsStopRequested());
  // Joining finds no thread left to wait for; the request stays.
  worker->StopThread(nullptr, 100);
  worker->WaitThread(nullptr);
  EXPECT_TRUE(worker->IsStopRequested());
  q.AddTask(Item(&j, 2));  // due now, and the only worker is the terminated one
  // Opened only after item 2 is queued, so the returning worker has a due item it must leave
  // alone.
  gate.Open();
  // The item returns; the worker's thread ends (letting go of its own
  // reference) instead of taking the next item off the queue.
  EXPECT_TRUE(WaitFor([&] { return alive.use_count() == 1; }));  // the queue's reference
  EXPECT_EQ(j.Executed(), std::vector<int>{1});
  // Only the gated item is gone; item 2 still waits in the queue until Shutdown.
  EXPECT_EQ(j.destroyed.load(), 1);
  Shutdown(q);
  EXPECT_EQ(j.cancelled.load(), 1);  // item 2 was discarded, never executed
}

}  // namespace
