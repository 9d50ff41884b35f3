#include "service/channel_list.h"

#include <new>
#include <string>

#include "compose/compose.h"
#include "diag/log.h"
#include "platform/thread.h"
#include "service/fixed_list_task.h"
#include "service/frequent_vary_list_task.h"
#include "service/host_event_scope.h"
#include "service/list_task_item.h"
#include "service/service_texts.h"
#include "service/time_vary_list_task.h"

namespace {

struct ListNames {
  const char* frequent;
  const char* timeVary;
  const char* fixed;
};

constexpr ListNames kLiveChinese = {"channels_frequentvary.xml.gz", "channels_timevary.xml.gz",
                                    "channels_fixed.xml.gz"};
constexpr ListNames kLiveEnglish = {"channels_frequentvary_en.xml.gz",
                                    "channels_timevary_en.xml.gz", "channels_fixed_en.xml.gz"};
constexpr ListNames kVodChinese = {"vodchannels_frequentvary.xml.gz", "vodchannels_timevary.xml.gz",
                                   "vodchannels_fixed.xml.gz"};
constexpr ListNames kVodEnglish = {"vodchannels_frequentvary_en.xml.gz",
                                   "vodchannels_timevary_en.xml.gz", "vodchannels_fixed_en.xml.gz"};
constexpr ListNames kNoNames = {"", "", ""};

constexpr uint32_t kWorkerCount = 3;
constexpr int32_t kMonitorStopMs = 2000;

// Builds one task; a task that cannot be allocated stays null (its item then
// does nothing).
template <class Task>
std::shared_ptr<CListTask> MakeTask(const char* name, IListFetcher* fetcher, CChannelStore* store,
                                    IListTaskHost* host) {
  try {
    return std::make_shared<Task>(name, fetcher, store, host);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// Stands in for the host events when the service was given none.
class CChannelList::NullEvents : public IHostEvents {
 public:
  HRESULT STDMETHODCALLTYPE Fire_OnGet(const char*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Fire_OnFail() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int, const char*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Fire_OnProgress(double) override { return S_OK; }
};

CChannelList::CChannelList(std::shared_ptr<IHostEvents> events)
    : CChannelList(std::move(events), MakeSiblingFetchPaths) {}

// Records the thread inside Start or Stop while it holds the control lock.
class CChannelList::ControlCall {
 public:
  explicit ControlCall(std::atomic<uint32_t>& owner) : owner_(owner) {
    owner_.store(plat::GetCurrentThreadId(), std::memory_order_relaxed);
  }
  ~ControlCall() { owner_.store(0, std::memory_order_relaxed); }
  ControlCall(const ControlCall&) = delete;
  ControlCall& operator=(const ControlCall&) = delete;

 private:
  std::atomic<uint32_t>& owner_;
};

CChannelList::CChannelList(std::shared_ptr<IHostEvents> events, const FetchPathFactory& makePaths)
    // Every event goes out marked, so that a call from inside one is known.
    : events_(MarkHostEvents(events ? std::move(events) : std::make_shared<NullEvents>())),
      // The override is read once: it holds for the whole life of the object.
      codePage_(ReadCodePageOverride()),
      paths_(makePaths ? makePaths(events_.get()) : FetchPaths{}),
      monitor_(std::make_shared<CDownloadMonitor>(events_)) {}

CChannelList::~CChannelList() { Stop(); }

void CChannelList::FinalConstruct() {
  ReadLogSwitch();
  startFlags_.store(0, std::memory_order_relaxed);
}

uint32_t CChannelList::GetCodePage() { return codePage_.Get(); }

IHostEvents* CChannelList::Events() { return events_.get(); }

void CChannelList::QueueRun(CListTask* task) {
  try {
    queue_.AddTask(std::make_unique<CListTaskItem>(task, 0));
  } catch (const std::bad_alloc&) {
    // An item that cannot be allocated is not queued.
  }
}

// Runs only while started; the task references do not change then.
void CChannelList::QueueFixedRun() { QueueRun(Task(kFixed).get()); }
void CChannelList::QueueTimeVaryRun() { QueueRun(Task(kTimeVary).get()); }

void CChannelList::AddQueueTask(std::unique_ptr<CQueueTask> item) {
  queue_.AddTask(std::move(item));
}

void CChannelList::ComposeList(CChannelStore& store) {
  Compose(store, ComposeContext{GetCodePage(), IsLiveStart(StartFlags()), events_.get()});
}

std::shared_ptr<CListTask> CChannelList::Task(TaskKind kind) const {
  std::lock_guard<plat::Mutex> lk(tasksMu_);
  switch (kind) {
    case kFrequent:
      return frequent_;
    case kTimeVary:
      return timeVary_;
    case kFixed:
      return fixed_;
  }
  return nullptr;
}

void CChannelList::DestroyTasks() {
  std::shared_ptr<CListTask> gone[3];
  std::lock_guard<plat::Mutex> lk(tasksMu_);
  gone[0] = std::move(frequent_);
  gone[1] = std::move(timeVary_);
  gone[2] = std::move(fixed_);
  // The references are dropped after the lock is let go (declared before it).
}

HRESULT CChannelList::Start(BOOL flagsArg) {
  const uint32_t self = plat::GetCurrentThreadId();
  if (controlThread_.load(std::memory_order_relaxed) == self) return S_OK;
  if (IsInHostEvent()) {
    // An event thread that waited here could be the one a Stop on another
    // thread is waiting for.
    if (!controlMu_.try_lock()) return RPC_E_WRONG_THREAD;
  } else {
    controlMu_.lock();
  }
  plat::ScopedLock<plat::Mutex> lock(controlMu_, std::adopt_lock);
  ControlCall call(controlThread_);
  return StartLocked(static_cast<uint32_t>(flagsArg));
}

HRESULT CChannelList::StartLocked(uint32_t flags) {
  if (started_) return S_OK;
  started_ = true;
  startFlags_.store(static_cast<uint16_t>(flags & 0xFFFF), std::memory_order_relaxed);
  queue_.SetWorkerCount(kWorkerCount);

  // A run after an earlier Stop: fresh list-ready events, stop flags cleared.
  if (store_.IsStopped() && !store_.Renew()) {
    started_ = false;
    return E_OUTOFMEMORY;
  }
  if (paths_.p2p) paths_.p2p->SetStopFlag(false);
  if (paths_.module) paths_.module->SetStopFlag(false);

  const bool chinese = IsChineseCodePage(GetCodePage());
  ListNames names = kNoNames;
  switch (FamilyOf(flags)) {
    case ListFamily::kLive:
      names = chinese ? kLiveChinese : kLiveEnglish;
      break;
    case ListFamily::kOnDemand:
      names = chinese ? kVodChinese : kVodEnglish;
      break;
    case ListFamily::kNone:
      break;
  }

  DestroyTasks();
  IListFetcher* fetcher = nullptr;
  bool build = false;
  bool moduleFailed = false;
  if (flags & kStartFileService) {
    p2pMode_.store(true, std::memory_order_relaxed);
    if (paths_.p2p) {
      paths_.p2p->LoadFileService();
      fetcher = &paths_.p2p->Fetcher();
    }
    build = true;
  } else if (flags & kStartDownloadModule) {
    p2pMode_.store(false, std::memory_order_relaxed);
    if (paths_.module) {
      moduleFailed = !paths_.module->LoadModule(plat::GetOwnModuleHandle());
      fetcher = &paths_.module->Fetcher();
    } else {
      moduleFailed = true;
    }
    build = true;  // built even when the module could not be loaded
  }
  std::shared_ptr<CListTask> frequent, timeVary, fixed;
  if (build) {
    frequent = MakeTask<CFrequentVaryListTask>(names.frequent, fetcher, &store_, this);
    timeVary = MakeTask<CTimeVaryListTask>(names.timeVary, fetcher, &store_, this);
    fixed = MakeTask<CFixedListTask>(names.fixed, fetcher, &store_, this);
  }
  {
    std::lock_guard<plat::Mutex> lk(tasksMu_);
    frequent_ = frequent;
    timeVary_ = timeVary;
    fixed_ = fixed;
  }

  QueueRun(frequent.get());
  QueueRun(timeVary.get());
  QueueRun(fixed.get());

  monitor_->Watch(nullptr);  // only this run's tasks
  monitor_->Watch(frequent);
  monitor_->Watch(timeVary);
  monitor_->Watch(fixed);
  // A stop signal the previous monitor thread left unconsumed must not end
  // this one at its first look.
  plat::ResetEvent(monitor_->StopEvent());
  monitor_->StartThread(svc_text::kMonitorThreadName);

  return moduleFailed ? E_FAIL : S_OK;
}

HRESULT CChannelList::Stop() {
  // Inside an event the join below would wait for this very thread (or for a
  // worker waiting for a lock this thread's event holds).
  if (IsInHostEvent()) return RPC_E_WRONG_THREAD;
  const uint32_t self = plat::GetCurrentThreadId();
  if (controlThread_.load(std::memory_order_relaxed) == self) return S_OK;
  std::lock_guard<plat::Mutex> lock(controlMu_);
  ControlCall call(controlThread_);
  return StopLocked();
}

HRESULT CChannelList::StopLocked() {
  if (!started_) return S_OK;
  monitor_->StopThread(&monitor_->StopEvent(), kMonitorStopMs);
  store_.Shutdown();
  const bool p2p = p2pMode_.load(std::memory_order_relaxed);
  if (p2p && paths_.p2p) {
    paths_.p2p->ClearProgress();
    paths_.p2p->SetStopFlag(true);
  } else if (!p2p && paths_.module) {
    // A download of the module would otherwise hold the join until its deadline.
    paths_.module->SetStopFlag(true);
  }
  queue_.RequestStopAll();
  queue_.JoinWorkers(true);
  // Only now, with no worker left to hold the store lock across a sink: the
  // host thread must not wait for that lock before the join, which is what
  // keeps dispatching the messages an OnGet sink may be waiting for.
  store_.ClearFrequentChannels();
  monitor_->Watch(nullptr);
  DestroyTasks();
  if (p2p) {
    if (paths_.p2p) paths_.p2p->UnloadFileService();
  } else if (paths_.module && paths_.module->IsLoaded()) {
    paths_.module->Unload();
  }
  started_ = false;
  return S_OK;
}

HRESULT CChannelList::Fresh(ULONG freshFlag, LONG* retFreshFlag) {
  freshFlag_.store(freshFlag, std::memory_order_relaxed);
  if (freshFlag & 1u) {
    // Held here: a Stop on another thread may drop the service's reference meanwhile.
    if (std::shared_ptr<CListTask> frequent = Task(kFrequent)) frequent->Force(0);
  }
  if (retFreshFlag) *retFreshFlag = static_cast<LONG>(freshFlag_.load(std::memory_order_relaxed));
  return S_OK;
}

HRESULT CChannelList::SetCurLabel(BOOL curLabel) {
  curLabel_.store((static_cast<uint32_t>(curLabel) & 0xFFFFu) != 0, std::memory_order_relaxed);
  return S_OK;
}
