// Test helpers of the service: the manual clock with ways to let the threads
// react, recording host events, a scriptable list fetcher and a host fake.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/host_events.h"
#include "fetch/list_fetcher.h"
#include "platform/clock.h"
#include "platform/testing/manual_clock.h"
#include "service/list_task_host.h"
#include "service/task_queue.h"

namespace kivtest {

inline bool Sanitized() {
  const char* v = std::getenv("KIV_SANITIZED");
  return v != nullptr && *v != '\0' && *v != '0';
}

// Real-time wait for a condition that other threads bring about.
inline bool WaitFor(const std::function<bool()>& pred, int realMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Lets the threads run until the number of timed waiters stays put for 1.5 ms
// of real time: they have done what the last clock move allowed and gone back
// to sleep. Measured on the steady clock, since a short sleep may return at
// once on some systems.
inline void Settle() {
  using Clock = std::chrono::steady_clock;
  const auto giveUp = Clock::now() + std::chrono::milliseconds(600);
  int last = plat::TimedWaiterCount();
  auto stableSince = Clock::now();
  while (Clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    int now = plat::TimedWaiterCount();
    if (now != last) {
      last = now;
      stableSince = Clock::now();
    } else if (Clock::now() - stableSince >= std::chrono::microseconds(1500)) {
      return;
    }
  }
}

class ManualClock {
 public:
  explicit ManualClock(uint64_t startMs = 10'000'000) { plat::UseManualClock(startMs); }
  ~ManualClock() { plat::UseRealClock(); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Moves the clock in steps, letting the threads react after each.
  void Advance(uint64_t ms, uint64_t step = 50) {
    while (ms > 0) {
      uint64_t d = ms < step ? ms : step;
      plat::AdvanceManualClock(d);
      ms -= d;
      Settle();
    }
  }
  // Advances in steps until `pred` holds; false after `maxMs` of clock time.
  bool AdvanceUntil(const std::function<bool()>& pred, uint64_t maxMs, uint64_t step = 50) {
    for (uint64_t t = 0; t <= maxMs; t += step) {
      if (pred()) return true;
      plat::AdvanceManualClock(step);
      Settle();
    }
    return pred();
  }
  uint64_t Now() const { return plat::GetTickCount64(); }
};

// Moves the manual clock on a thread of its own while it lives (20 ms of clock
// time per real millisecond), for calls such as Stop that must wait for the
// workers' short timed waits to end.
class Ticker {
 public:
  Ticker()
      : thread_([this] {
          while (!stop_.load()) {
            plat::AdvanceManualClock(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~Ticker() {
    stop_ = true;
    thread_.join();
  }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A non-owning reference to events that the test keeps alive itself.
inline std::shared_ptr<IHostEvents> Unowned(IHostEvents* events) {
  return std::shared_ptr<IHostEvents>(std::shared_ptr<void>(), events);
}

class RecordingEvents : public IHostEvents {
 public:
  HRESULT STDMETHODCALLTYPE Fire_OnGet(const char* xml) override {
    std::lock_guard<std::mutex> g(mu_);
    lists_.push_back(xml ? xml : "");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Fire_OnFail() override {
    std::lock_guard<std::mutex> g(mu_);
    failTicks_.push_back(plat::GetTickCount64());
    fails.fetch_add(1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int code, const char* info) override {
    {
      std::lock_guard<std::mutex> g(mu_);
      dnMessages_.emplace_back(code, info ? info : "");
    }
    messages.fetch_add(1);
    return S_OK;
  }
  std::vector<std::pair<int, std::string>> DnMessages() {
    std::lock_guard<std::mutex> g(mu_);
    return dnMessages_;
  }
  HRESULT STDMETHODCALLTYPE Fire_OnProgress(double) override {
    progress.fetch_add(1);
    return S_OK;
  }
  std::vector<std::string> Lists() {
    std::lock_guard<std::mutex> g(mu_);
    return lists_;
  }
  std::vector<uint64_t> FailTicks() {
    std::lock_guard<std::mutex> g(mu_);
    return failTicks_;
  }

  std::atomic<int> fails{0};
  std::atomic<int> messages{0};
  std::atomic<int> progress{0};

 private:
  std::mutex mu_;
  std::vector<std::string> lists_;
  std::vector<uint64_t> failTicks_;
  std::vector<std::pair<int, std::string>> dnMessages_;
};

// A list fetcher driven by a script: per file name a queue of answers, then a
// default answer. An answer gives text, fails, or blocks until released.
class FakeFetcher : public IListFetcher {
 public:
  enum class Kind { kText, kFail, kBlock };
  struct Answer {
    Kind kind = Kind::kFail;
    std::string text;
  };
  static Answer Text(std::string t) { return {Kind::kText, std::move(t)}; }
  static Answer Fail() { return {Kind::kFail, {}}; }
  // Blocks until Release(), then answers with `then`.
  static Answer Block(std::string thenText = {}) { return {Kind::kBlock, std::move(thenText)}; }

  void Script(const std::string& file, std::vector<Answer> answers) {
    std::lock_guard<std::mutex> g(mu_);
    for (auto& a : answers) script_[file].push_back(std::move(a));
  }
  void SetDefault(Answer a) {
    std::lock_guard<std::mutex> g(mu_);
    default_ = std::move(a);
  }
  void SetDefaultFor(const std::string& file, Answer a) {
    std::lock_guard<std::mutex> g(mu_);
    defaults_[file] = std::move(a);
  }
  // Per-call answer chooser (overrides the script when set).
  void SetChooser(std::function<Answer(const std::string&)> f) {
    std::lock_guard<std::mutex> g(mu_);
    chooser_ = std::move(f);
  }
  void Release() {
    std::lock_guard<std::mutex> g(mu_);
    released_ = true;
    cv_.notify_all();
  }
  void Rearm() {
    std::lock_guard<std::mutex> g(mu_);
    released_ = false;
  }

  ListBuffer Fetch(const char* fileName) override {
    std::string name = fileName ? fileName : "";
    Answer a;
    {
      std::unique_lock<std::mutex> g(mu_);
      calls_.push_back(name);
      if (chooser_) {
        a = chooser_(name);
      } else if (!script_[name].empty()) {
        a = std::move(script_[name].front());
        script_[name].pop_front();
      } else if (defaults_.count(name)) {
        a = defaults_[name];
      } else {
        a = default_;
      }
      if (a.kind == Kind::kBlock) {
        ++blocked_;
        cv_.wait(g, [&] { return released_; });
        --blocked_;
        a.kind = a.text.empty() ? Kind::kFail : Kind::kText;
      }
    }
    Status() = a.kind == Kind::kText ? "ok" : "fetch failed";
    if (a.kind != Kind::kText) return {};
    {
      std::lock_guard<std::mutex> g(mu_);
      latest_[name] = a.text;
    }
    return ListBuffer::Copy(a.text);
  }
  std::string StatusText() override { return Status(); }
  // With KeepCopies(): the text of a file's latest fetch becomes its last
  // parsed copy at KeepParsed, and FetchLastParsed gives it back.
  void KeepCopies() {
    std::lock_guard<std::mutex> g(mu_);
    keepCopies_ = true;
  }
  void KeepParsed(const char* fileName) override {
    std::lock_guard<std::mutex> g(mu_);
    if (keepCopies_) kept_[fileName] = latest_[fileName];
  }
  ListBuffer FetchLastParsed(const char* fileName, std::string*) override {
    std::lock_guard<std::mutex> g(mu_);
    lastParsedCalls_++;
    auto it = kept_.find(fileName);
    if (it == kept_.end()) return {};
    return ListBuffer::Copy(it->second);
  }
  int LastParsedCalls() {
    std::lock_guard<std::mutex> g(mu_);
    return lastParsedCalls_;
  }
  bool SetMode(uint32_t flags) override {
    std::lock_guard<std::mutex> g(mu_);
    modes_.push_back(flags);
    return true;
  }
  std::vector<uint32_t> Modes() {
    std::lock_guard<std::mutex> g(mu_);
    return modes_;
  }

  int CallCount(const std::string& file) {
    std::lock_guard<std::mutex> g(mu_);
    int n = 0;
    for (auto& c : calls_) n += (c == file);
    return n;
  }
  int TotalCalls() {
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<int>(calls_.size());
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
  }
  int Blocked() {
    std::lock_guard<std::mutex> g(mu_);
    return blocked_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::deque<Answer>> script_;
  std::map<std::string, Answer> defaults_;
  Answer default_;
  std::function<Answer(const std::string&)> chooser_;
  std::vector<std::string> calls_;
  std::vector<uint32_t> modes_;
  bool released_ = false;
  int blocked_ = 0;
  bool keepCopies_ = false;
  std::map<std::string, std::string> latest_;
  std::map<std::string, std::string> kept_;
  int lastParsedCalls_ = 0;
  // A function-local thread_local: MinGW's linker rejects the TLS initialiser
  // of an inline static thread_local member defined in several objects.
  static std::string& Status() {
    thread_local std::string status;
    return status;
  }
};

// The service as the tasks and items see it, with a real task queue.
class FakeHost : public IListTaskHost {
 public:
  IHostEvents* Events() override { return &events; }
  void QueueFixedRun() override { fixedRuns.fetch_add(1); }
  void QueueTimeVaryRun() override { timeVaryRuns.fetch_add(1); }
  bool IsCurLabel() const override { return curLabel.load(); }
  void AddQueueTask(std::unique_ptr<CQueueTask> item) override {
    added.fetch_add(1);
    if (queue) queue->AddTask(std::move(item));
  }
  void ComposeList(CChannelStore&) override {
    composes.fetch_add(1);
    events.Fire_OnGet("<list/>");
  }

  RecordingEvents events;
  CTaskQueue* queue = nullptr;
  std::atomic<bool> curLabel{true};
  std::atomic<int> fixedRuns{0};
  std::atomic<int> timeVaryRuns{0};
  std::atomic<int> added{0};
  std::atomic<int> composes{0};
};

}  // namespace kivtest

#include <fstream>
#include <sstream>

#include "diag/log.h"
#include "diag/testing/log_capture.h"
#include "platform/paths.h"
#include "platform/testing/temp_prefix.h"

namespace kivtest {

using LogCapture = kivtest::LogCapture;

}  // namespace kivtest
