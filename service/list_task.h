// One periodic list task per list file: fetches the file through the list
// fetcher, hands the text to the file's parser and signals the file's
// list-ready event in the store.
//
// The fields the parsers, the workers, the monitor and the host thread share
// are atomics (ListTaskFields and the ones below), read and written without
// locks; the status text has a lock of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "channels/channel_store.h"
#include "channels/list_header.h"
#include "fetch/list_fetcher.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"
#include "service/list_task_host.h"

class CListTask : public ListTaskFields {
 public:
  // `store`, `fetcher` and `host` are not owned; any may be null (the task
  // then does nothing useful: no store = no runs, no fetcher = every fetch
  // fails, no host = no events, no successor items, no composition).
  CListTask(std::string fileName, IListFetcher* fetcher, CChannelStore* store, IListTaskHost* host);
  virtual ~CListTask() = default;
  CListTask(const CListTask&) = delete;
  CListTask& operator=(const CListTask&) = delete;

  // One run. False when the service is stopping, true otherwise.
  virtual bool Run() = 0;
  // True: the queue item queues the task again 2000 ms later.
  virtual bool Repeats() const { return false; }
  // A forced early run: the cycle becomes `cycle`, or the minimum cycle for 0.
  virtual void Force(uint32_t cycle);
  // Parses the text (`length` bytes, NUL-terminated) into the store. True
  // when the document was read.
  virtual bool Parse(const char* text, size_t length) = 0;

  // True at most once per task: not yet succeeded, a fetch has begun, and
  // either more than 3 attempts failed or the latest fetch began 40 s ago or
  // more. Sets the overdue-notified flag in the same atomic step, so the
  // monitor and an item never both report the task.
  bool IsOverdue();

  const std::string& FileName() const { return fileName_; }
  CChannelStore* Store() const { return store_; }
  IListFetcher* Fetcher() const { return fetcher_; }
  IListTaskHost* Host() const { return host_; }
  std::string Status();

  std::atomic<uint32_t> lastTry{0};   // tick at the start of the latest attempt
  std::atomic<int32_t> failCount{0};  // failed attempts before the first success
  std::atomic<bool> overdueNotified{false};
  std::atomic<bool> everSucceeded{false};
  std::atomic<bool> forceNext{false};
  std::atomic<uint32_t> downloadStart{0};  // tick when the latest fetch began; 0 = none yet

 protected:
  enum class Outcome { kStopped, kFailed, kSucceeded };

  // Whole seconds since the latest attempt began (unsigned 32-bit ticks).
  uint32_t ElapsedSeconds() const;
  // True once an attempt has begun (a task's first run is never held back by
  // a guard, however soon after the counter's start it comes).
  bool HasTried() const { return tried_.load(std::memory_order_relaxed); }
  // Sets last try and logs the start of an attempt with `cycle`.
  void BeginAttempt(uint32_t cycle);
  // Fetches and parses once; applies the retry rule and logs the outcome.
  Outcome FetchOnce();
  // Signals this task's own list-ready event.
  virtual void SignalReady() = 0;
  bool Stopping() const { return store_ == nullptr || store_->IsStopped(); }

 private:
  void SetStatus(const std::string& s);
  // Tells the host which list did not parse and why (OnDnMessage with
  // kDnStateListNotParsed).
  void ReportNotParsed(const char* text);

  const std::string fileName_;
  IListFetcher* const fetcher_;
  CChannelStore* const store_;
  IListTaskHost* const host_;
  std::atomic<bool> tried_{false};
  plat::Mutex statusLock_;
  std::string status_ GUARDED_BY(statusLock_);
};
