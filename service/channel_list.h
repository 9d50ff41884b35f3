// The service object behind the ChannelList class: owns the fetch paths, the
// channel store, the task queue, the download monitor and, between Start and
// Stop, the three list tasks. Every public method runs on the host's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "channels/channel_store.h"
#include "channels/code_page.h"
#include "channels/host_events.h"
#include "channels/list_family.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"
#include "platform/types.h"
#include "service/download_monitor.h"
#include "service/fetch_paths.h"
#include "service/list_task.h"
#include "service/list_task_host.h"
#include "service/task_queue.h"

class CChannelList : public IListTaskHost {
 public:
  // `events` (the connection point's sink table) receives the four host
  // events; may be null (events are then dropped). It is shared: a monitor
  // thread that Stop had to terminate while it was inside a sink keeps it
  // alive for as long as it still runs, even after this object is gone.
  explicit CChannelList(std::shared_ptr<IHostEvents> events);
  // With fetch paths of the caller's choice (tests, tools).
  CChannelList(std::shared_ptr<IHostEvents> events, const FetchPathFactory& makePaths);
  ~CChannelList() override;
  CChannelList(const CChannelList&) = delete;
  CChannelList& operator=(const CChannelList&) = delete;

  // Run before the object is handed out: reads the log switch.
  void FinalConstruct();

  // Start and Stop run one at a time whichever host threads call them. Called
  // from inside a host event (on one of the service's own threads), Stop
  // returns RPC_E_WRONG_THREAD without stopping: it would wait for the thread
  // it runs on. Start there returns RPC_E_WRONG_THREAD only when it would have
  // to wait for a Start or Stop on another thread. Either called again on the
  // thread already inside one of them (a window message that Stop dispatches
  // while it waits) returns S_OK at once and leaves the work to the outer call.
  HRESULT Start(BOOL flags);
  HRESULT Stop();
  HRESULT Fresh(ULONG freshFlag, LONG* retFreshFlag);
  HRESULT SetCurLabel(BOOL curLabel);

  // Low 16 bits of the last Start argument (list_family.h).
  uint16_t StartFlags() const { return startFlags_.load(std::memory_order_relaxed); }
  // The ANSI code page deciding the list language and the composed root name
  // (the override when set, else the system's, stored at first use).
  uint32_t GetCodePage();

  // IListTaskHost
  IHostEvents* Events() override;
  bool IsCurLabel() const override { return curLabel_.load(std::memory_order_relaxed); }
  void AddQueueTask(std::unique_ptr<CQueueTask> item) override;
  // Ignored while the service is stopping.
  void QueueFixedRun() override;
  void QueueTimeVaryRun() override;
  void ComposeList(CChannelStore& store) override;

  // For the tests and the tools.
  bool IsStarted() const { return started_.load(std::memory_order_relaxed); }
  bool IsP2PMode() const { return p2pMode_.load(std::memory_order_relaxed); }
  ULONG FreshFlag() const { return freshFlag_.load(std::memory_order_relaxed); }
  CListTask* FrequentTask() const { return Task(kFrequent).get(); }
  CListTask* TimeVaryTask() const { return Task(kTimeVary).get(); }
  CListTask* FixedTask() const { return Task(kFixed).get(); }
  CTaskQueue& TaskQueue() { return queue_; }
  CChannelStore& Store() { return store_; }
  CDownloadMonitor& Monitor() { return *monitor_; }

 private:
  class NullEvents;

  class ControlCall;

  void QueueRun(CListTask* task);
  void DestroyTasks() EXCLUDES(tasksMu_);
  // A reference to one of the tasks, taken under tasksMu_.
  enum TaskKind { kFrequent, kTimeVary, kFixed };
  std::shared_ptr<CListTask> Task(TaskKind kind) const EXCLUDES(tasksMu_);
  HRESULT StartLocked(uint32_t flags) REQUIRES(controlMu_);
  HRESULT StopLocked() REQUIRES(controlMu_);

  const std::shared_ptr<IHostEvents> events_;  // never null (NullEvents when none given)
  std::atomic<bool> p2pMode_{true};
  std::atomic<uint16_t> startFlags_{0};
  std::atomic<ULONG> freshFlag_{0};
  CodePageSetting codePage_;
  std::atomic<bool> started_{false};
  plat::Mutex controlMu_;                   // held by Start and Stop
  std::atomic<uint32_t> controlThread_{0};  // the thread holding it, 0 = none
  // The tasks change under controlMu_ and tasksMu_ both; they are read under
  // tasksMu_ alone (Fresh, the workers), which is never held across a call
  // out, so a Fresh from inside an event never waits for a Start or Stop.
  mutable plat::Mutex tasksMu_ ACQUIRED_AFTER(controlMu_);
  std::shared_ptr<CListTask> frequent_ GUARDED_BY(tasksMu_);
  std::shared_ptr<CListTask> timeVary_ GUARDED_BY(tasksMu_);
  std::shared_ptr<CListTask> fixed_ GUARDED_BY(tasksMu_);
  FetchPaths paths_;  // module fetcher, then P2P fetcher
  CTaskQueue queue_;
  CChannelStore store_;
  std::shared_ptr<CDownloadMonitor> monitor_;
  std::atomic<bool> curLabel_{true};
};
