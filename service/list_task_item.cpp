#include "service/list_task_item.h"

#include <memory>
#include <new>

#include "diag/log.h"
#include "platform/sync.h"
#include "service/service_texts.h"

CListTaskItem::CListTaskItem(CListTask* task, uint32_t delayMs)
    : CQueueTask(svc_text::kListItemName, delayMs), task_(task) {}

void CListTaskItem::Execute() {
  if (task_ == nullptr || task_->Store() == nullptr) return;
  CChannelStore& store = *task_->Store();
  if (!task_->Run()) return;  // the service is stopping

  if (task_->failCount.load(std::memory_order_relaxed) > kGiveUpFailures &&
      !task_->everSucceeded.load(std::memory_order_relaxed)) {
    LogLine(svc_text::kLogDn, svc_text::kLogGiveUp, task_->FileName().c_str());
    return;  // not queued again: a repeating task ends here for good
  }

  IListTaskHost* host = task_->Host();
  if (task_->IsOverdue()) {
    LogLine(svc_text::kLogDn, svc_text::kLogOverdue, task_->FileName().c_str());
    if (IHostEvents* events = host ? host->Events() : nullptr) events->Fire_OnFail();
  }

  const plat::Handle ready[3] = {store.Ready().Fixed(), store.Ready().TimeVary(),
                                 store.Ready().Frequent()};
  // Wait-all takes the three signals at once: of two items waiting together,
  // only one composes for one set of signals. The 100 ms are waited in short
  // slices so that a Stop never waits for the rest of them.
  bool allReady = false;
  for (uint32_t waited = 0; waited < kReadyWaitMs && !store.IsStopped(); waited += kReadySliceMs) {
    const uint32_t r = plat::WaitForMultipleObjects(3, ready, true, kReadySliceMs);
    if (r == plat::WAIT_OBJECT_0) allReady = true;
    if (r != plat::WAIT_TIMEOUT) break;  // obtained, or the events are gone
  }
  if (allReady) {
    if (host) host->ComposeList(store);
    store.ClearFrequentChannels();
  }

  if (task_->Repeats() && host) {
    try {
      host->AddQueueTask(std::make_unique<CListTaskItem>(task_, kRepeatDelayMs));
    } catch (const std::bad_alloc&) {
      // No successor: the chain ends as it does at Stop.
    }
  }
}
